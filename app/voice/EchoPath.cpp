// SPDX-License-Identifier: GPL-3.0-or-later
#include "EchoPath.h"

#include <QStringList>

#include <cmath>

// Simulates an echo: played() stores scaled audio in timed chunks, and addTo() adds to each
// captured sample what was playing delayMs earlier. Audio must reach played() before the capture
// that should hold its echo. The gain is an amplitude ratio, so 20 dB gives 0.1.
EchoPath::EchoPath(int delayMs, double attenuationDb)
    : m_delayMs(delayMs), m_attenuationDb(attenuationDb), m_gain(std::pow(10.0, -attenuationDb / 20.0))
{}

void EchoPath::played(const int16_t* samples, size_t count, int rate, double startSeconds)
{
    if (count == 0 || rate <= 0)
        return;
    Chunk chunk{startSeconds, rate, std::vector<float>(count)};
    for (size_t i = 0; i < count; ++i)
        chunk.samples[i] = float(m_gain * samples[i] / 32768.0);
    m_chunks.push_back(std::move(chunk));
}

void EchoPath::addTo(float* samples, size_t count, int rate, double startSeconds)
{
    if (rate <= 0)
        return;
    const double delay = m_delayMs / 1000.0;
    for (size_t i = 0; i < count; ++i) {
        const double source = startSeconds + double(i) / rate - delay;
        for (const Chunk& chunk : m_chunks) {
            if (source < chunk.start || source >= chunk.end())
                continue;
            // Nearest sample: 0.3 ms into an 8000 Hz chunk is 2.4, so index 2.
            const auto at = size_t(std::floor((source - chunk.start) * chunk.rate + 0.5));
            // Rounding up within the chunk's last half sample gives an index one past the end.
            if (at < chunk.samples.size())
                samples[i] += chunk.samples[at];
        }
    }
    // Where the next slice's lookups begin; chunks ending earlier are no longer needed if capture
    // times only advance.
    const double heard = startSeconds + double(count) / rate - delay;
    while (!m_chunks.empty() && m_chunks.front().end() < heard)
        m_chunks.pop_front();
}

bool EchoPath::parse(const QString& text, int* delayMs, double* attenuationDb)
{
    const QStringList fields = text.split(u',');
    if (fields.size() != 2)
        return false;
    bool delayOk = false, dbOk = false;
    const int ms = fields[0].trimmed().toInt(&delayOk);
    const double db = fields[1].trimmed().toDouble(&dbOk);
    // The negated range test also rejects NaN, which fails both comparisons.
    if (!delayOk || !dbOk || ms < 0 || ms > 2000 || !(db >= 0 && db <= 100))
        return false;
    *delayMs = ms;
    *attenuationDb = db;
    return true;
}
