// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The real game with a robot at the controls. main() hands over to the game's
// own StartUp, exactly as the shipped program does; the robot is armed from
// the QApplication constructor (Q_COREAPP_STARTUP_FUNCTION), so the game needs
// no hook of any kind. The robot plays one player against the computer through
// the widgets only: it presses PvcButton, confirms the name box with its
// default answer, then rolls twice and clicks the first free row of column 1
// until the end-of-game message box shows, accepts that box and closes the
// main window. The process then ends inside the game's Shutdown.
//
// Everything the robot sees and does goes to standard error, one line per
// step, and its last line before the window closes is "robot: finished ...".
// A run without that line did not play the game through, whatever the exit
// code. When the game stops answering (no step for the time allowed), or
// shows a window the robot does not expect (the game shows no error
// messages), the robot ends the process with exit code 3.
//
// Options, for the test only (the game itself sees none of them):
//   --no-entry        roll twice, then close the main window without an entry,
//                     so that no computer turn and no pause ever happens
//   --give-up=SECONDS the longest the game may go without a step (default 60)
//   --apply-options   before the first roll, open the options dialog through
//                     its menu item and press its Apply button, so that the
//                     game writes "settings.ini"
//   --pace=MS         wait at least MS milliseconds after each roll or entry
//                     before the next, as a person plays; every roll is
//                     logged as "roll N at T ms", T counted from the robot's
//                     start
//   --entries=N       close the main window once N entries are made (and the
//                     computer's answer to the last one is over)
//   --close-at-once   close the main window as soon as it shows
//   --new-games=N     N times, right after the first roll of the window in
//                     play (its roll sound still playing), choose New game
//                     and answer Yes
//   --close-in-pause  close the main window while the pause after the
//                     computer's first turn runs

#include "app/StartUp.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct RobotOptions
{
    bool noEntry = false;
    bool applyOptions = false;
    bool closeAtOnce = false;
    bool closeInPause = false;
    int giveUpSeconds = 60;
    int paceMilliseconds = 0;
    int entries = 0;
    int newGames = 0;
};

RobotOptions Options;

// The rows a player fills; 6 (bonus) and 14 (total) are worked out by the game.
constexpr int PlayerRows[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13};
constexpr int RowsToFill = 13;
constexpr int TickMilliseconds = 2;
// The menu items carry their item number as data: 1 is New game, 5 Options.
constexpr int NewGameItem = 1;
constexpr int OptionsItem = 5;

void say(const std::string& line)
{
    std::fprintf(stderr, "robot: %s\n", line.c_str());
    std::fflush(stderr);
}

[[noreturn]] void fail(const std::string& why)
{
    say("FAILED: " + why);
    // No clean shut-down: the game is stuck or showed something it must not.
    std::_Exit(3);
}

bool isFreeCell(const QTableWidgetItem* item)
{
    return item && item->text().isEmpty() && !item->data(Qt::BackgroundRole).isValid();
}

bool isUsedCell(const QTableWidgetItem* item)
{
    return item && !item->text().isEmpty() && item->data(Qt::BackgroundRole).isValid();
}

class Robot : public QObject
{
public:
    explicit Robot(QObject* parent) : QObject(parent)
    {
        m_sinceStep.start();
        m_clock.start();
        m_sinceClick.start();
        scheduleTick();
    }

private:
    enum class Stage { StartWindow, NameBox, Playing, Options, NewGame, Closing };

    // The next look is booked before this one acts: an action may open a
    // modal box whose own loop runs inside it, and the robot must keep
    // looking from inside that loop.
    void scheduleTick() { QTimer::singleShot(TickMilliseconds, this, [this] { tick(); }); }

    void stepDone(const std::string& what)
    {
        m_sinceStep.restart();
        say(what);
    }

    void tick()
    {
        if (m_stage == Stage::Closing) {
            return;
        }
        scheduleTick();
        if (m_sinceStep.elapsed() > Options.giveUpSeconds * 1000LL) {
            fail("no step for " + std::to_string(Options.giveUpSeconds) + " s, stage "
                 + std::to_string(static_cast<int>(m_stage)) + ", entries "
                 + std::to_string(m_entries));
        }
        if (QMessageBox* box = visibleMessageBox()) {
            if (m_stage == Stage::NewGame) {
                confirmNewGame(box);
            } else {
                answerMessageBox(box);
            }
            return;
        }
        // While a click of ours is still running (the name box runs inside
        // the press of PvcButton; the computer's turn, its pause and the end
        // of the game inside the click on a row), only the box that click
        // opened is answered; the windows beneath it are left alone.
        switch (m_stage) {
        case Stage::StartWindow:
            if (!m_acting) {
                pressPvcButton();
            }
            return;
        case Stage::NameBox:
            confirmNameBox();
            return;
        case Stage::Playing:
            if (!m_acting) {
                playStep();
            } else if (Options.closeInPause && m_entering && !m_closeRequested) {
                // A tick inside the click on a row comes from the pause after
                // the computer's turn: the computer's turn itself runs no loop.
                m_closeRequested = true;
                say("closing the main window during the pause");
                closeMainWindow();
            }
            return;
        case Stage::NewGame:
            return;
        case Stage::Options:
            applyOptions();
            return;
        case Stage::Closing:
            return;
        }
    }

