// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundPreview.h"

#include "SoundPlayer.h"

// Passes previews on to the program's player and fetches the reason only when playing failed.
QString PlayerSoundPreview::playAndWait(const QString& file)
{
    if (m_player.play(file, SoundPlayer::Mode::Sync))
        return {};
    return m_player.lastError();
}

void PlayerSoundPreview::stop()
{
    m_player.stop();
}
