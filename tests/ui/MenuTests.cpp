// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "DesktopFonts.h"
#include "FakeDocumentOpener.h"
#include "Fakes.h"
#include "TempDirectory.h"
#include "formats/PreferenceFile.h"
#include "game/ProgramState.h"
#include "game/TurnSequence.h"
#include "ui/GameSession.h"
#include "ui/MainWindow.h"
#include "ui/OptionsDialog.h"
#include "ui/ScoreListView.h"
#include "ui/StandardButtonLanguage.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef TUMBLEVALE_DATA_DIR
#error "TUMBLEVALE_DATA_DIR must name the folder of the game's data files"
#endif

// Failures show texts as text.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Prefix written at the head of every language and settings file the tests write, and expected at
// the head of every settings file read back; each file then continues with CRLF-ended lines.
const std::string Mark = "\xEF\xBB\xBF";
// Background that the two sum rows, 6 and 14, carry on a fresh sheet, while every other cell has
// none.
const QColor Cyan(102, 255, 255);

// Language keys of the fifteen score rows in row order, so RowKeys[i] labels row i.
constexpr const char* RowKeys[] = {"Nines", "Tens",     "Jacks", "Queens", "Kings",
                                   "Aces",  "Bonus",    "Pair",  "TwoPair", "Trips",
                                   "Straight", "FH",    "4K",    "5K",     "Total"};
// Labels a built window shows when its language file has no row keys, in the same row order as
// RowKeys.
constexpr const char* BuiltInRowNames[] = {
    "Nines",        "Tens",          "Jacks",          "Queens",          "Kings",
    "Aces",         "15+ BONUS (3)", "Pair (1)",       "Two Pair (2)",    "Trips (3)",
    "Straight (4)", "Full House (4)", "4 of a Kind (4)", "5 of a Kind (5)", "Total"};

// A language file with every text of the main window and the menus, each
// marked with a prefix so that a text from another file or a built-in
// default shows. Lines in first come before them and win over them.
std::string fullLanguageFile(const std::string& prefix, const std::string& first = {})
{
    // The lines in first come right after the mark, ahead of the prefixed lines.
    std::string text = Mark + "\r\n" + first;
    // Keys for the menu titles and items, the two buttons, the window caption and the new-game
    // box.
    for (const char* key : {"MenuTitleGame", "MenuNewGame", "MenuExit", "MenuTitleTools",
                            "MenuOptions", "MenuTitleHelp", "MenuAbout", "roll", "hold", "Title",
                            "NewGame", "NewGameDesc"}) {
        // With prefix "EN" and key "roll" this adds "roll = EN roll\r\n", which the tests expect
        // back as the roll button's text.
        text += std::string(key) + " = " + prefix + " " + key + "\r\n";
    }
    // Row keys follow, so every row label carries the prefix as well, e.g. row 0 becomes "EN
    // Nines".
    for (const char* key : RowKeys) {
        text += std::string(key) + " = " + prefix + " " + key + "\r\n";
    }
    return text;
}

QColor backgroundOf(const QTableWidgetItem* item)
{
    const QVariant brush = item->data(Qt::BackgroundRole);
    // A cell with no background role gives an invalid QColor, so an uncoloured cell compares equal
    // to QColor().
    return brush.isValid() ? brush.value<QBrush>().color() : QColor();
}

QString withoutMnemonic(QString text)
{
    // Drops every ampersand, so "&Yes" compares as "Yes".
    return text.remove(QLatin1Char('&'));
}

// What a message box showed before it was answered.
struct BoxSeen
{
    // Stays false when no message box came up, which is what the tests check before reading the
    // other fields.
    bool shown = false;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    // Filled together with buttonTexts, one entry per button in the box's own order, so the two
    // lists line up index by index.
    std::vector<QMessageBox::StandardButton> buttons;
    QStringList buttonTexts;
};

// Hands the next modal widget to act once it is up, however many events pass
// before that. It acts once, and not at all after it has gone out of scope, so
// it never touches another test's windows.
class ModalWatcher
{
public:
    explicit ModalWatcher(std::function<void(QWidget*)> act) : m_act(std::move(act))
    {
        // The timer is the connection's context object, so the slot dies with the watcher;
        // stopping the timer before act runs keeps act to a single call even when act spins an
        // event loop of its own.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                m_timer.stop();
                m_act(modal);
            }
        });
        // Polls every 10 ms; a modal box's exec runs its own loop, which keeps this timer firing,
        // so act is called from inside that loop while the triggering call is still blocked.
        m_timer.start(10);
    }

private:
    // Callback given the modal widget.
    std::function<void(QWidget*)> m_act;
    // Lives in the watcher, so no tick can reach act once the watcher is destroyed.
    QTimer m_timer;
};

// Records the next message box and presses one of its buttons; anything else
// that comes up modal is closed, and nothing is recorded.
class BoxAnswer
{
public:
    // The lambda holds this, so a BoxAnswer has to stay where it was built while its box may come
    // up.
    explicit BoxAnswer(QMessageBox::StandardButton answer)
        : m_watcher([this, answer](QWidget* modal) { record(modal, answer); })
    {
    }

