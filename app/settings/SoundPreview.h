// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class SoundPlayer;

// What the Settings dialog's "Sound" button plays through: the program's sound player, or a
// stand-in that records what it was asked to play.
class SoundPreview {
public:
    virtual ~SoundPreview() = default;
    // Plays file to its end, processing events meanwhile (a relative name is taken against the
    // working directory). Empty when it played, else a few words on why nothing played.
    virtual QString playAndWait(const QString& file) = 0;
    // Ends a sound playing now; its playAndWait returns.
    virtual void stop() = 0;
};

// Plays through the program's sound player.
class PlayerSoundPreview : public SoundPreview {
public:
    explicit PlayerSoundPreview(SoundPlayer& player) : m_player(player) {}
    QString playAndWait(const QString& file) override;
    void stop() override;

private:
    SoundPlayer& m_player;
};
