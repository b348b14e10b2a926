// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// What a screen reader finds in the game's windows, asked through Qt's
// accessibility interfaces as an assistive tool asks: the names and
// descriptions of the controls, in the language of the game's texts.

#include "ui/MainWindow.h"

#include "Fakes.h"
#include "TempDirectory.h"
#include "ToolTipText.h"
#include "formats/PreferenceFile.h"
#include "game/LanguageTexts.h"
#include "game/ProgramState.h"
#include "rules/ScoreSheet.h"
#include "ui/InputDialog.h"
#include "ui/OptionsDialog.h"
#include "ui/PictureButton.h"
#include "ui/ScoreListView.h"
#include "ui/StandardButtonLanguage.h"
#include "ui/StartWindow.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#ifndef TUMBLEVALE_DATA_DIR
#error "TUMBLEVALE_DATA_DIR must name the folder of the game's data files"
#endif

namespace {

QString nameOf(QObject* object)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    return accessible != nullptr ? accessible->text(QAccessible::Name)
                                 : QStringLiteral("<no interface>");
}

QString descriptionOf(QObject* object)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    return accessible != nullptr ? accessible->text(QAccessible::Description)
                                 : QStringLiteral("<no interface>");
}

// The widgets of a window that a user can see and that lack a spoken name,
// each as its class and object name. The parts that Qt builds inside a
// control (the list's viewport, headers and scroll bars, the spin box's
// field) are spoken through their control and are left out, and so are the
// containers that only hold controls: the main window's central widget, its
// menu bar and a dialog's button row, whose entries speak for themselves.
std::string unnamedWidgets(QWidget* window)
{
    QStringList unnamed;
    const auto widgets = window->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(window) || widget->isWindow()) {
            continue;
        }
        bool part = false;
        for (QWidget* up = widget->parentWidget(); up != nullptr && up != window;
             up = up->parentWidget()) {
            if (qobject_cast<QAbstractScrollArea*>(up) || qobject_cast<QAbstractSpinBox*>(up)) {
                part = true;
            }
        }
        // A container that only holds controls is not spoken itself.
        const auto* main = qobject_cast<QMainWindow*>(window);
        const bool container =
            (main != nullptr && (widget == main->centralWidget() || widget == main->menuBar())) ||
            qobject_cast<QDialogButtonBox*>(widget) != nullptr;
        if (part || container) {
            continue;
        }
        if (nameOf(widget).trimmed().isEmpty()) {
            unnamed << QStringLiteral("%1 %2").arg(QLatin1String(widget->metaObject()->className()),
                                                   widget->objectName());
        }
    }
    return unnamed.join(QStringLiteral(", ")).toStdString();
}

// The entries of a menu bar or menu, as a screen reader walks them, that
// have no spoken name.
std::string unnamedEntries(QWidget* menu)
{
    QStringList unnamed;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(menu);
    if (accessible == nullptr) {
        return "<no interface>";
    }
    for (int i = 0; i < accessible->childCount(); ++i) {
        QAccessibleInterface* entry = accessible->child(i);
        if (entry->role() != QAccessible::Separator &&
            entry->text(QAccessible::Name).trimmed().isEmpty()) {
            unnamed << QString::number(i);
        }
    }
    return unnamed.join(QStringLiteral(", ")).toStdString();
}

// Every test plays in a working directory of its own that holds the game's
// real data files, since the language files are read from there and a
// language switch writes "settings.ini" there.
class AccessibilityTest : public TempDirectoryTest
{
protected:
    void SetUp() override
    {
        TempDirectoryTest::SetUp();
        for (const auto& entry : std::filesystem::directory_iterator(TUMBLEVALE_DATA_DIR)) {
            std::filesystem::copy_file(entry.path(), m_dir / entry.path().filename());
        }
        m_previousDirectory = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(m_dir.string())));
        state.languageFile = "en.lang";
        state.languageList = {"en.lang", "de.lang", "bg.lang"};
    }

    void TearDown() override
    {
        window.reset();
        installStandardButtonLanguage("en.lang");
        QDir::setCurrent(m_previousDirectory);
        TempDirectoryTest::TearDown();
    }

    MainWindow& build(int mode = PlayersAgainstPlayers)
    {
        state.playerCount = 2;
        state.gameMode = mode;
        state.playerNames = {"", "Ann", mode == AgainstComputer ? "Computer" : "Bob", "", ""};
        window = std::make_unique<MainWindow>(state, store, random, texts, host);
        window->show();
        return *window;
    }

    void roll(std::initializer_list<const char*> faces)
    {
        random.pushFaces(faces);
        QTest::mouseClick(window->rollButton(), Qt::LeftButton);
    }

    void clickRow(int row)
    {
        ScoreListView& list = *window->scoreList();
        const QRect cell = list.visualRect(list.model()->index(row, 1));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
    }

    // The cell as the list's table interface hands it to a screen reader.
    QAccessibleInterface* cell(int row, int column)
    {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(window->scoreList());
        if (list == nullptr || list->tableInterface() == nullptr) {
            ADD_FAILURE() << "the score list offers no table";
            return nullptr;
        }
        return list->tableInterface()->cellAt(row, column);
    }

    QString cellName(int row, int column)
    {
        QAccessibleInterface* found = cell(row, column);
        return found != nullptr ? found->text(QAccessible::Name) : QStringLiteral("<no cell>");
    }

    QString cellDescription(int row, int column)
    {
        QAccessibleInterface* found = cell(row, column);
        return found != nullptr ? found->text(QAccessible::Description)
                                : QStringLiteral("<no cell>");
    }

    ProgramState state;
    PreferenceFile store;
    ScriptedRandom random;
    LanguageTexts texts{store, state.languageFile};
    FakeHost host;
    std::unique_ptr<MainWindow> window;
    QString m_previousDirectory;
};