    // Filled in from inside the box's loop; the caller reads it once the call that raised the box
    // has returned.
    BoxSeen seen;

private:
    void record(QWidget* modal, QMessageBox::StandardButton answer)
    {
        // A modal that is not a message box is closed unrecorded, so the triggering call still
        // returns.
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            modal->close();
            return;
        }
        seen.shown = true;
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.format = box->textFormat();
        // Records every button, not only the answer, so tests can check the whole button set.
        for (QAbstractButton* button : box->buttons()) {
            seen.buttons.push_back(box->standardButton(button));
            seen.buttonTexts << withoutMnemonic(button->text());
        }
        // If the box lacks the requested button it is closed instead, which still ends its loop.
        if (QAbstractButton* button = box->button(answer)) {
            button->click();
        } else {
            box->close();
        }
    }

    // Declared after seen, so seen exists before the timer starts and the watcher is destroyed
    // before seen.
    ModalWatcher m_watcher;
};

// Every test plays in a fresh working directory, since the game reads its
// language files and "rules.txt" and writes "settings.ini" there.
class MenuTest : public TempDirectoryTest
{
protected:
    void SetUp() override
    {
        TempDirectoryTest::SetUp();
        // Kept so TearDown can leave the temporary directory before the base teardown runs.
        m_previousDirectory = QDir::currentPath();
        // Stops the test at once if the directory cannot be entered, since every relative file
        // name below would point elsewhere.
        ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(m_dir.string())));
    }

    void TearDown() override
    {
        // The session goes first so its windows are destroyed while the test's directory is still
        // current.
        m_session.reset();
        // Windows handed to deleteLater are destroyed now rather than in a later test's event
        // loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A language switch in a test changes the toolkit's standard button texts; reinstalling
        // English keeps later tests seeing Yes and No.
        installStandardButtonLanguage("en.lang");
        QDir::setCurrent(m_previousDirectory);
        TempDirectoryTest::TearDown();
    }

    // Reads "settings.ini" as start-up does, seats the players and builds the
    // first window of a session.
    MainWindow& start(int players = 2, int mode = PlayersAgainstPlayers)
    {
        // StartUpState fills state and store from "settings.ini" first; seat then overwrites the
        // player fields.
        StartUpState(state, store);
        seat(players, mode);
        // The session uses the same state, store and scripted random that the tests inspect and
        // feed.
        m_session = std::make_unique<GameSession>(state, store, random);
        m_session->start();
        // The session's current window, which a New game replaces.
        return window();
    }

    void seat(int players, int mode)
    {
        // Slot 0 of playerNames stays empty; players are numbered from 1.
        state.playerCount = players;
        state.gameMode = mode;
        // Player 2's name carries markup, so tests can see that labels and headers show it
        // unchanged.
        state.playerNames = {"", "Ann", mode == AgainstComputer ? "Computer" : "<b>Bob</b>", "Cid", "Dee"};
    }

    // Always the session's current window, so tests call it again after a New game instead of
    // keeping an old reference.
    MainWindow& window() { return *m_session->window(); }
    ScoreListView& list() { return *window().scoreList(); }

    void roll() { QTest::mouseClick(window().rollButton(), Qt::LeftButton); }

    void clickRow(int row, int column = 1)
    {
        // Column 0 holds the row labels and column 1 is player 1; the click lands in the centre of
        // the cell in viewport coordinates.
        const QRect cell = list().visualRect(list().model()->index(row, column));
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Two rolls showing the given faces, then a click on the row.
    void turn(std::initializer_list<const char*> faces, int row)
    {
        // Each roll takes scripted faces, so the faces are pushed once before each of the two
        // rolls.
        random.pushFaces(faces);
        roll();
        random.pushFaces(faces);
        roll();
        // E.g. turn({"A","A","A","K","K"}, 5) scores three aces in row 5, and the cell then reads
        // "3".
        clickRow(row);
    }

    QStringList rowLabels()
    {
        QStringList labels;
        // Reads column 0 of all fifteen rows.
        for (int row = 0; row < 15; ++row) {
            labels << list().item(row, 0)->text();
        }
        return labels;
    }

    // Chooses New game and answers the confirmation.
    BoxSeen newGame(QMessageBox::StandardButton answer)
    {
        // Built before the trigger, since the trigger blocks in the box's exec and only the
        // watcher can answer from inside it.
        BoxAnswer box(answer);
        window().newGameAction()->trigger();
        // Returned by value, since box is destroyed when this function returns.
        return box.seen;
    }

    std::optional<std::string> settingsFile() const
    {
        // nullopt tells a file that was never written apart from an empty one.
        if (!exists("settings.ini")) {
            return std::nullopt;
        }
        return readFile("settings.ini");
    }

    void copyDataFiles()
    {
        // Copies the game's real data files into the test directory for tests that need its
        // shipped language files.
        for (const auto& entry : std::filesystem::directory_iterator(TUMBLEVALE_DATA_DIR)) {
            std::filesystem::copy_file(entry.path(), m_dir / entry.path().filename());
        }
    }

    // Shared with the session; tests read entry counts, language and settings from it.
    ProgramState state;
    PreferenceFile store;
    // Every die rolled takes the next pushed face.
    ScriptedRandom random;
    // Reset in TearDown before the deferred deletes are flushed.
    std::unique_ptr<GameSession> m_session;
    QString m_previousDirectory;
};

