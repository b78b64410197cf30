// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// One sound file decoded to the form the program uses, mono at 8000 Hz, from whatever libsndfile
// reads (WAV in any of its flavours, GSM 6.10 WAV, AIFF, FLAC, ...). Files or Qt resources.
struct DecodedSound {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved (mono as decoded), -1..1

    bool isValid() const { return sampleRate > 0 && channels > 0 && !samples.empty(); }
    qint64 frames() const { return channels ? qint64(samples.size()) / channels : 0; }
    qint64 durationMs() const { return sampleRate ? frames() * 1000 / sampleRate : 0; }
};

namespace SoundFile {

inline constexpr int Rate = 8000;
// Channels are mixed down and the rate converted block by block while reading, and decoding
// stops once this many bytes of samples are held (about 4 minutes 20 s), whatever the file's
// header claims: no damaged or hostile file can cost more memory than that.
inline constexpr qint64 MaxBytes = qint64(8) << 20;
inline constexpr qint64 MaxSamples = MaxBytes / qint64(sizeof(float));

DecodedSound decode(const QString& path, QString* error = nullptr);
DecodedSound decodeBytes(const QByteArray& bytes, QString* error = nullptr);

} // namespace SoundFile
