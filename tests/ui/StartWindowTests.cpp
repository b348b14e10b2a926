// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/StartWindow.h"

#include "Fakes.h"
#include "JpegTestFiles.h"
#include "TempDirectory.h"
#include "formats/PreferenceFile.h"
#include "game/ProgramState.h"
#include "ui/InputDialog.h"
#include "ui/PictureButton.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs what to do with the modal dialog once it is open.
void withModalDialog(std::function<void(InputDialog*)> what)
{
    // Queued with zero delay so it runs once the caller has entered the dialog's modal loop; the
    // ASSERT only leaves the lambda.
    QTimer::singleShot(0, [what] {
        auto* dialog = qobject_cast<InputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        what(dialog);
    });
}

// Each test runs with the temporary directory as the current directory, where the pictures are
// written, and with a language file giving three texts.
class StartWindowTest : public TempDirectoryTest
{
protected:
    void SetUp() override
    {
        // The base SetUp comes first, since m_dir and path depend on it.
        TempDirectoryTest::SetUp();
        m_oldDirectory = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(m_dir.string())));
        // Markup in the gameMode text shows whether the caption is taken as written.
        writeFile("texts.lang", "gameMode = Pick <b>mode</b>\r\nenterNrP = How many?\r\nenterName = Name?\r\n");
        state.languageFile = path("texts.lang");
    }

    void TearDown() override
    {
        // Restores the previous directory so that later tests do not run in the removed temporary
        // one.
        QDir::setCurrent(m_oldDirectory);
        TempDirectoryTest::TearDown();
    }

    void writePicture(const char* name, int width, int height)
    {
        // A real JPEG of the given size in one colour, so the decoded picture's size can be
        // checked.
        const QByteArray jpeg = EncodeJpeg(width, height, QColor(40, 90, 200));
        writeFile(name, std::string_view(jpeg.constData(), static_cast<std::size_t>(jpeg.size())));
    }

    // Opens the window, presses a button once its loop runs, and reports
    // whether the window came back with the players set.
    bool pressAndRun(StartWindow& window, bool playersAgainstPlayers)
    {
        // run blocks in the window's own loop, so the click is queued to fire inside it; with the
        // window as context, the timer is dropped if the window is destroyed first.
        QTimer::singleShot(0, &window, [&window, playersAgainstPlayers] {
            QTest::mouseClick(playersAgainstPlayers ? static_cast<QWidget*>(window.pvpButton())
                                                    : static_cast<QWidget*>(window.pvcButton()),
                              Qt::LeftButton);
        });
        return window.run();
    }

    ProgramState state;
    PreferenceFile store;
    QString m_oldDirectory;
};

TEST_F(StartWindowTest, LayoutCaptionAndPictures)
{
    // One decodable picture and one file that is no JPEG, so both outcomes are checked.
    writePicture("pvp_0.jpg", 181, 36);
    writeFile("pvc_0.jpg", "not a picture");
    ScriptedInputBox box;
    StartWindow window(state, store, box);
    window.show();

    EXPECT_EQ(window.windowTitle(), QStringLiteral("Pick <b>mode</b>"));
    EXPECT_EQ(window.size(), QSize(405, 75));
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_NE(window.minimumSize(), window.maximumSize()) << "the frame can be resized";

    EXPECT_EQ(window.pvpButton()->geometry(), QRect(10, 10, 185, 40));
    EXPECT_EQ(window.pvcButton()->geometry(), QRect(210, 10, 185, 40));
    EXPECT_EQ(window.pvpButton()->objectName(), QStringLiteral("PvpButton"));
    EXPECT_EQ(window.pvcButton()->objectName(), QStringLiteral("PvcButton"));
    EXPECT_TRUE(window.pvpButton()->text().isEmpty());
    EXPECT_EQ(window.pvpButton()->picture().size(), QSize(181, 36));
    EXPECT_TRUE(window.pvcButton()->picture().isNull()) << "an undecodable file leaves no picture";

    // The buttons have fixed geometry and do not follow the window's size.
    window.resize(600, 200);
    EXPECT_EQ(window.pvcButton()->geometry(), QRect(210, 10, 185, 40)) << "buttons keep their places";
}

