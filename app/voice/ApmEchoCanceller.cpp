// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApmEchoCanceller.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <cstring>

namespace {
// Runs 48 kHz mono sound through WebRTC's audio processing module in blocks of 480 samples, which
// is 10 ms. The constructor sets up the filters once; then farEnd hands over the far side's sound
// and nearEnd processes the microphone block in place. Both use the same module object, so echo is
// matched against what farEnd has supplied before.
constexpr int Rate = 48000;
constexpr size_t Frame = 480;

void fill(webrtc::AudioFrame& f, const int16_t* samples)
{
    f.sample_rate_hz_ = Rate;
    f.num_channels_ = 1;
    f.samples_per_channel_ = Frame;
    // Reads a full 480 samples, so a shorter block from the caller would be overrun.
    std::memcpy(f.data_, samples, Frame * sizeof(int16_t));
}
} // namespace

ApmEchoCanceller::ApmEchoCanceller(bool echoCancel, bool noiseSuppress, int delayHintMs, int suppression,
                                   bool agnostic)
    : m_delayHintMs(delayHintMs)
{
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(agnostic));
    m_apm.reset(webrtc::AudioProcessing::Create(config));
    m_apm->Initialize(Rate, Rate, Rate, webrtc::AudioProcessing::kMono, webrtc::AudioProcessing::kMono,
                      webrtc::AudioProcessing::kMono);
    m_apm->high_pass_filter()->Enable(true);
    m_apm->echo_cancellation()->Enable(echoCancel);
    m_apm->echo_cancellation()->set_suppression_level(
        webrtc::EchoCancellation::SuppressionLevel(suppression));
    m_apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh);
    m_apm->noise_suppression()->Enable(noiseSuppress);
}

ApmEchoCanceller::~ApmEchoCanceller() = default;

void ApmEchoCanceller::farEnd(const int16_t* frame)
{
    webrtc::AudioFrame f;
    fill(f, frame);
    m_apm->ProcessReverseStream(&f);
}

void ApmEchoCanceller::nearEnd(int16_t* frame)
{
    webrtc::AudioFrame f;
    fill(f, frame);
    // The module wants the delay set anew before each ProcessStream call while echo cancellation
    // is on.
    m_apm->set_stream_delay_ms(m_delayHintMs);
    // On an error the caller's block stays unprocessed.
    if (m_apm->ProcessStream(&f) == webrtc::AudioProcessing::kNoError)
        std::memcpy(frame, f.data_, Frame * sizeof(int16_t));
}