TEST_F(MenuTest, NewGameAnsweredNoLeavesTheGameAsItWas)
{
    // The extra NewGameDesc line precedes its prefixed copy, and the test expects the box to show
    // its text, markup and ampersand included.
    writeFile("en.lang", fullLanguageFile("EN", "NewGameDesc = Start <b>again</b>? & lose it\r\n"));
    MainWindow& w = start();
    // Ann scores three aces in row 5; the turn passes to Bob.
    turn({"A", "A", "A", "K", "K"}, 5);
    random.pushFaces({"Q", "Q", "J", "10", "9"});
    roll();
    // Bob has rolled once and holds die 2, so the test can see the hold survive the No.
    QTest::mouseClick(w.dieButton(2), Qt::LeftButton);
    const std::array<int, 5> counts = state.entryCount;

    const BoxSeen seen = newGame(QMessageBox::No);

    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.caption, QStringLiteral("EN NewGame"));
    EXPECT_EQ(seen.text, QStringLiteral("Start <b>again</b>? & lose it"));
    // Plain text, so the markup in the description shows as written.
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons.size(), 2u);
    EXPECT_NE(std::find(seen.buttons.begin(), seen.buttons.end(), QMessageBox::Yes), seen.buttons.end());
    EXPECT_NE(std::find(seen.buttons.begin(), seen.buttons.end(), QMessageBox::No), seen.buttons.end());

    EXPECT_EQ(&window(), &w) << "the window in play stays";
    EXPECT_EQ(list().item(5, 1)->text(), QStringLiteral("3"));
    EXPECT_EQ(w.playerLabel()->text(), QStringLiteral("<b>Bob</b>"));
    EXPECT_EQ(w.game().CurrentPlayer(), 2);
    EXPECT_EQ(w.game().RollCount(), 1);
    EXPECT_EQ(w.dieButton(1)->text(), QStringLiteral("Q"));
    EXPECT_TRUE(w.dieButton(2)->isChecked());
    EXPECT_TRUE(w.holdAllButton()->isEnabled());
    // No entry was added or removed by the cancelled question.
    EXPECT_EQ(state.entryCount, counts);

    // The turn goes on where it was.
    random.pushFaces({"Q", "Q", "Q", "Q"});
    roll();
    EXPECT_EQ(w.dieButton(2)->text(), QStringLiteral("Q"));
    EXPECT_EQ(random.remaining(), 0u);
}

TEST_F(MenuTest, NewGameAnsweredYesMidTurnStartsAnEmptySheetWithTheSamePlayers)
{
    writeFile("en.lang", fullLanguageFile("EN"));
    MainWindow& first = start(3);
    // Ann scores row 5, Bob row 0; then Cid rolls once and holds die 4 before the question.
    turn({"A", "A", "A", "K", "K"}, 5);
    turn({"9", "9", "9", "K", "K"}, 0);
    random.pushFaces({"Q", "Q", "J", "10", "9"});
    roll();
    QTest::mouseClick(first.dieButton(4), Qt::LeftButton);
    // A QPointer turns null once the old window is deleted, which the test checks later.
    QPointer<MainWindow> old = &first;

    // The Yes answer is given from inside the box's loop; the new window is already up when
    // trigger returns.
    const BoxSeen seen = newGame(QMessageBox::Yes);
    ASSERT_TRUE(seen.shown);

    MainWindow& w = window();
    ASSERT_NE(&w, old.data()) << "a fresh window";
    EXPECT_FALSE(old->isVisible());
    EXPECT_TRUE(w.isVisible());
    // Every other top-level widget, the old window included, has to be hidden.
    for (QWidget* shown : QApplication::topLevelWidgets()) {
        EXPECT_TRUE(!shown->isVisible() || shown == &w)
            << "only the new main window shows, no start window: " << shown->metaObject()->className();
    }
    // The new game clears every player's entry count.
    EXPECT_EQ(state.entryCount, (std::array<int, 5>{}));
    EXPECT_EQ(state.playerCount, 3);
    EXPECT_EQ(state.gameMode, PlayersAgainstPlayers);

    EXPECT_EQ(w.game().CurrentPlayer(), 1);
    EXPECT_EQ(w.game().RollCount(), 0);
    EXPECT_EQ(w.playerLabel()->text(), QStringLiteral("Ann"));
    EXPECT_TRUE(w.handLabel()->text().isEmpty());
    EXPECT_TRUE(w.rollButton()->isEnabled());
    EXPECT_FALSE(w.holdAllButton()->isEnabled());
    EXPECT_FALSE(w.holdAllButton()->isChecked());
    EXPECT_FALSE(w.scoreList()->isEnabled());
    for (int die = 1; die <= 5; ++die) {
        EXPECT_TRUE(w.dieButton(die)->text().isEmpty());
        EXPECT_FALSE(w.dieButton(die)->isChecked());
    }
    // One label column plus one column per seated player.
    ASSERT_EQ(list().columnCount(), 4);
    const char* names[] = {"", "Ann", "<b>Bob</b>", "Cid"};
    for (int column = 1; column <= 3; ++column) {
        EXPECT_EQ(list().horizontalHeaderItem(column)->text(), QString::fromUtf8(names[column]));
        for (int row = 0; row < 15; ++row) {
            EXPECT_TRUE(list().item(row, column)->text().isEmpty()) << row << "," << column;
            // Rows 6 and 14 are the sum rows and keep their background on the empty sheet.
            const bool sum = row == 6 || row == 14;
            EXPECT_EQ(backgroundOf(list().item(row, column)), sum ? Cyan : QColor()) << row << "," << column;
        }
    }
    EXPECT_EQ(w.windowTitle(), QStringLiteral("EN Title"));
    EXPECT_EQ(w.rollButton()->text(), QStringLiteral("EN roll"));
    // A built window adds the dots after the About text.
    EXPECT_EQ(w.aboutAction()->text(), QStringLiteral("EN MenuAbout..."));
    EXPECT_EQ(rowLabels()[0], QStringLiteral("EN Nines"));

    // The old window goes once control is back in the loop; the new game plays.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    // Five aces scored in row 13 give "5" for Ann, and the turn passes on to Bob.
    turn({"A", "A", "A", "A", "A"}, 13);
    EXPECT_EQ(list().item(13, 1)->text(), QStringLiteral("5"));
    EXPECT_EQ(state.entryCount[1], 1);
    EXPECT_EQ(w.playerLabel()->text(), QStringLiteral("<b>Bob</b>"));
}