    static QMessageBox* visibleMessageBox()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                return box;
            }
        }
        return nullptr;
    }

    static QWidget* visibleTopLevelWith(const char* childName)
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->findChild<QWidget*>(QLatin1String(childName))) {
                return widget;
            }
        }
        return nullptr;
    }

    void pressPvcButton()
    {
        QWidget* window = visibleTopLevelWith("PvcButton");
        if (!window) {
            return;
        }
        auto* button = window->findChild<QAbstractButton*>(QStringLiteral("PvcButton"));
        stepDone("start window shown, pressing PvcButton");
        m_stage = Stage::NameBox;
        // The name box is modal and runs inside this click.
        act([button] { button->click(); });
    }

    void confirmNameBox()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (!dialog || !dialog->isVisible() || qobject_cast<QMessageBox*>(dialog)) {
                continue;
            }
            auto* field = dialog->findChild<QLineEdit*>();
            if (!field) {
                fail("a dialog without an edit field: " + dialog->windowTitle().toStdString());
            }
            stepDone("name box shown with \"" + field->text().toStdString() + "\", confirming");
            m_stage = Stage::Playing;
            // Enter confirms the box, as a player would.
            QTest::keyClick(field, Qt::Key_Return);
            return;
        }
    }

    void playStep()
    {
        QWidget* window = visibleTopLevelWith("RollButton");
        // Once the game is over the window is only closed, from its own tick.
        if (!window || m_messageSeen) {
            return;
        }
        if (!m_window || (m_newWindowDue && m_window != window)) {
            m_newWindowDue = false;
            m_window = window;
            m_rollsInWindow = 0;
            stepDone("main window shown: \"" + window->windowTitle().toStdString() + "\"");
            // What the standard buttons of the game's boxes say, so that a run
            // in another language shows whether Qt's translations were found.
            say("standard buttons: \""
                + QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString() + "\", \""
                + QCoreApplication::translate("QPlatformTheme", "&No").toStdString() + "\"");
        } else if (m_window != window) {
            fail("a second main window appeared");
        }
        if (Options.closeAtOnce) {
            closeMainWindow();
            return;
        }
        if (Options.applyOptions && !m_optionsApplied) {
            openOptions(window);
            return;
        }
        if (m_sinceClick.elapsed() < Options.paceMilliseconds) {
            return;
        }
        if (Options.entries > 0 && m_entries >= Options.entries) {
            closeMainWindow();
            return;
        }
        if (m_newGamesDone < Options.newGames && m_rollsInWindow == 1) {
            chooseNewGame(window);
            return;
        }
        auto* roll = window->findChild<QPushButton*>(QStringLiteral("RollButton"));
        auto* list = window->findChild<QTableWidget*>(QStringLiteral("ScoreList"));
        if (!roll || !list) {
            fail("the main window lacks RollButton or ScoreList");
        }
        if (list->isEnabled()) {
            if (Options.noEntry) {
                stepDone("two rolls done, closing without an entry");
                closeMainWindow();
                return;
            }
            chooseFreeRow(list);
            return;
        }
        if (roll->isEnabled()) {
            ++m_rolls;
            ++m_rollsInWindow;
            const double at = static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
            act([roll] { roll->click(); });
            char time[32];
            std::snprintf(time, sizeof time, "%.1f", at);
            stepDone("roll " + std::to_string(m_rolls) + " at " + time + " ms");
        }
    }

    void chooseNewGame(QWidget* window)
    {
        for (QAction* action : window->findChildren<QAction*>()) {
            if (action->data().toInt() == NewGameItem && action->isEnabled()) {
                ++m_newGamesDone;
                stepDone("choosing New game (" + std::to_string(m_newGamesDone) + ")");
                m_stage = Stage::NewGame;
                // The question is modal and runs inside this trigger.
                act([action] { action->trigger(); });
                m_stage = Stage::Playing;
                return;
            }
        }
        fail("the main window has no enabled New game menu item");
    }

    void confirmNewGame(QMessageBox* box)
    {
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        if (!yes) {
            fail("the New game question has no Yes button");
        }
        stepDone("New game question shown, answering Yes");
        m_newWindowDue = true;
        yes->click();
    }

    void openOptions(QWidget* window)
    {
        for (QAction* action : window->findChildren<QAction*>()) {
            if (action->data().toInt() == OptionsItem && action->isEnabled()) {
                stepDone("opening the options dialog");
                m_stage = Stage::Options;
                // The dialog is modal and runs inside this trigger.
                act([action] { action->trigger(); });
                return;
            }
        }
        fail("the main window has no enabled Options menu item");
    }

    void applyOptions()
    {
        QWidget* dialog = visibleTopLevelWith("ApplyButton");
        if (!dialog) {
            return;
        }
        auto* apply = dialog->findChild<QAbstractButton*>(QStringLiteral("ApplyButton"));
        stepDone("options dialog shown, pressing ApplyButton");
        m_optionsApplied = true;
        m_stage = Stage::Playing;
        apply->click();
    }

    void chooseFreeRow(QTableWidget* list)
    {
        for (int row : PlayerRows) {
            if (!isFreeCell(list->item(row, 1))) {
                continue;
            }
            const QRect cell = list->visualRect(list->model()->index(row, 1));
            ++m_entries;
            stepDone("entering row " + std::to_string(row) + " (entry " + std::to_string(m_entries)
                     + ")");
            QPointer<QWidget> viewport = list->viewport();
            // The computer's whole turn, its pause and the end of the game run
            // inside this click.
            m_entering = true;
            act([viewport, cell] {
                if (viewport) {
                    QTest::mouseClick(viewport, Qt::LeftButton, {}, cell.center());
                }
            });
            m_entering = false;
            return;
        }
        fail("the score list is enabled but column 1 has no free row");
    }

    void answerMessageBox(QMessageBox* box)
    {
        const std::string text = box->text().toStdString();
        if (m_stage != Stage::Playing || m_entries != RowsToFill || m_messageSeen) {
            fail("unexpected message box after " + std::to_string(m_entries) + " entries: \""
                 + text + "\"");
        }
        m_messageSeen = true;
        checkSheetIsFull();
        stepDone("end-of-game message: \"" + text + "\", accepting");
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        if (!ok) {
            fail("the end-of-game message box has no OK button");
        }
        ok->click();
        // The box's loop ends once this tick returns; the window is closed
        // from a fresh tick outside the game's step.
        QTimer::singleShot(0, this, [this] { closeMainWindow(); });
    }

    void checkSheetIsFull()
    {
        auto* list = m_window ? m_window->findChild<QTableWidget*>(QStringLiteral("ScoreList"))
                              : nullptr;
        if (!list) {
            fail("the end-of-game message came without a main window");
        }
        for (int column = 1; column <= 2; ++column) {
            for (int row : PlayerRows) {
                if (!isUsedCell(list->item(row, column))) {
                    fail("the game ended with row " + std::to_string(row) + " of column "
                         + std::to_string(column) + " not filled");
                }
            }
        }
    }

    void closeMainWindow()
    {
        if (!m_window) {
            fail("no main window to close");
        }
        say("finished: " + std::to_string(m_entries) + " entries, "
            + std::to_string(m_rolls) + " rolls" + (m_messageSeen ? ", game over shown" : ""));
        m_stage = Stage::Closing;
        m_window->close();
    }

    // Runs one action of the robot's; ticks that come while it runs (from a
    // modal loop inside it) know it is still going.
    template <typename Action> void act(Action action)
    {
        m_acting = true;
        action();
        m_acting = false;
        m_sinceClick.restart();
    }

    Stage m_stage = Stage::StartWindow;
    QPointer<QWidget> m_window;
    QElapsedTimer m_sinceStep;
    QElapsedTimer m_clock;
    QElapsedTimer m_sinceClick;
    int m_entries = 0;
    int m_rolls = 0;
    int m_rollsInWindow = 0;
    int m_newGamesDone = 0;
    bool m_acting = false;
    bool m_entering = false;
    bool m_closeRequested = false;
    bool m_newWindowDue = false;
    bool m_messageSeen = false;
    bool m_optionsApplied = false;
};

// Runs inside the QApplication constructor, before the application is
// complete; the robot itself is made once the game's first loop runs.
void armRobot()
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { new Robot(QCoreApplication::instance()); },
        Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(armRobot)

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-entry") == 0) {
            Options.noEntry = true;
        } else if (std::strcmp(argv[i], "--apply-options") == 0) {
            Options.applyOptions = true;
        } else if (std::strcmp(argv[i], "--close-at-once") == 0) {
            Options.closeAtOnce = true;
        } else if (std::strcmp(argv[i], "--close-in-pause") == 0) {
            Options.closeInPause = true;
        } else if (std::strncmp(argv[i], "--pace=", 7) == 0) {
            Options.paceMilliseconds = std::atoi(argv[i] + 7);
        } else if (std::strncmp(argv[i], "--entries=", 10) == 0) {
            Options.entries = std::atoi(argv[i] + 10);
        } else if (std::strncmp(argv[i], "--new-games=", 12) == 0) {
            Options.newGames = std::atoi(argv[i] + 12);
        } else if (std::strncmp(argv[i], "--give-up=", 10) == 0) {
            Options.giveUpSeconds = std::atoi(argv[i] + 10);
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    StartUp();
}
