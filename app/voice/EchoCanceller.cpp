// SPDX-License-Identifier: GPL-3.0-or-later
#include "EchoCanceller.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr int Rate = 48000;
constexpr size_t Frame = 480;
// The module's filter starts at the delay it is told: told a little late, it misses the echo
// (measured on a 50 ms echo: 53 dB removed when told 10-50 ms, 17 dB when told 60), told early
// it still holds it.
constexpr int EarlyMs = 10;
// The noise suppressor takes its first half second of capture for the noise floor: speech from
// the first frame on was then turned down 3-10 dB for seconds. It learns a quiet floor first.
constexpr int SettleFrames = 50;
constexpr int16_t FloorAmplitude = 8; // about -70 dBFS
// What the canceller holds the capture back, in samples (measured on the module's version 0.3:
// 7 ms beside the noise suppressor; alone, its band splitting's 1 ms on top).
constexpr size_t CancellerDelayWithNoise = 336;
constexpr size_t CancellerDelayAlone = 384;
constexpr size_t HistorySamples = Frame + CancellerDelayAlone;

void fill(webrtc::AudioFrame& f, const int16_t* samples)
{
    f.Reset(); // what the module noted on it last time goes; the samples are overwritten
    f.sample_rate_hz_ = Rate;
    f.num_channels_ = 1;
    f.samples_per_channel_ = Frame;
    std::memcpy(f.data_, samples, Frame * sizeof(int16_t));
}
} // namespace

EchoCanceller::EchoCanceller(bool echoCancel, bool noiseSuppress, int delayMs)
    : m_echoCancel(echoCancel), m_noiseSuppress(noiseSuppress), m_delayMs(std::max(0, delayMs)),
      m_history(HistorySamples, 0)
{}

void EchoCanceller::setEchoDelay(int delayMs)
{
    const int delay = std::max(0, delayMs);
    // Made anew: the module takes the choice of its delay estimation only when created.
    if ((delay == 0) != (m_delayMs == 0))
        m_apm.reset();
    m_delayMs = delay;
}

void EchoCanceller::prepare()
{
    make();
    // Each conversation finds out anew whether its microphone hears its speaker.
    m_detector = EchoDetector();
}

void EchoCanceller::make()
{
    if (m_apm)
        return;
    using AP = webrtc::AudioProcessing;
    webrtc::Config config;
    // A known delay cancels better with the short filter placed at it (measured: 50-60 dB
    // against 26-30 dB at 60-120 ms, and more of the near speech kept while both talk); not
    // known, the longer filter and the module's own estimate follow it up to about 150 ms.
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(m_delayMs == 0));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(m_delayMs == 0));
    m_apm.reset(AP::Create(config));
    if (!m_far) {
        m_far = std::make_unique<webrtc::AudioFrame>();
        m_near = std::make_unique<webrtc::AudioFrame>();
    }
    if (!m_apm) // the codecs module is missing: the frames go on as they are
        return;
    m_apm->Initialize(Rate, Rate, Rate, AP::kMono, AP::kMono, AP::kMono);
    // No high-pass: the encoder has its own, and a second one took 0.03 of the near speech's
    // waveform similarity.
    m_apm->high_pass_filter()->Enable(false);
    m_apm->echo_cancellation()->Enable(m_echoCancel);
    // Low: higher levels also swallow the near speech while both talk (measured: 0.35-0.87 of it
    // kept at moderate, 0.83-0.93 at low, for 1-3 dB less echo removed).
    m_apm->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kLowSuppression);
    // Moderate: high also took the quiet ends of words (two copies talking at once kept 0.84 of
    // each other's speech's likeness at high, 0.91-0.93 at moderate).
    m_apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kModerate);
    m_apm->noise_suppression()->Enable(m_noiseSuppress);
    settle();
}

size_t EchoCanceller::heldBack() const
{
    return m_noiseSuppress ? CancellerDelayWithNoise : CancellerDelayAlone;
}

void EchoCanceller::settle()
{
    std::vector<int16_t> silence(Frame, 0), floor(Frame);
    uint32_t seed = 1;
    for (int k = 0; k < SettleFrames; ++k) {
        for (int16_t& v : floor) {
            seed = seed * 1664525u + 1013904223u;
            v = int16_t(int(seed >> 24) % (2 * FloorAmplitude + 1) - FloorAmplitude);
        }
        fill(*m_far, silence.data());
        fill(*m_near, floor.data());
        m_apm->ProcessReverseStream(m_far.get());
        m_apm->set_stream_delay_ms(std::max(0, m_delayMs - EarlyMs));
        m_apm->ProcessStream(m_near.get());
    }
}

EchoCanceller::~EchoCanceller() = default;

void EchoCanceller::farEnd(const int16_t* frame)
{
    make();
    if (!m_apm)
        return;
    if (m_echoCancel)
        m_detector.farEnd(frame);
    // Off (no echo heard), the canceller takes nothing from the far end, yet the module would
    // still convert every frame; turned on again it starts afresh, with its filter empty anyway.
    if (!m_apm->echo_cancellation()->is_enabled())
        return;
    fill(*m_far, frame);
    m_apm->ProcessReverseStream(m_far.get());
}

void EchoCanceller::nearEnd(int16_t* frame)
{
    make();
    if (!m_apm)
        return;
    // The capture goes on through the history, so that it can be handed over as late as the
    // canceller would have.
    std::copy_n(frame, Frame, m_history.end() - long(Frame));
    webrtc::AudioFrame& f = *m_near;
    fill(f, frame);
    if (m_echoCancel) {
        m_detector.nearEnd(frame);
        webrtc::EchoCancellation* canceller = m_apm->echo_cancellation();
        if (canceller->is_enabled() != m_detector.echoHeard())
            canceller->Enable(m_detector.echoHeard());
        // Off, the canceller no longer holds the capture back: the capture is then held as long
        // here, so that the speech goes on without a jump. (Turned on again, it starts afresh
        // with 7 ms of silence.)
        if (!canceller->is_enabled())
            fill(f, m_history.data() + (m_history.size() - Frame - heldBack()));
    }
    std::move(m_history.begin() + long(Frame), m_history.end(), m_history.begin());
    m_apm->set_stream_delay_ms(std::max(0, m_delayMs - EarlyMs));
    // On an error the frame goes on as captured.
    if (m_apm->ProcessStream(&f) == webrtc::AudioProcessing::kNoError)
        std::memcpy(frame, f.data_, Frame * sizeof(int16_t));
}
