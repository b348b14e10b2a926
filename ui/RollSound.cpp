// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/RollSound.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

struct RollSound::Player
{
    QSoundEffect effect;
};

RollSound::RollSound(const QString& file) : m_player(std::make_unique<Player>())
{
    m_player->effect.setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
}

RollSound::~RollSound() = default;

bool RollSound::loaded() const
{
    // Any status but Error counts as loaded, so a sound that is still loading already reports
    // true.
    return m_player->effect.status() != QSoundEffect::Error;
}

void RollSound::play()
{
    m_player->effect.play();
}