TEST_F(MenuTest, NewGamesReplaceTheWindowInOneLoopAndClosingTheLastEndsTheRun)
{
    writeFile("en.lang", fullLanguageFile("EN"));
    // Built by hand rather than through start(), so run() owns the event loop for the whole test.
    StartUpState(state, store);
    seat(2, AgainstComputer);
    m_session = std::make_unique<GameSession>(state, store, random);

    std::vector<QPointer<MainWindow>> windows;
    int loopLevels = -1;
    bool closedLast = false;
    // Each step records the current window, then either closes the last one or answers a New game
    // with Yes and queues the next step.
    std::function<void(int)> step = [&](int newGamesLeft) {
        windows.push_back(m_session->window());
        if (newGamesLeft == 0) {
            // Taken inside the deepest step; a value of 1 means no New game opened a nested loop.
            loopLevels = QThread::currentThread()->loopLevel();
            // Closing the last window has to end run(), or closedLast alone could not tell.
            m_session->window()->close();
            closedLast = true;
            return;
        }
        BoxAnswer box(QMessageBox::Yes);
        m_session->window()->newGameAction()->trigger();
        EXPECT_TRUE(box.seen.shown);
        // Queued instead of called directly, so each new game begins after control is back in the
        // loop.
        QTimer::singleShot(0, [&step, newGamesLeft] { step(newGamesLeft - 1); });
    };
    // Queued before run(), so the first step runs once the loop is up; step(3) gives three new
    // games and four windows.
    QTimer::singleShot(0, [&step] { step(3); });
    m_session->run();

    ASSERT_TRUE(closedLast) << "the run ended before the last window was closed";
    EXPECT_EQ(loopLevels, 1) << "every new game plays in the same loop";
    ASSERT_EQ(windows.size(), 4u);
    for (std::size_t i = 0; i + 1 < windows.size(); ++i) {
        // Every replaced window was deleted within the run.
        EXPECT_TRUE(windows[i].isNull()) << "window " << i << " is gone";
    }
    ASSERT_FALSE(windows.back().isNull());
    EXPECT_FALSE(windows.back()->isVisible());
}

TEST_F(MenuTest, ExitEndsTheRunAtOnceWithoutAQuestion)
{
    writeFile("en.lang", fullLanguageFile("EN"));
    StartUpState(state, store);
    seat(2, PlayersAgainstPlayers);
    m_session = std::make_unique<GameSession>(state, store, random);

    // Any box that came up would be a question; it is noted and closed so the
    // run can still end.
    bool asked = false;
    // Notes and closes any modal, so a question would not block run() from ending.
    ModalWatcher watcher([&asked](QWidget* modal) {
        asked = true;
        modal->close();
    });
    // Runs inside run(): a roll puts a game in progress before Exit is chosen.
    QTimer::singleShot(0, [&] {
        random.pushFaces({"A", "K", "Q", "J", "9"});
        roll();
        window().exitAction()->trigger();
    });
    m_session->run();

    EXPECT_FALSE(asked);
    EXPECT_FALSE(window().isVisible());
    // Exit wrote no settings file.
    EXPECT_FALSE(exists("settings.ini")) << "nothing of the game is kept";
}

