// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

// What the turn sequence needs from the world outside the rules. The game
// passes the real sound, pause and message box; tests pass fakes, so a whole
// game runs headless.
class GameHost
{
public:
    virtual ~GameHost() = default;
    // Starts the roll sound without waiting for it.
    virtual void playRollSound() = 0;
    // Waits the given time after the computer's turn; no input is handled
    // meanwhile, but what the computer rolled stays visible.
    virtual void pause(int milliseconds) = 0;
    // Shows the end-of-game message and returns once it is dismissed.
    virtual void announce(const std::string& message) = 0;
};