TEST_F(AccessibilityTest, DieSpeaksItsFaceAndWhetherItIsHeld)
{
    MainWindow& w = build();
    EXPECT_EQ(nameOf(w.dieButton(3)), QStringLiteral("Die 3: blank"));
    EXPECT_FALSE(descriptionOf(w.dieButton(3)).isEmpty());

    roll({"9", "10", "K", "A", "A"});
    EXPECT_EQ(nameOf(w.dieButton(2)), QStringLiteral("Die 2: 10"));
    EXPECT_EQ(nameOf(w.dieButton(3)), QStringLiteral("Die 3: K"));

    QTest::mouseClick(w.dieButton(3), Qt::LeftButton);
    EXPECT_EQ(nameOf(w.dieButton(3)), QStringLiteral("Die 3: K, held"));
    EXPECT_EQ(nameOf(w.dieButton(4)), QStringLiteral("Die 4: A"));

    // Hold all holds every die; releasing it lets every die go again.
    QTest::mouseClick(w.holdAllButton(), Qt::LeftButton);
    EXPECT_EQ(nameOf(w.dieButton(1)), QStringLiteral("Die 1: 9, held"));
    QTest::mouseClick(w.holdAllButton(), Qt::LeftButton);
    EXPECT_EQ(nameOf(w.dieButton(3)), QStringLiteral("Die 3: K"));
}

TEST_F(AccessibilityTest, ScoreCellSpeaksRowPlayerAndScoreOrFree)
{
    MainWindow& w = build();
    EXPECT_EQ(cellName(0, 1), QStringLiteral("Nines, Ann: free"));
    EXPECT_EQ(cellName(5, 2), QStringLiteral("Aces, Bob: free"));
    EXPECT_EQ(cellName(6, 1), QStringLiteral("Bonus: 0"));
    EXPECT_EQ(cellName(14, 2), QStringLiteral("Total: 0"));
    EXPECT_EQ(cellDescription(14, 2), QStringLiteral("Bob"));
    EXPECT_EQ(cellName(0, 0), QStringLiteral("Nines")) << "the label column speaks its label";
    const QString freeDescription = cellDescription(5, 1);
    EXPECT_FALSE(freeDescription.isEmpty());

    roll({"A", "A", "A", "K", "Q"});
    roll({"A", "A", "A", "K", "Q"});
    clickRow(AcesRow);
    ASSERT_EQ(w.scoreList()->item(AcesRow, 1)->text(), QStringLiteral("3"));

    EXPECT_EQ(cellName(AcesRow, 1), QStringLiteral("Aces, Ann: 3"));
    EXPECT_NE(cellDescription(AcesRow, 1), freeDescription);
    EXPECT_FALSE(cellDescription(AcesRow, 1).isEmpty());
    EXPECT_EQ(cellName(TotalRow, 1), QStringLiteral("Total: 3"));
    EXPECT_EQ(cellName(AcesRow, 2), QStringLiteral("Aces, Bob: free"));

    // A row the dice do not satisfy scores 0, which is filled, not free.
    roll({"9", "10", "J", "Q", "A"});
    roll({"9", "10", "J", "Q", "A"});
    clickRow(FiveOfAKindRow);
    EXPECT_EQ(cellName(FiveOfAKindRow, 2), QStringLiteral("5 of a Kind (5), Bob: 0"));
}

