// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <memory>

// The roll sound: a WAV file loaded once, when the sound is made, and played
// without waiting, by the platform's own player of event sounds: libcanberra
// on Linux (RollSoundCanberra.cpp), PlaySoundW on Windows
// (RollSoundWindows.cpp). Playing never waits for the sound, and destroying
// the object never waits for it to end.
class RollSound
{
public:
    explicit RollSound(const QString& file);
    ~RollSound();
    RollSound(const RollSound&) = delete;
    RollSound& operator=(const RollSound&) = delete;

    // False once the file has turned out not to be a sound that can be played.
    bool loaded() const;
    // Starts the sound and returns at once. On Linux a roll still sounding
    // plays on under the new one; on Windows it stops for the new one.
    void play();

private:
    struct Player;
    std::unique_ptr<Player> m_player;
};