// The switch under each desktop font: whether the hold text wraps depends on
// the font's widths, and it has to wrap under every one of them.
class MenuFontTest : public MenuTest, public DesktopFontTest
{
protected:
    void SetUp() override
    {
        // The directory is set up first, then the font under test is applied.
        MenuTest::SetUp();
        useParamFont();
    }

    void TearDown() override
    {
        MenuTest::TearDown();
        restoreTestFont();
    }
};

TEST_P(MenuFontTest, LanguageSwitchRelabelsMenusButtonsCaptionAndRowsOnly)
{
    // hands1 names the five-aces hand in English; de.lang has no hand names, and the label keeps
    // this text after the switch.
    writeFile("en.lang", fullLanguageFile("EN", "hands1 = Five of a kind\r\n"));
    writeFile("de.lang", Mark + "\r\nMenuTitleGame = Spiel\r\nMenuNewGame = Neues & Spiel\r\n"
                                "MenuExit = Beenden\r\nMenuTitleTools = Extras\r\nMenuOptions = Optionen\r\n"
                                "MenuTitleHelp = Hilfe\r\nMenuAbout = \xC3\x9C" "ber\r\n"
                                "roll = W\xC3\xBC" "rfeln & los\r\nhold = Alle f\xC3\xBC" "nf W\xC3\xBC" "rfel auf einmal halten\r\n"
                                "Title = W\xC3\xBC" "rfelspiel\r\n"
                                + [] {
                                      // Every row key in de.lang gets "DE " before it, so row i
                                      // should read "DE " plus RowKeys[i].
                                      std::string rows;
                                      for (const char* key : RowKeys) {
                                          rows += std::string(key) + " = DE " + key + "\r\n";
                                      }
                                      return rows;
                                  }());
    MainWindow& w = start();
    turn({"A", "A", "A", "K", "K"}, 5);
    // Bob rolls five aces twice and scores nothing, so the hand label shows while the sheet stays
    // enabled.
    random.pushFaces({"A", "A", "A", "A", "A"});
    roll();
    random.pushFaces({"A", "A", "A", "A", "A"});
    roll();
    ASSERT_EQ(w.handLabel()->text(), QStringLiteral("Five of a kind"));

    // Entry 1 of the language menu is the de.lang entry.
    w.languageAction(1)->trigger();

    EXPECT_EQ(state.languageFile, "de.lang");
    EXPECT_TRUE(w.menuBar()->isVisible());
    const QList<QAction*> titles = w.menuBar()->actions();
    ASSERT_EQ(titles.size(), 3);
    EXPECT_EQ(titles[0]->text(), QStringLiteral("Spiel"));
    EXPECT_EQ(titles[1]->text(), QStringLiteral("Extras"));
    EXPECT_EQ(titles[2]->text(), QStringLiteral("Hilfe"));
    // The ampersand comes back doubled so the action shows it literally rather than as a mnemonic.
    EXPECT_EQ(w.newGameAction()->text(), QStringLiteral("Neues && Spiel"));
    EXPECT_EQ(w.exitAction()->text(), QStringLiteral("Beenden"));
    EXPECT_EQ(w.optionsAction()->text(), QStringLiteral("Optionen"));
    EXPECT_EQ(w.rulesAction()->text(), QStringLiteral("Hilfe"));
    // After a switch the About text stays bare, unlike the built window's "EN MenuAbout...".
    EXPECT_EQ(w.aboutAction()->text(), QString::fromUtf8("\xC3\x9C" "ber")) << "bare, without the dots";
    EXPECT_EQ(w.rollButton()->text(), QString::fromUtf8("W\xC3\xBC" "rfeln && los"));
    EXPECT_EQ(w.holdAllButton()->accessibleName(),
              QString::fromUtf8("Alle f\xC3\xBC" "nf W\xC3\xBC" "rfel auf einmal halten"));
    // The switch keeps wrapping the long hold text; the unwrapped text is in accessibleName.
    EXPECT_TRUE(w.holdAllButton()->text().contains(QLatin1Char('\n'))) << "the hold text wraps as before";
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("W\xC3\xBC" "rfelspiel"));
    for (int row = 0; row < 15; ++row) {
        EXPECT_EQ(rowLabels()[row], QStringLiteral("DE ") + QLatin1String(RowKeys[row]));
    }

    // Untouched: the fixed language menu, the headers, whose turn it is, the
    // hand on show and the scores.
    const char* languages[] = {"English", "German", "Bulgarian"};
    // The language entries keep fixed names, whatever file is in use.
    for (int entry = 0; entry < 3; ++entry) {
        EXPECT_EQ(w.languageAction(entry)->text(), QLatin1String(languages[entry]));
    }
    EXPECT_EQ(w.languageMenu()->title(), QStringLiteral("Language"));
    EXPECT_EQ(list().horizontalHeaderItem(1)->text(), QStringLiteral("Ann"));
    EXPECT_EQ(list().horizontalHeaderItem(2)->text(), QStringLiteral("<b>Bob</b>"));
    EXPECT_EQ(w.playerLabel()->text(), QStringLiteral("<b>Bob</b>"));
    EXPECT_EQ(w.handLabel()->text(), QStringLiteral("Five of a kind"));
    EXPECT_EQ(list().item(5, 1)->text(), QStringLiteral("3"));
    EXPECT_TRUE(w.scoreList()->isEnabled());
    EXPECT_EQ(w.game().CurrentPlayer(), 2);

    // The menu bar is back in its place above the controls.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.centralWidget()->y(), w.menuBar()->height());
    EXPECT_GT(w.menuBar()->height(), 0);

    // Only the language is written; "de.lang" is stored as "de".
    EXPECT_EQ(settingsFile(), Mark + "\r\nlang = de\r\n");
}

