// SPDX-License-Identifier: GPL-3.0-or-later
// A conversation heard through a loudspeaker, for measuring a VoiceProcessor: the far speech
// plays alone, then the near speech is spoken alone, then both at once. What is played reaches
// the microphone through a simulated room (device and air delay, attenuation, a few reflections,
// the speaker's low-pass) and is added to the near speech. Each 10 ms the played frame is handed
// to farEnd as it goes to the device and the captured frame to nearEnd, as the engine does.
#pragma once

#include "SpeechMatch.h"

#include "RateConverter.h"
#include "Sndfile.h"
#include "VoiceProcessor.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

namespace EchoScene {

constexpr int Rate = 48000;
constexpr size_t Frame = 480;

// A sound file as 48 kHz mono float (empty when it cannot be read).
inline std::vector<float> load48k(const QString& path)
{
    SF_INFO info{};
    SNDFILE* file = Sndfile().sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return {};
    const int channels = std::max(1, info.channels);
    std::vector<float> frames(size_t(4096) * size_t(channels)), mono;
    for (sf_count_t got; (got = Sndfile().sf_readf_float(file, frames.data(), 4096)) > 0;)
        for (sf_count_t i = 0; i < got; ++i)
            mono.push_back(frames[size_t(i) * size_t(channels)]);
    Sndfile().sf_close(file);
    return RateConverter::convert(mono, info.samplerate, Rate);
}

struct Room {
    int delayMs = 60;         // device output + air + device input
    double attenuationDb = 6; // of the direct sound
    bool reflections = true;  // a few echoes of the room and the speaker's low-pass
};

// What the microphone picks up of what was played.
inline std::vector<float> speakerToMic(const std::vector<float>& played, const Room& room)
{
    const double gain = std::pow(10.0, -room.attenuationDb / 20.0);
    struct Tap {
        double ms, gain;
    };
    std::vector<Tap> taps{{0, 1.0}};
    if (room.reflections)
        taps.insert(taps.end(), {{2.9, 0.45}, {7.3, -0.3}, {13.1, 0.2}, {23.7, -0.12}, {41.0, 0.07}});
    std::vector<float> mic(played.size(), 0.0f);
    double low = 0;
    std::vector<float> speaker(played.size());
    for (size_t i = 0; i < played.size(); ++i) {
        low = room.reflections ? 0.6 * double(played[i]) + 0.4 * low : double(played[i]);
        speaker[i] = float(low);
    }
    for (const Tap& t : taps) {
        const size_t lag = size_t(std::lround((room.delayMs + t.ms) * Rate / 1000.0));
        for (size_t i = lag; i < mic.size(); ++i)
            mic[i] += float(gain * t.gain * double(speaker[i - lag]));
    }
    return mic;
}

inline int16_t toSample(float v)
{
    return int16_t(std::clamp(std::lround(double(v) * 32767.0), -32768L, 32767L));
}

// Where each part of the scene lies, in samples.
struct Layout {
    size_t farAlone = 0, farAloneEnd = 0;   // far speech only
    size_t nearAlone = 0, nearAloneEnd = 0; // near speech only
    size_t both = 0, bothEnd = 0;           // double talk
    size_t length = 0;
};

struct Scene {
    std::vector<float> far, near; // the two voices, 48 kHz
    std::vector<float> played;    // what the loudspeaker plays
    std::vector<float> spoken;    // the near speech alone, as the microphone has it
    std::vector<float> echo;      // the room's copy of played, as the microphone has it
    Layout at;
};

inline Scene make(const std::vector<float>& far, const std::vector<float>& near, const Room& room)
{
    Scene s;
    s.far = far;
    s.near = near;
    const size_t gap = Rate / 2;
    s.at.farAlone = Rate / 2;
    s.at.farAloneEnd = s.at.farAlone + far.size();
    s.at.nearAlone = s.at.farAloneEnd + gap;
    s.at.nearAloneEnd = s.at.nearAlone + near.size();
    s.at.both = s.at.nearAloneEnd + gap;
    s.at.bothEnd = s.at.both + std::max(far.size(), near.size());
    s.at.length = (s.at.bothEnd + gap) / Frame * Frame + Frame;
    s.played.assign(s.at.length, 0.0f);
    s.spoken.assign(s.at.length, 0.0f);
    std::copy(far.begin(), far.end(), s.played.begin() + long(s.at.farAlone));
    std::copy(far.begin(), far.end(), s.played.begin() + long(s.at.both));
    std::copy(near.begin(), near.end(), s.spoken.begin() + long(s.at.nearAlone));
    std::copy(near.begin(), near.end(), s.spoken.begin() + long(s.at.both));
    s.echo = speakerToMic(s.played, room);
    return s;
}

struct Run {
    std::vector<int16_t> out; // the processed capture
    double cpuSeconds = 0;    // thread CPU spent in the processor
};

inline double threadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs the scene through a processor, frame by frame: the played frame first, then the captured.
// A little room noise is added to the capture, as a real microphone has.
inline Run run(const Scene& s, VoiceProcessor& processor)
{
    Run r;
    r.out.resize(s.at.length);
    std::vector<int16_t> played(Frame);
    uint32_t seed = 12345;
    for (size_t at = 0; at + Frame <= s.at.length; at += Frame) {
        for (size_t i = 0; i < Frame; ++i) {
            played[i] = toSample(s.played[at + i]);
            seed = seed * 1664525u + 1013904223u;
            const float noise = (float(seed >> 8) / float(1 << 24) - 0.5f) * 0.002f;
            r.out[at + i] = toSample(s.spoken[at + i] + s.echo[at + i] + noise);
        }
        const double before = threadCpu();
        processor.farEnd(played.data());
        processor.nearEnd(r.out.data() + at);
        r.cpuSeconds += threadCpu() - before;
    }
    return r;
}

inline double energy(const std::vector<int16_t>& v, size_t from, size_t to)
{
    double e = 0;
    for (size_t i = from; i < to && i < v.size(); ++i)
        e += double(v[i]) * double(v[i]);
    return e;
}

// A 48 kHz stretch as the 8 kHz 8-bit samples SpeechMatch compares.
inline std::vector<uint8_t> as8k(const std::vector<int16_t>& v, size_t from, size_t to)
{
    std::vector<float> f;
    for (size_t i = from; i < to && i < v.size(); ++i)
        f.push_back(float(v[i]) / 32768.0f);
    const std::vector<float> low = RateConverter::convert(f, Rate, 8000);
    std::vector<uint8_t> out(low.size());
    for (size_t i = 0; i < low.size(); ++i)
        out[i] = uint8_t(std::clamp(std::lround(double(low[i]) * 128.0) + 128L, 0L, 255L));
    return out;
}

inline std::vector<uint8_t> as8k(const std::vector<float>& v)
{
    std::vector<int16_t> s(v.size());
    std::transform(v.begin(), v.end(), s.begin(), toSample);
    return as8k(s, 0, s.size());
}

// Echo return loss enhancement: how much weaker the far speech's echo is in processed than in
// reference over the far-alone stretch, leaving the first skipMs for the canceller to converge.
inline double erleDb(const Scene& s, const Run& reference, const Run& processed, int skipMs = 0)
{
    const size_t from = s.at.farAlone + size_t(skipMs) * Rate / 1000;
    const size_t to = s.at.farAloneEnd + Rate / 10;
    const double ref = energy(reference.out, from, to), got = energy(processed.out, from, to);
    return 10.0 * std::log10(std::max(ref, 1.0) / std::max(got, 1.0));
}

inline double nearAloneSimilarity(const Scene& s, const Run& r)
{
    return SpeechMatch::similarity(as8k(s.near), as8k(r.out, s.at.nearAlone, s.at.nearAloneEnd + Rate / 10));
}

inline double doubleTalkSimilarity(const Scene& s, const Run& r)
{
    return SpeechMatch::similarity(as8k(s.near),
                                   as8k(r.out, s.at.both, s.at.both + s.near.size() + Rate / 10));
}

} // namespace EchoScene
