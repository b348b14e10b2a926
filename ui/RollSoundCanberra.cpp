// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/RollSound.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>

#include <canberra.h>

namespace {

// The roll sound is a fraction of this; a larger file is not taken for it.
constexpr qint64 LargestSound = 16 * 1024 * 1024;

// The one sound this object plays, as libcanberra numbers it.
constexpr uint32_t RollId = 1;

// How the sample is named in the sound server's cache. The name carries a
// digest of the file, so a game started with another "dice.wav" never plays
// the sample that an earlier game left in the server.
QByteArray sampleName(const QByteArray& wave)
{
    return "tumblevale-roll-"
           + QCryptographicHash::hash(wave, QCryptographicHash::Sha256).toHex().left(16);
}

ca_context* openContext()
{
    ca_context* context = nullptr;
    if (ca_context_create(&context) != CA_SUCCESS) {
        return nullptr;
    }
    if (ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Tumblevale",
                                CA_PROP_APPLICATION_ID, "org.tumblevale.Tumblevale",
                                CA_PROP_APPLICATION_ICON_NAME, "org.tumblevale.Tumblevale",
                                nullptr)
            != CA_SUCCESS
        || ca_context_open(context) != CA_SUCCESS) {
        ca_context_destroy(context);
        return nullptr;
    }
    return context;
}

} // namespace

// libcanberra hands the sound to the desktop's sound server (PulseAudio, or
// PipeWire through its PulseAudio side) and keeps its connection on a thread
// of its own. The sample is decoded and uploaded into the server's sample
// cache once, when the sound is made; each play then only names the cached
// sample, and the server mixes it from memory. Nothing of the playback runs
// on the game's thread, so neither a busy machine nor the blocking pause
// after the computer's turn can starve it, and no stream has to be set up
// when the player rolls.
struct RollSound::Player
{
    ca_context* context = nullptr;
    QByteArray fileName;
    QByteArray name;

    ~Player()
    {
        if (context) {
            // A roll still sounding plays out in the server.
            ca_context_destroy(context);
        }
    }

    int play() const
    {
        // The file and the cache control let libcanberra upload the sample
        // again should the server have lost it (a restarted server).
        return ca_context_play(context, RollId, CA_PROP_EVENT_ID, name.constData(),
                               CA_PROP_MEDIA_FILENAME, fileName.constData(),
                               CA_PROP_CANBERRA_CACHE_CONTROL, "permanent", CA_PROP_MEDIA_ROLE,
                               "game", nullptr);
    }
};

RollSound::RollSound(const QString& file) : m_player(std::make_unique<Player>())
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray wave = in.read(LargestSound + 1);
    in.close();
    if (wave.isEmpty() || wave.size() > LargestSound) {
        return;
    }
    ca_context* context = openContext();
    if (!context) {
        // No sound output: the game stays silent.
        return;
    }
    m_player->fileName = QFile::encodeName(file);
    m_player->name = sampleName(wave);
    // The upload is finished here, before the main window is shown: with the
    // PulseAudio back end, ca_context_open returns once the connection is
    // ready and ca_context_cache once the server has acknowledged the
    // finished upload. So the first roll, however soon after the window
    // appears, names a sample the server already holds, exactly as every
    // later roll does; nothing is left to race with it. The price is paid
    // once, while the window is built (a few milliseconds, about 12 on a
    // busy machine), and never in a roll. Uploading on a thread of our own
    // instead would let the first roll come before the sample, and that roll
    // would then have to wait for the upload or stream the file itself.
    const int cached = ca_context_cache(context, CA_PROP_EVENT_ID, m_player->name.constData(),
                                        CA_PROP_MEDIA_FILENAME, m_player->fileName.constData(),
                                        CA_PROP_MEDIA_ROLE, "game", nullptr);
    // An output without a sample cache reads the file on each play; any other
    // failure means the file is no sound that can be played.
    if (cached != CA_SUCCESS && cached != CA_ERROR_NOTSUPPORTED) {
        ca_context_destroy(context);
        return;
    }
    m_player->context = context;
}

RollSound::~RollSound() = default;

bool RollSound::loaded() const
{
    return m_player->context != nullptr;
}

void RollSound::play()
{
    if (!loaded()) {
        return;
    }
    const int played = m_player->play();
    if (played == CA_ERROR_DISCONNECTED || played == CA_ERROR_STATE) {
        // The sound server went away (a desktop's sound server restarted):
        // one new connection, and the sample is uploaded again on this play.
        ca_context_destroy(m_player->context);
        m_player->context = openContext();
        if (m_player->context) {
            m_player->play();
        }
    }
}
