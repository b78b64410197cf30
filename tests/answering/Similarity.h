// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <FileBackend.h>
#include <SpeechMatch.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

// The best normalised correlation of b against a over lags 0 to maxLag (b may lag a).
inline double similarity(const std::vector<double>& a, const std::vector<double>& b, int maxLag)
{
    return SpeechMatch::lagged(a, b, maxLag);
}

// Any sound file as 8 kHz mono samples around 0 (empty when it cannot be read).
inline std::vector<double> soundOf(const QString& path)
{
    std::vector<uint8_t> samples;
    if (!FileBackend::readSoundFile(path, samples, nullptr))
        return {};
    std::vector<double> out(samples.size());
    std::transform(samples.begin(), samples.end(), out.begin(), [](uint8_t s) { return double(s) - 128.0; });
    return out;
}

inline QString fixture(const char* name)
{
    return QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/") + QLatin1String(name);
}
