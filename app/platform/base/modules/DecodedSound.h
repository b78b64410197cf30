// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <vector>

// One sound decoded to floating-point samples: what the sound-file reader makes and the sound
// device module plays.
struct DecodedSound {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved (mono as decoded), -1..1

    bool isValid() const { return sampleRate > 0 && channels > 0 && !samples.empty(); }
    qint64 frames() const { return channels ? qint64(samples.size()) / channels : 0; }
    qint64 durationMs() const { return sampleRate ? frames() * 1000 / sampleRate : 0; }
};
