// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/GameSession.h"

#include "game/ProgramState.h"
#include "ui/MainWindow.h"
#include "ui/QtGameHost.h"

#include <memory>

// One game: its window and the sound, pause and message box it plays with.
// The window goes before the host, since its game refers to the host.
class GameSession::Game : public QObject
{
public:
    Game(ProgramState& state, PreferenceFile& store, RandomSource& random, TextSource& texts,
         QObject* parent)
        : QObject(parent),
          // The roll sound is loaded first, anew for every game.
          m_host(std::make_unique<QtGameHost>()),
          m_window(std::make_unique<MainWindow>(state, store, random, texts, *m_host))
    {
        m_host->setWindow(m_window.get());
    }

    MainWindow* window() const { return m_window.get(); }

private:
    std::unique_ptr<QtGameHost> m_host;
    std::unique_ptr<MainWindow> m_window;
};

GameSession::GameSession(ProgramState& state, PreferenceFile& store, RandomSource& random,
                         QObject* parent)
    : QObject(parent), m_state(state), m_store(store), m_random(random),
      m_texts(store, state.languageFile)
{
}

GameSession::~GameSession() = default;

MainWindow* GameSession::window() const
{
    return m_game ? m_game->window() : nullptr;
}

void GameSession::run()
{
    start();
    if (!m_ended && window()->isVisible()) {
        m_loop.exec();
    }
}

void GameSession::start()
{
    if (!m_game) {
        startGame();
    }
}

void GameSession::startGame()
{
    m_game = new Game(m_state, m_store, m_random, m_texts, this);
    MainWindow* window = m_game->window();
    connect(window, &MainWindow::closed, this, &GameSession::end);
    connect(window, &MainWindow::newGameChosen, this, &GameSession::startNewGame);
    window->show();
}

void GameSession::startNewGame()
{
    // The old window leaves the screen now. It is deleted once the menu choice
    // that asked for the new game has returned to the loop, since that choice
    // is still running inside it.
    Game* old = m_game;
    disconnect(old->window(), nullptr, this, nullptr);
    old->window()->hide();
    old->deleteLater();

    // Nobody has filled a cell of the new sheet.
    m_state.entryCount.fill(0);
    startGame();
}

void GameSession::end()
{
    m_ended = true;
    m_loop.quit();
}

void RunMainWindow(ProgramState& state, PreferenceFile& store, RandomSource& random)
{
    GameSession session(state, store, random);
    session.run();
}