TEST_F(AccessibilityTest, LabelsSpeakThePlayerToMoveAndTheHand)
{
    MainWindow& w = build();
    EXPECT_EQ(nameOf(w.playerLabel()), QStringLiteral("To play: Ann"));
    EXPECT_EQ(nameOf(w.handLabel()), QStringLiteral("Hand: none yet"));
    EXPECT_FALSE(descriptionOf(w.handLabel()).isEmpty());

    roll({"K", "K", "9", "J", "A"});
    EXPECT_EQ(nameOf(w.handLabel()), QStringLiteral("Hand: none yet"))
        << "no hand after the first roll";
    roll({"K", "K", "9", "J", "A"});
    EXPECT_EQ(nameOf(w.handLabel()), QStringLiteral("Hand: Pair"));

    clickRow(PairRow);
    EXPECT_EQ(nameOf(w.playerLabel()), QStringLiteral("To play: Bob"));
    EXPECT_EQ(nameOf(w.handLabel()), QStringLiteral("Hand: none yet"));
}

TEST_F(AccessibilityTest, ButtonsAndListSpeakTheirTextsAndWhatTheyDo)
{
    MainWindow& w = build();
    EXPECT_EQ(nameOf(w.rollButton()), QStringLiteral("Roll"));
    EXPECT_EQ(descriptionOf(w.rollButton()), QStringLiteral("Rolls every die that is not held"));
    EXPECT_EQ(nameOf(w.holdAllButton()), QStringLiteral("Hold all"));
    EXPECT_FALSE(descriptionOf(w.holdAllButton()).isEmpty());
    EXPECT_EQ(nameOf(w.scoreList()), QStringLiteral("Score sheet"));
    EXPECT_FALSE(descriptionOf(w.scoreList()).isEmpty());
}

TEST_F(AccessibilityTest, LanguageSwitchSpeaksTheNewLanguage)
{
    MainWindow& w = build();
    roll({"K", "K", "9", "J", "A"});
    QTest::mouseClick(w.dieButton(1), Qt::LeftButton);

    w.languageAction(1)->trigger();

    EXPECT_EQ(nameOf(w.dieButton(1)), QString::fromUtf8("W\xC3\xBC"
                                                        "rfel 1: K, gehalten"));
    EXPECT_EQ(nameOf(w.dieButton(2)), QString::fromUtf8("W\xC3\xBC"
                                                        "rfel 2: K"));
    EXPECT_EQ(nameOf(w.rollButton()), QString::fromUtf8("W\xC3\xBC"
                                                        "rfeln"));
    EXPECT_EQ(nameOf(w.playerLabel()), QStringLiteral("Am Zug: Ann"));
    EXPECT_EQ(cellName(0, 1), QStringLiteral("Neunen, Ann: frei"));
    EXPECT_EQ(cellName(TotalRow, 2), QStringLiteral("Summe: 0"));
    EXPECT_EQ(nameOf(w.scoreList()), QStringLiteral("Punkteliste"));
    EXPECT_EQ(descriptionOf(w.rollButton()), QString::fromUtf8("W\xC3\xBC"
                                                               "rfelt mit allen W\xC3\xBC"
                                                               "rfeln, die nicht gehalten sind"));

    // The switch is over; the window's new words stay in force for every
    // change that follows.
    roll({"Q", "Q", "Q", "J", "A"});
    EXPECT_EQ(nameOf(w.dieButton(3)), QString::fromUtf8("W\xC3\xBC"
                                                        "rfel 3: Q"));
    EXPECT_EQ(nameOf(w.handLabel()), QString::fromUtf8("Wurf: Drilling"));
}

TEST_F(AccessibilityTest, SpokenWordsAreReadWithTheWindowsTextsNotAtEveryChange)
{
    // Game play opens no language file for the spoken words: a file edited
    // while the window is up shows at the next reading moment, a language
    // switch, and not before.
    MainWindow& w = build();
    writeFile("en.lang", "\xEF\xBB\xBFroll = Roll\r\na11yDie = Dado\r\nhands0 = Nothing\r\n");
    roll({"9", "10", "J", "Q", "A"});
    EXPECT_EQ(nameOf(w.dieButton(1)), QStringLiteral("Die 1: 9"));

    w.languageAction(0)->trigger();
    EXPECT_EQ(nameOf(w.dieButton(1)), QStringLiteral("Dado 1: 9"));
    // Words the file lacks keep their English defaults.
    EXPECT_EQ(nameOf(w.playerLabel()), QStringLiteral("To play: Ann"));
}

