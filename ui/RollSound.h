// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <memory>

// The roll sound: a WAV file loaded once, when the sound is made, and played
// without waiting. Qt Multimedia plays it (RollSound.cpp); a Windows build
// whose Qt has no Qt Multimedia plays it through the system's own PlaySoundW
// (RollSoundWindows.cpp).
class RollSound
{
public:
    explicit RollSound(const QString& file);
    ~RollSound();
    RollSound(const RollSound&) = delete;
    RollSound& operator=(const RollSound&) = delete;

    // False once the file has turned out not to be a sound that can be played.
    bool loaded() const;
    // Starts the sound and returns at once; a sound still playing starts over.
    void play();

private:
    struct Player;
    std::unique_ptr<Player> m_player;
};