// One instance of the suite per desktop font.
INSTANTIATE_TEST_SUITE_P(EveryDesktopFont, MenuFontTest, ::testing::ValuesIn(DesktopFonts), DesktopFontName());

TEST_F(MenuTest, LanguageSwitchToAFileLackingKeysOrMissingBlanksTheTexts)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> bulgarianFile;
        QString gameTitle;
        QString firstRow;
    };
    const std::vector<Case> cases = {
        {"lacking keys", Mark + "\r\nMenuTitleGame = \xD0\x98\xD0\xB3\xD1\x80\xD0\xB0\r\nJacks = J\r\n",
         QString::fromUtf8("\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0"), QString()},
        {"missing file", std::nullopt, QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files from the previous case are removed, so each case begins without a settings file.
        std::filesystem::remove(path("bg.lang"));
        std::filesystem::remove(path("settings.ini"));
        if (c.bulgarianFile) {
            writeFile("bg.lang", *c.bulgarianFile);
        }
        writeFile("en.lang", fullLanguageFile("EN"));
        // The previous case's session goes before a new one starts.
        m_session.reset();
        MainWindow& w = start();

        // Entry 2 is the bg.lang entry.
        w.languageAction(2)->trigger();

        EXPECT_EQ(state.languageFile, "bg.lang");
        const QList<QAction*> titles = w.menuBar()->actions();
        ASSERT_EQ(titles.size(), 3);
        // Only keys present in the file show; every text with a missing key comes out empty.
        EXPECT_EQ(titles[0]->text(), c.gameTitle);
        EXPECT_EQ(titles[1]->text(), QString());
        EXPECT_EQ(titles[2]->text(), QString());
        for (QAction* item : {w.newGameAction(), w.exitAction(), w.optionsAction(), w.rulesAction(),
                              w.aboutAction()}) {
            EXPECT_EQ(item->text(), QString()) << item->data().toInt();
        }
        EXPECT_EQ(w.rollButton()->text(), QString());
        EXPECT_EQ(w.holdAllButton()->text(), QString());
        // The caption falls back to "Tumblevale" where the other texts go blank.
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Tumblevale"));
        const QStringList labels = rowLabels();
        for (int row = 0; row < 15; ++row) {
            // Row 2 is the Jacks row, the one row key in the first case's file.
            EXPECT_EQ(labels[row], row == 2 && c.bulgarianFile ? QStringLiteral("J") : QString()) << row;
        }
        EXPECT_TRUE(w.menuBar()->isVisible());
        // The choice is written even when its file is missing.
        EXPECT_EQ(settingsFile(), Mark + "\r\nlang = bg\r\n") << "the choice is stored all the same";
    }
}

TEST_F(MenuTest, AboutDotsAndBuiltInRowNamesComeBackWithANewGame)
{
    // An English file without row names: a built window shows the built-in
    // names, a switch leaves the rows blank.
    writeFile("en.lang", Mark + "\r\nMenuAbout = About\r\nMenuTitleGame = Game\r\nroll = Roll\r\n"
                                "NewGame = New game\r\nNewGameDesc = Sure?\r\n");
    MainWindow& first = start();
    const QStringList builtIn = [] {
        QStringList names;
        for (const char* name : BuiltInRowNames) {
            names << QLatin1String(name);
        }
        return names;
    }();
    // The built window shows the built-in row names because en.lang has none.
    EXPECT_EQ(first.aboutAction()->text(), QStringLiteral("About..."));
    EXPECT_EQ(rowLabels(), builtIn);

    // Choosing the language in use again reads and writes everything again.
    first.rollButton()->setText(QStringLiteral("stale"));
    first.languageAction(0)->trigger();
    EXPECT_EQ(first.aboutAction()->text(), QStringLiteral("About"));
    EXPECT_EQ(first.rollButton()->text(), QStringLiteral("Roll"));
    // A switch sets the rows from the file, and this file has no row keys, so all fifteen go
    // blank.
    EXPECT_EQ(rowLabels(), QStringList(15, QString()));
    EXPECT_EQ(settingsFile(), Mark + "\r\nlang = en\r\n");
    // With the file removed, choosing the same language still writes it again.
    std::filesystem::remove(path("settings.ini"));
    first.languageAction(0)->trigger();
    EXPECT_EQ(settingsFile(), Mark + "\r\nlang = en\r\n");

    // A New game builds a fresh window, which brings back the dots and the built-in names.
    ASSERT_TRUE(newGame(QMessageBox::Yes).shown);
    EXPECT_EQ(window().aboutAction()->text(), QStringLiteral("About..."));
    EXPECT_EQ(rowLabels(), builtIn);
    EXPECT_EQ(window().menuBar()->actions()[0]->text(), QStringLiteral("Game"));
}