// The start window's pictures hold no words, so its buttons' names, spoken
// and shown as tooltips, are the game's words in its language, as plain text.
TEST_F(AccessibilityTest, StartWindowButtonsSpeakTheirModesInTheGamesLanguage)
{
    writeFile("mk.lang", "a11yPvp = <b>Two</b> & more\r\na11yPvc = <img src=x>\r\n");
    struct Case
    {
        const char* languageFile;
        QString pvp;
        QString pvc;
    };
    const Case cases[] = {
        {"en.lang", QStringLiteral("Players against players"),
         QStringLiteral("One player against the computer")},
        {"de.lang", QStringLiteral("Spieler gegen Spieler"),
         QStringLiteral("Ein Spieler gegen den Computer")},
        {"bg.lang", QString::fromUtf8("\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0\xD1\x87\xD0\xB8 \xD1\x81\xD1\x80\xD0\xB5"
                                      "\xD1\x89\xD1\x83 \xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0\xD1\x87\xD0\xB8"),
         QString::fromUtf8("\xD0\x95\xD0\xB4\xD0\xB8\xD0\xBD \xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0\xD1\x87 "
                           "\xD1\x81\xD1\x80\xD0\xB5\xD1\x89\xD1\x83 \xD0\xBA\xD0\xBE\xD0\xBC\xD0\xBF"
                           "\xD1\x8E\xD1\x82\xD1\x8A\xD1\x80\xD0\xB0")},
        // Without a language file the English words stand in.
        {"xx.lang", QStringLiteral("Players against players"),
         QStringLiteral("One player against the computer")},
        // Words that look like markup are shown as they stand.
        {"mk.lang", QStringLiteral("<b>Two</b> & more"), QStringLiteral("<img src=x>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.languageFile);
        state.languageFile = c.languageFile;
        ScriptedInputBox inputBox;
        StartWindow start(state, store, inputBox);
        EXPECT_EQ(nameOf(start.pvpButton()), c.pvp);
        EXPECT_EQ(nameOf(start.pvcButton()), c.pvc);
        EXPECT_FALSE(descriptionOf(start.pvpButton()).isEmpty());
        EXPECT_EQ(ShownToolTipText(start.pvpButton()->toolTip()), c.pvp);
        EXPECT_EQ(ShownToolTipText(start.pvcButton()->toolTip()), c.pvc);
    }
}

TEST_F(AccessibilityTest, OptionsDialogControlsSpeakTheirTextsAndPurpose)
{
    OptionsDialog dialog(state.settings, store, "de.lang");
    EXPECT_EQ(nameOf(dialog.delaySpin()), QString::fromUtf8("Computerwurf zeigen f\xC3\xBCr"));
    EXPECT_EQ(nameOf(dialog.soundCheckBox()),
              QString::fromUtf8("W\xC3\xBC"
                                "rfelger\xC3\xA4usch stumm schalten"));
    EXPECT_EQ(nameOf(dialog.applyButton()), QString::fromUtf8("\xC3\x9C"
                                                              "bernehmen"));
    for (QWidget* control : std::initializer_list<QWidget*>{
             dialog.delaySpin(), dialog.strongerCheckBox(), dialog.soundCheckBox(),
             dialog.applyButton(), dialog.cancelButton()}) {
        EXPECT_FALSE(descriptionOf(control).isEmpty()) << control->objectName().toStdString();
    }
}

TEST_F(AccessibilityTest, InputBoxFieldIsNamedByItsQuestion)
{
    InputDialog dialog(QStringLiteral("PvP mode"), QStringLiteral("Number of <b>players</b>:"),
                       QStringLiteral("2"));
    EXPECT_EQ(nameOf(dialog.answerField()), QStringLiteral("Number of <b>players</b>:"));
}

TEST_F(AccessibilityTest, EveryVisibleControlOfEveryWindowHasASpokenName)
{
    MainWindow& w = build(AgainstComputer);
    EXPECT_EQ(unnamedWidgets(&w), "");
    EXPECT_EQ(unnamedEntries(w.menuBar()), "");
    for (QMenu* menu : {w.gameMenu(), w.toolsMenu(), w.helpMenu(), w.languageMenu()}) {
        EXPECT_EQ(unnamedEntries(menu), "") << menu->title().toStdString();
    }

    ScriptedInputBox inputBox;
    StartWindow start(state, store, inputBox);
    start.show();
    EXPECT_EQ(unnamedWidgets(&start), "");

    for (const char* languageFile : {"en.lang", "de.lang", "bg.lang"}) {
        OptionsDialog dialog(state.settings, store, languageFile);
        dialog.show();
        EXPECT_EQ(unnamedWidgets(&dialog), "") << languageFile;
    }

    InputDialog input(QString(), QStringLiteral("Name of the player:"), QStringLiteral("Player 1"));
    input.show();
    EXPECT_EQ(unnamedWidgets(&input), "");
}

} // namespace
