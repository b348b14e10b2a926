// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "game/GameHost.h"

#include <QPointer>
#include <QString>

#include <memory>

class RollSound;
class QWidget;

// The world outside the rules as the game window provides it: the roll sound
// from "dice.wav", the pause after the computer's turn, and the end-of-game
// message box. One host belongs to one main window; building it loads the
// sound, so every new game loads it afresh.
class QtGameHost : public GameHost
{
public:
    explicit QtGameHost(const QString& soundFile = QStringLiteral("dice.wav"));
    ~QtGameHost() override;

    // The window the message box is shown over.
    void setWindow(QWidget* window) { m_window = window; }

    // Plays nothing when the sound could not be loaded.
    void playRollSound() override;
    // Waits without using the processor. The window keeps repainting, so the
    // computer's dice and hand name show, but mouse and keyboard input waits
    // in the queue until the pause is over.
    void pause(int milliseconds) override;
    // A modal box with an empty caption, the message as plain text and OK.
    void announce(const std::string& message) override;

    bool soundLoaded() const;

private:
    std::unique_ptr<RollSound> m_sound;
    QPointer<QWidget> m_window;
};