TEST_F(MenuTest, SwitchWritesOnlyTheLanguageAfterOrBeforeTheAppliedOptions)
{
    // Options: 2 seconds, the stronger computer on, the sound check box clear.
    auto applyOptions = [this] {
        bool disabledMeanwhile = false;
        // Sets 2 seconds, the stronger computer and no sound in the dialog, then applies; any
        // other modal is closed.
        ModalWatcher watcher([this, &disabledMeanwhile](QWidget* modal) {
            auto* dialog = qobject_cast<OptionsDialog*>(modal);
            if (dialog == nullptr) {
                modal->close();
                return;
            }
            // Read while the dialog is up, to show the main window is blocked meanwhile.
            disabledMeanwhile = !window().isEnabled();
            dialog->delaySpin()->setValue(2);
            dialog->strongerCheckBox()->setChecked(true);
            dialog->soundCheckBox()->setChecked(false);
            dialog->applyButton()->click();
        });
        window().optionsAction()->trigger();
        // Lets the dialog close and the main window become active again before the checks.
        QCoreApplication::processEvents();
        EXPECT_TRUE(disabledMeanwhile) << "the main window waits while the dialog is open";
        EXPECT_TRUE(window().isEnabled());
        EXPECT_EQ(QApplication::activeWindow(), &window()) << "the main window is active again";
    };

    writeFile("en.lang", fullLanguageFile("EN"));
    start();
    applyOptions();
    // The spin box counts seconds; the setting holds milliseconds, so 2 becomes 2000.
    EXPECT_EQ(state.settings.delay, 2000);
    EXPECT_EQ(state.settings.strongerCPU, 1);
    window().languageAction(1)->trigger();
    // Keys keep the order in which they were first written: the options, then the language.
    EXPECT_EQ(settingsFile(), "\xEF\xBB\xBF\r\ndelay = 2000\r\nstrongerCPU = 1\r\nsound = 0\r\nlang = de\r\n");

    std::filesystem::remove(path("settings.ini"));
    window().languageAction(1)->trigger();
    applyOptions();
    // With the file removed first, the language line comes first and the options follow.
    EXPECT_EQ(settingsFile(), "\xEF\xBB\xBF\r\nlang = de\r\ndelay = 2000\r\nstrongerCPU = 1\r\nsound = 0\r\n");
}

TEST_F(MenuTest, SwitchKeepsEveryOtherLineOfTheSettingsFile)
{
    std::string before = Mark + "\r\n; my settings\r\ndelay = 3000\r\nlang = en\r\n";
    for (int code = 0; code < 8; ++code) {
        // Eight hand-name lines, "hands0 = name 0" up to "hands7 = name 7", which start-up reads
        // into state.handNames.
        before += "hands" + std::to_string(code) + " = name " + std::to_string(code) + "\r\n";
    }
    // A second lang line sits below a section header; only the first one may change.
    before += "sound = 1\r\n[Window]\r\nx = 10\r\nlang = fr\r\n";
    writeFile("settings.ini", before);
    writeFile("en.lang", fullLanguageFile("EN"));
    start();
    ASSERT_EQ(state.handNames[7], "name 7");

    window().languageAction(2)->trigger();

    std::string expected = before;
    // Replaces the first "lang = en", whose 9 characters become "lang = bg"; every other line
    // stays byte for byte.
    expected.replace(expected.find("lang = en"), 9, "lang = bg");
    EXPECT_EQ(settingsFile(), expected);
    // The delay read at start-up stays in force after the switch.
    EXPECT_EQ(state.settings.delay, 3000) << "the settings in force stay";
}

