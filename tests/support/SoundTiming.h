// SPDX-License-Identifier: GPL-3.0-or-later
// Timing sound through whole programs: when each sample of a growing 8 kHz recording arrived on
// the wall clock, and where speech starts in it, so what was said and what was heard can be put
// on one time line.
#pragma once

#include <SpeechMatch.h>

#include <QFileInfo>
#include <QString>

#include <cmath>
#include <utility>
#include <vector>

namespace SoundTiming {

// Wall times (ms) at which a recording first held each count of samples.
class Arrivals {
public:
    void note(double nowMs, qint64 count)
    {
        if (m_points.empty() || count > m_points.back().second)
            m_points.emplace_back(nowMs, count);
    }
    qint64 samples() const { return m_points.empty() ? 0 : m_points.back().second; }
    // When sample n arrived (interpolated back from the first note that held it), -1 when not yet.
    double timeOf(long n) const
    {
        for (const auto& [ms, count] : m_points)
            if (count > n)
                return ms - double(count - n) / 8.0;
        return -1;
    }

private:
    std::vector<std::pair<double, qint64>> m_points;
};

// A 16-bit WAV file a copy writes as it plays, polled for its size.
class WavGrowth : public Arrivals {
public:
    explicit WavGrowth(QString path) : m_path(std::move(path)) {}
    void sample(double nowMs) { note(nowMs, std::max<qint64>(0, (QFileInfo(m_path).size() - 44) / 2)); }

private:
    QString m_path;
};

// Onsets (sample indexes) of loud 20 ms frames after at least 0.5 s of quiet.
inline std::vector<long> onsets(const std::vector<uint8_t>& v)
{
    std::vector<long> found;
    int quiet = 25;
    for (size_t at = 0; at + 160 <= v.size(); at += 160) {
        double sum = 0;
        for (size_t i = at; i < at + 160; ++i)
            sum += std::abs(double(v[i]) - 128.0);
        const bool loud = sum / 160 >= SpeechMatch::Loud;
        if (loud && quiet >= 25) {
            size_t i = at;
            while (i < at + 160 && std::abs(double(v[i]) - 128.0) < SpeechMatch::Loud)
                ++i;
            found.push_back(long(i));
        }
        quiet = loud ? 0 : quiet + 1;
    }
    return found;
}

} // namespace SoundTiming
