// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// One sound file decoded to interleaved float samples: whatever libsndfile reads (WAV in any of
// its flavours, GSM 6.10 WAV, AIFF, ...). Files or Qt resources.
struct DecodedSound {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved, -1..1

    bool isValid() const { return sampleRate > 0 && channels > 0 && !samples.empty(); }
    qint64 frames() const { return channels ? qint64(samples.size()) / channels : 0; }
    qint64 durationMs() const { return sampleRate ? frames() * 1000 / sampleRate : 0; }
};

namespace SoundFile {

// Decoding stops at this many frames whatever the header claims (about 20 minutes at 48 kHz),
// so a damaged or hostile file cannot exhaust memory.
inline constexpr qint64 MaxFrames = qint64(48000) * 60 * 20;

DecodedSound decode(const QString& path, QString* error = nullptr);
DecodedSound decodeBytes(const QByteArray& bytes, QString* error = nullptr);

} // namespace SoundFile
