// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/SpokenTexts.h"

#include <QFont>
#include <QMainWindow>

#include <array>
#include <memory>
#include <string>
#include <vector>

class GameHost;
class LanguageReader;
class OnlineConnection;
class OnlineSession;
struct OnlineRequest;
class PreferenceFile;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class RandomSource;
class ScoreListView;
class TextSource;
class TurnSequence;
struct ProgramState;

// The window the game is played in. It owns one TurnSequence and only shows
// it: every change of the model is copied into the widgets at once, and every
// press or click is reported to the model. The widgets carry the names the rest
// of the game knows them by (ScoreList, RollButton, HoldAllButton,
// PlayerLabel, DieButton1 to DieButton5, HandLabel).
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // The window's size, menu bar included; the controls sit below the menu
    // bar at their own coordinates.
    static constexpr int ClientWidth = 600;
    static constexpr int ClientHeight = 295;

    // Builds the window from the players, mode and language file in state.
    // The host has loaded the roll sound already. The menus read and write
    // through store, which must outlive the window.
    MainWindow(ProgramState& state, PreferenceFile& store, RandomSource& random, TextSource& texts,
               GameHost& host, QWidget* parent = nullptr);
    ~MainWindow() override;

    TurnSequence& game() { return *m_game; }
    ScoreListView* scoreList() const { return m_scoreList; }
    QPushButton* rollButton() const { return m_rollButton; }
    QPushButton* holdAllButton() const { return m_holdAllButton; }
    QPushButton* dieButton(int die) const { return m_dieButtons[die - 1]; }
    QLabel* playerLabel() const { return m_playerLabel; }
    QLabel* handLabel() const { return m_handLabel; }
    const QFont& diceFont() const { return m_diceFont; }

    // The menu items by their role. Each carries its item number as data:
    // 1 New game, 2 Exit, 3 Rules, 4 About, 5 Options, 7 Play online, 10 to
    // 12 the languages.
    QAction* newGameAction() const { return m_newGameAction; }
    QAction* onlineAction() const { return m_onlineAction; }
    QAction* exitAction() const { return m_exitAction; }
    QAction* optionsAction() const { return m_optionsAction; }
    QAction* rulesAction() const { return m_rulesAction; }
    QAction* aboutAction() const { return m_aboutAction; }
    QAction* languageAction(int entry) const { return m_languageActions[entry]; }
    QMenu* gameMenu() const { return m_gameMenu; }
    QMenu* toolsMenu() const { return m_toolsMenu; }
    QMenu* helpMenu() const { return m_helpMenu; }
    QMenu* languageMenu() const { return m_languageMenu; }

    // Copies the model into the widgets, touching only what differs: the
    // local game's, or the online room's while one is played.
    void showModel();

    // Plays an online room in this window with the same sheet, dice and
    // buttons as the local game, which waits meanwhile: the room a link
    // names, or a new room on a server. The seat is kept in "settings.ini",
    // and a link to the room kept there takes that seat back. A request that
    // cannot even be tried (a bad name, link or address) shows why and
    // returns false; every later failure shows in the window or in a message.
    bool playOnline(const OnlineRequest& request);
    // Leaves the room: the window shows its local game again. The seat stays
    // in the settings for a later return.
    void leaveOnline();
    // The room in play and its connection; null while the game is local.
    const OnlineSession* onlineSession() const;
    OnlineConnection* onlineConnection() const;
    // One text frame of the server, as the room's connection delivers it.
    void onlineMessageReceived(const std::string& text);
    // The room's link while seats are free, who is away, and what the room
    // waits for.
    QLabel* onlineLabel() const { return m_onlineLabel; }

    // Carries out the menu item with the given number, as choosing it in the
    // menu bar does; any other number is ignored, and so is every item while
    // a game step is still running.
    void menuItemChosen(int item);

signals:
    // The window was closed (close box or Exit); the game in it is over and
    // the game session's loop ends.
    void closed();
    // New game was confirmed: the session replaces this window by a fresh one
    // with the same players. Nothing of this window is touched afterwards.
    void newGameChosen();
    // A message about the online game was shown in a box of its own.
    void onlineMessageShown(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenuBar(const LanguageReader& texts);
    QAction* addMenuItem(QMenu* menu, const QString& text, int item);
    // The menu items, one function each.
    void confirmNewGame();
    void exitGame();
    void showOptions();
    void openRules();
    void showAbout();
    void switchLanguage(int entry);
    void buildScoreList(QWidget* parent, const LanguageReader& texts);
    // Chooses the font of the list, the two buttons and the player label for
    // the texts they show now, and shows the texts in it.
    void fitWindowFont();
    void fitScoreListRows();
    // The controls a screen reader hears about, for the spoken texts.
    SpokenTexts::Controls spokenControls() const;
    // Runs one game step on behalf of the user. A close that arrives while the
    // step waits (the computer's pause, the announcement) is carried out once
    // the step is over, so no step is cut off halfway.
    template <typename Step> void runStep(Step step);

    struct OnlineRoom;
    void askForOnlineRoom();
    void onlineLost(bool wasOpen);
    void showRoom();
    // Gives the list one column per name after the row labels.
    void showScoreColumns(const std::vector<std::string>& names);
    void showOnlineMessage(const QString& text);
    // Sends a move of the player's; an empty message is not sent, and the
    // controls show the room again.
    void sendMove(const std::string& message);

    ProgramState& m_state;
    PreferenceFile& m_store;
    TextSource& m_texts;
    // The roll sound of an online room's rolls.
    GameHost& m_host;
    // What a screen reader speaks beside the visible texts.
    SpokenTexts m_spoken;
    std::unique_ptr<TurnSequence> m_game;
    QFont m_diceFont;
    // The whole texts of the two buttons, which may show them cut.
    QString m_rollText;
    QString m_holdText;
    ScoreListView* m_scoreList = nullptr;
    QPushButton* m_rollButton = nullptr;
    QPushButton* m_holdAllButton = nullptr;
    QLabel* m_playerLabel = nullptr;
    std::array<QPushButton*, 5> m_dieButtons{};
    QLabel* m_handLabel = nullptr;
    QMenu* m_gameMenu = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QMenu* m_languageMenu = nullptr;
    QAction* m_newGameAction = nullptr;
    QAction* m_onlineAction = nullptr;
    QAction* m_exitAction = nullptr;
    QAction* m_optionsAction = nullptr;
    QAction* m_rulesAction = nullptr;
    QAction* m_aboutAction = nullptr;
    std::array<QAction*, 3> m_languageActions{};
    bool m_busy = false;
    bool m_closePending = false;
    std::unique_ptr<OnlineRoom> m_online;
    QLabel* m_onlineLabel = nullptr;
    // What the room's status line says beside the seats: a refusal, or the
    // state of the connection.
    QString m_onlineStatus;
};
