// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <DecodedSound.h>

#include <QByteArray>
#include <QString>

// Sound files decoded to the form the program uses, mono at 8000 Hz, from whatever libsndfile
// reads (WAV in any of its flavours, GSM 6.10 WAV, AIFF, FLAC, ...). Files or Qt resources.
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
