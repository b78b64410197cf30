// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// A simulated loudspeaker-to-microphone path for the file back-ends: what is played comes back
// into the capture delayMs later, attenuationDb weaker. Times are seconds on one clock that the
// output and the capture share; each side gives its own sample rate, so the path works at
// whatever rate the back-end runs (a sample is taken from the nearest played one).
class EchoPath {
public:
    EchoPath(int delayMs, double attenuationDb);

    int delayMs() const { return m_delayMs; }
    double attenuationDb() const { return m_attenuationDb; }

    // count samples handed to the output at rate, the first playing at startSeconds.
    void played(const int16_t* samples, size_t count, int rate, double startSeconds);
    // Adds the echo to count captured samples (full scale 1.0), the first taken at startSeconds.
    // Played audio older than these samples' echo is then forgotten.
    void addTo(float* samples, size_t count, int rate, double startSeconds);

    // Parses "MS,DB" (a delay of 0-2000 ms, an attenuation of 0-100 dB); false when malformed.
    static bool parse(const QString& text, int* delayMs, double* attenuationDb);

private:
    struct Chunk {
        double start;
        int rate;
        std::vector<float> samples;
        double end() const { return start + double(samples.size()) / rate; }
    };
    int m_delayMs;
    double m_attenuationDb;
    double m_gain;
    std::deque<Chunk> m_chunks;
};
