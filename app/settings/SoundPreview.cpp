// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundPreview.h"

#include "SoundPlayer.h"

QString PlayerSoundPreview::playAndWait(const QString& file)
{
    SoundPlayer& player = SoundPlayer::instance();
    if (player.play(file, SoundPlayer::Mode::Sync))
        return {};
    return player.lastError();
}

void PlayerSoundPreview::stop()
{
    SoundPlayer::instance().stop();
}
