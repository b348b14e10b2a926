// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/RollSound.h"

#include <QByteArray>
#include <QFile>

#include <windows.h>
#include <mmsystem.h>

namespace {

// The roll sound is a fraction of this; a larger file is not taken for it.
constexpr qint64 LargestSound = 16 * 1024 * 1024;

// A RIFF file of type WAVE with at least one chunk after its header; the
// system checks the rest when it plays the sound.
bool looksLikeWave(const QByteArray& data)
{
    return data.size() > 20 && data.startsWith("RIFF") && data.mid(8, 4) == "WAVE";
}

} // namespace

struct RollSound::Player
{
    QByteArray wave;

    ~Player()
    {
        if (!wave.isEmpty()) {
            // The system plays from the memory it was given; the sound stops
            // before that memory goes.
            PlaySoundW(nullptr, nullptr, 0);
        }
    }
};

RollSound::RollSound(const QString& file) : m_player(std::make_unique<Player>())
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return;
    }
    QByteArray data = in.read(LargestSound + 1);
    if (data.size() <= LargestSound && looksLikeWave(data)) {
        m_player->wave = std::move(data);
    }
}

RollSound::~RollSound() = default;

bool RollSound::loaded() const
{
    return !m_player->wave.isEmpty();
}

void RollSound::play()
{
    if (loaded()) {
        PlaySoundW(reinterpret_cast<LPCWSTR>(m_player->wave.constData()), nullptr,
                   SND_MEMORY | SND_ASYNC | SND_NODEFAULT);
    }
}