TEST_F(StartWindowTest, PlayersAgainstPlayersAsksUntilTwoToFourThenForEachName)
{
    // Missing pictures leave the buttons working.
    ScriptedInputBox box{"1", "", "five", "5", "0", "  +3 players", "Ann", "", "<b>Cid</b>"};
    StartWindow window(state, store, box);

    ASSERT_TRUE(pressAndRun(window, true));
    // The window asked for no more answers than the script held.
    EXPECT_FALSE(box.exhausted);
    EXPECT_EQ(state.gameMode, PlayersAgainstPlayers);
    EXPECT_EQ(state.playerCount, 3);
    EXPECT_EQ(state.playerNames[1], "Ann");
    EXPECT_EQ(state.playerNames[2], "") << "a cancelled name box gives an empty name";
    EXPECT_EQ(state.playerNames[3], "<b>Cid</b>");

    // Nine questions: "1", "", "five", "5" and "0" are each rejected and asked again, until "  +3
    // players" gives 3; then three name questions follow.
    ASSERT_EQ(box.questions.size(), 9u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(box.questions[i].caption, "PvP mode");
        EXPECT_EQ(box.questions[i].message, "How many?");
        EXPECT_EQ(box.questions[i].defaultAnswer, "2");
    }
    // The name questions follow the six count questions at indices 6 to 8, each with an empty
    // caption and "Player n" as default.
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(box.questions[5 + n].caption, "");
        EXPECT_EQ(box.questions[5 + n].message, "Name?");
        EXPECT_EQ(box.questions[5 + n].defaultAnswer, "Player " + std::to_string(n));
    }
}

TEST_F(StartWindowTest, AgainstTheComputerAsksOneNameAndSeatsTheComputerSecond)
{
    ScriptedInputBox box{"Zoe"};
    StartWindow window(state, store, box);

    // Only one name is asked; the computer takes seat 2 under a fixed name.
    ASSERT_TRUE(pressAndRun(window, false));
    EXPECT_EQ(state.gameMode, AgainstComputer);
    EXPECT_EQ(state.playerCount, 2);
    EXPECT_EQ(state.playerNames[1], "Zoe");
    EXPECT_EQ(state.playerNames[2], "Computer");
    ASSERT_EQ(box.questions.size(), 1u);
    EXPECT_EQ(box.questions[0].caption, "");
    EXPECT_EQ(box.questions[0].defaultAnswer, "Player 1");
}

TEST_F(StartWindowTest, ClosingTheWindowChoosesNothing)
{
    ScriptedInputBox box;
    StartWindow window(state, store, box);
    // Closing the window before any button is pressed makes run return false, with no question
    // asked and no players set.
    QTimer::singleShot(0, &window, [&window] { window.close(); });
    EXPECT_FALSE(window.run());
    EXPECT_TRUE(box.questions.empty());
    EXPECT_EQ(state.playerCount, 0);
}

TEST(InputDialog, ShowsPlainTextWithTheDefaultSelectedAndOnlyOk)
{
    // Markup in the caption and message checks that both are shown as written.
    InputDialog dialog(QStringLiteral("<i>cap</i>"), QStringLiteral("<b>x</b> & y"), QStringLiteral("Player 1"));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("<i>cap</i>"));
    EXPECT_EQ(dialog.messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog.messageLabel()->text(), QStringLiteral("<b>x</b> & y"));
    // The default starts selected, so typing replaces it, as the next test shows.
    EXPECT_EQ(dialog.answerField()->selectedText(), QStringLiteral("Player 1"));
    // OK is the only push button; there is no Cancel.
    EXPECT_EQ(dialog.findChildren<QPushButton*>().size(), 1);
    EXPECT_TRUE(dialog.okButton()->isDefault());
}

TEST(InputDialog, EnterConfirmsWhileEscapeAndTheCloseBoxCancel)
{
    DialogInputBox box;

    // Each handler is queued before its ask, since ask opens the dialog and blocks until it
    // closes.
    withModalDialog([](InputDialog* dialog) {
        QTest::keyClicks(dialog->answerField(), "3");
        QTest::keyClick(dialog->answerField(), Qt::Key_Return);
    });
    EXPECT_EQ(box.ask("PvP mode", "How many?", "2"), "3") << "typing replaces the selected default";

    withModalDialog([](InputDialog* dialog) { QTest::keyClick(dialog->answerField(), Qt::Key_Return); });
    EXPECT_EQ(box.ask("", "Name?", "Player 2"), "Player 2");

    withModalDialog([](InputDialog* dialog) { QTest::keyClick(dialog->answerField(), Qt::Key_Escape); });
    // Escape and the close box both give an empty answer, the same as a cancelled box.
    EXPECT_EQ(box.ask("", "Name?", "Player 2"), "");

    withModalDialog([](InputDialog* dialog) { dialog->close(); });
    EXPECT_EQ(box.ask("", "Name?", "Player 3"), "");
}

} // namespace