TEST_F(MenuTest, AboutBoxFollowsTheLanguageAndItsTextIsPlain)
{
    writeFile("en.lang", fullLanguageFile("EN"));
    writeFile("de.lang", Mark + "\r\nMenuAbout = \xC3\x9C" "ber <i>das</i>\r\n"
                                "AboutVersion = Tumblevale 1.0\r\n"
                                "AboutGame = Ein <b>W\xC3\xBCrfelspiel</b> & mehr\r\n"
                                "AboutCredit = Von uns\r\n");
    // A file without the About keys shows the English lines.
    const QString english = QStringLiteral(
        "Tumblevale 1.0\n"
        "A dice game for two to four players or one player against the computer.\n"
        "Written by the Tumblevale developers.");
    struct Case
    {
        // -1 opens the box in the language already in use.
        int languageItem; // -1: no switch
        QString caption;
        QString body;
    };
    start();
    // The caption is the MenuAbout text, a space and "Tumblevale"; with no About keys, as in
    // en.lang or the missing bg.lang, the English body shows, and a missing file gives an empty
    // MenuAbout and so a caption starting with the space.
    for (const Case& c : {Case{-1, QStringLiteral("EN MenuAbout Tumblevale"), english},
                          Case{1, QString::fromUtf8("\xC3\x9C" "ber <i>das</i> Tumblevale"),
                               QString::fromUtf8("Tumblevale 1.0\nEin <b>W\xC3\xBCrfelspiel</b> & mehr\nVon uns")},
                          Case{2, QStringLiteral(" Tumblevale"), english}}) {
        SCOPED_TRACE(c.caption.toStdString());
        if (c.languageItem >= 0) {
            window().languageAction(c.languageItem)->trigger();
        }
        BoxAnswer box(QMessageBox::Ok);
        window().aboutAction()->trigger();
        const BoxSeen& seen = box.seen;

        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.caption, c.caption);
        EXPECT_EQ(seen.text, c.body);
        EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
        // Plain text, so the markup and the ampersand in de.lang show as written.
        EXPECT_EQ(seen.format, Qt::PlainText);
        EXPECT_EQ(seen.buttons, std::vector<QMessageBox::StandardButton>{QMessageBox::Ok});
    }
}

TEST_F(MenuTest, RulesOpenTheDocumentOnlyWhenItIsThere)
{
    const FakeDocumentOpener opener(m_dir, 0);
    writeFile("en.lang", fullLanguageFile("EN"));
    start();

    window().rulesAction()->trigger();
    // Waits for the open to finish before checking what was opened.
    ASSERT_TRUE(FakeDocumentOpener::waitUntilDone());
    EXPECT_TRUE(opener.opened().empty()) << "a missing document is left alone";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "and no message is shown";

    writeFile("rules.txt", "How to play\r\n");
    window().rulesAction()->trigger();
    ASSERT_TRUE(FakeDocumentOpener::waitUntilDone());
    const QStringList opened = opener.opened();
    ASSERT_EQ(opened.size(), 1);
    // The path given to the desktop is absolute, not relative to the working directory.
    EXPECT_TRUE(QFileInfo(opened[0]).isAbsolute());
    // Canonical paths compare equal even if the temporary directory is reached through a link.
    EXPECT_EQ(QFileInfo(opened[0]).canonicalFilePath(),
              QFileInfo(QString::fromStdString(path("rules.txt"))).canonicalFilePath());
    EXPECT_EQ(window().findChild<QWidget*>(QStringLiteral("RulesWindow")), nullptr)
        << "the desktop's program opened the document, so the game shows no window of its own";
}

TEST_F(MenuTest, OtherItemNumbersAreIgnored)
{
    writeFile("en.lang", fullLanguageFile("EN"));
    MainWindow& w = start();
    bool asked = false;
    ModalWatcher watcher([&asked](QWidget* modal) {
        asked = true;
        modal->close();
    });
    // None of these numbers may raise a box, change the language or replace the window.
    for (int item : {0, 6, 9, 13, -1, 100}) {
        w.menuItemChosen(item);
    }
    // Gives the watcher's 10 ms timer time to catch any box that came up.
    QTest::qWait(50);
    EXPECT_FALSE(asked);
    EXPECT_EQ(state.languageFile, "en.lang");
    EXPECT_FALSE(exists("settings.ini"));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(&window(), &w);
}

TEST_F(MenuTest, GermanFromTheMenuGivesJaAndNeinInTheNewGameBox)
{
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The test needs the toolkit's German translation and skips where it is not installed.
    if (!QFileInfo::exists(QDir(translations).filePath(QStringLiteral("qtbase_de.qm")))) {
        GTEST_SKIP() << "the toolkit's German translation qtbase_de.qm is not installed";
    }
    // Uses the shipped language files rather than written ones.
    copyDataFiles();
    start();
    EXPECT_EQ(window().menuBar()->actions()[0]->text(), QStringLiteral("Game"));

    window().languageAction(1)->trigger();
    EXPECT_EQ(window().menuBar()->actions()[0]->text(), QStringLiteral("Spiel"));

    const BoxSeen seen = newGame(QMessageBox::No);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.caption, QStringLiteral("Neues Spiel"));
    QStringList buttons = seen.buttonTexts;
    // Sorted, since button order in a message box can vary by platform.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Ja"), QStringLiteral("Nein")}));

    // Back to English: the toolkit's buttons follow.
    window().languageAction(0)->trigger();
    const BoxSeen english = newGame(QMessageBox::No);
    QStringList englishButtons = english.buttonTexts;
    englishButtons.sort();
    EXPECT_EQ(englishButtons, (QStringList{QStringLiteral("No"), QStringLiteral("Yes")}));
}

} // namespace

