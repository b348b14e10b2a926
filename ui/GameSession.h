// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "game/LanguageTexts.h"

#include <QEventLoop>
#include <QObject>
#include <QPointer>

class MainWindow;
class PreferenceFile;
class RandomSource;
struct ProgramState;

// The main window's time on screen: the first game and every new game after
// it, all in one event loop. A new game replaces the window in play by a fresh
// one built from the same players, mode, language and settings; the old window
// goes once the menu choice that replaced it is over. Closing the window in
// play, or choosing Exit in it, ends the session.
class GameSession : public QObject
{
    Q_OBJECT
public:
    // state, store and random must outlive the session.
    GameSession(ProgramState& state, PreferenceFile& store, RandomSource& random,
                QObject* parent = nullptr);
    ~GameSession() override;

    // Builds the first window with the real sound, pause and message box,
    // shows it and runs the loop until the window in play is closed.
    void run();

    // Builds and shows the first window without running the loop, for a
    // caller that runs the events itself.
    void start();

    // The window of the game in play; null before run.
    MainWindow* window() const;

private:
    class Game;

    void startGame();
    void startNewGame();
    void end();

    ProgramState& m_state;
    PreferenceFile& m_store;
    RandomSource& m_random;
    // Follows the language file by name, so every game reads the language in
    // force when a text is needed.
    LanguageTexts m_texts;
    QPointer<Game> m_game;
    QEventLoop m_loop;
    bool m_ended = false;
};

// Runs the main window for the players in state until it is closed or Exit is
// chosen; new games are played inside this one call.
void RunMainWindow(ProgramState& state, PreferenceFile& store, RandomSource& random);
