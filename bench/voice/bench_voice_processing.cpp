// SPDX-License-Identifier: GPL-3.0-or-later
// The conversation's echo cancellation and noise suppression on speech heard through a simulated
// room: how much weaker the echo gets (ERLE), how much of the near speech stays (alone and while
// both talk), and the CPU it takes per second of audio.
#include "EchoCanceller.h"
#include "EchoDetector.h"
#include "EchoScene.h"

#include <cstdio>

int main()
{
    const QString fixtures = QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/");
    const auto far = EchoScene::load48k(fixtures + QStringLiteral("farspeech.wav"));
    const auto near = EchoScene::load48k(fixtures + QStringLiteral("speech.wav"));
    // A fixture that cannot be loaded shows up as an empty vector, so the run ends here with exit
    // code 1 and not with figures measured on nothing.
    if (far.empty() || near.empty()) {
        std::fprintf(stderr, "cannot read the speech fixtures\n");
        return 1;
    }
    std::printf("%6s %6s %5s %9s %9s %9s %9s %13s\n", "delay", "given", "atten", "ERLE dB", "ERLE>1s",
                "near sim", "both sim", "CPU ms per s");
    for (const int delay : {40, 120, 250}) {
        for (const bool given : {true, false}) {
            for (const double atten : {0.0, 10.0}) {
                // The arguments do not depend on given, so the "yes" and "no" rows of a delay and
                // attenuation differ only in the hint.
                const EchoScene::Scene scene = EchoScene::make(far, near, {delay, atten, true});
                // With the delay withheld the canceller is told 0, even when the echo really comes
                // 250 ms late.
                const int hint = given ? delay : 0;
                // Noise suppression is on in both, so it cancels out of the ERLE and what remains
                // is the echo cancellation. Both are built anew for each scene, so nothing learned
                // from an earlier delay helps.
                EchoCanceller off(false, true, hint), on(true, true, hint);
                const EchoScene::Run without = EchoScene::run(scene, off);
                const EchoScene::Run with = EchoScene::run(scene, on);
                const double seconds = double(scene.at.length) / EchoScene::Rate;
                // CPU is in milliseconds per second of audio: 0.05 s spent on a 10 s scene prints
                // as 5.00, which is 0.5 % of a core.
                std::printf("%6d %6s %5.0f %9.1f %9.1f %9.3f %9.3f %13.2f\n", delay, given ? "yes" : "no",
                            atten, EchoScene::erleDb(scene, without, with),
                            EchoScene::erleDb(scene, without, with, 1000),
                            EchoScene::nearAloneSimilarity(scene, with),
                            EchoScene::doubleTalkSimilarity(scene, with), 1000.0 * with.cpuSeconds / seconds);
            }
        }
    }
    // The cost of noise suppression alone, for comparison.
    const EchoScene::Scene scene = EchoScene::make(far, near, {60, 10.0, true});
    EchoCanceller noiseOnly(false, true, 60);
    const EchoScene::Run run = EchoScene::run(scene, noiseOnly);
    std::printf("noise suppression alone: %.2f ms CPU per s of audio\n",
                1000.0 * run.cpuSeconds / (double(scene.at.length) / EchoScene::Rate));

    // A headset: both talk from the first frame, nothing of the far speech in the microphone.
    const auto other = EchoScene::load48k(fixtures + QStringLiteral("speech2.wav"));
    // Filled by hand because the echo has to be silent while both sides talk. Of the marks in at,
    // only the length is set, so the results below compare the speech directly and do not use the
    // scene-based measures.
    EchoScene::Scene headset;
    const size_t farAt = EchoScene::Rate / 10;
    // Rounds down to whole frames, then adds 20, which covers the cut remainder and leaves over 19
    // frames of silence at the end. With frames of 480, 1000 samples give 2 + 20 = 22 frames, or
    // 10560 samples. The copies below rely on this length, as std::copy does not check the
    // destination's size.
    headset.at.length =
        (std::max(other.size(), farAt + near.size()) / EchoScene::Frame + 20) * EchoScene::Frame;
    headset.spoken.assign(headset.at.length, 0.0f);
    headset.played.assign(headset.at.length, 0.0f);
    headset.echo.assign(headset.at.length, 0.0f);
    std::copy(other.begin(), other.end(), headset.spoken.begin());
    std::copy(near.begin(), near.end(), headset.played.begin() + long(farAt));
    EchoCanceller both(true, true, 20), noise(false, true, 20);
    const EchoScene::Run withBoth = EchoScene::run(headset, both), withNoise = EchoScene::run(headset, noise);
    // The reference is the clean near speech; both outputs are cut to the same span, so the silent
    // tail does not count in the similarity.
    const std::vector<uint8_t> spoken = EchoScene::as8k(other);
    const double seconds = double(headset.at.length) / EchoScene::Rate;
    std::printf("no echo path, both talking: near speech kept %.3f with cancellation, %.3f with noise "
                "suppression alone; %.2f against %.2f ms CPU per s\n",
                SpeechMatch::similarity(spoken, EchoScene::as8k(withBoth.out, 0, other.size())),
                SpeechMatch::similarity(spoken, EchoScene::as8k(withNoise.out, 0, other.size())),
                1000.0 * withBoth.cpuSeconds / seconds, 1000.0 * withNoise.cpuSeconds / seconds);
    // The check for the speaker in the microphone on its own, while something plays.
    EchoDetector detector;
    std::vector<int16_t> played(EchoScene::Frame), captured(EchoScene::Frame);
    double cpu = 0;
    // The length is a multiple of the frame, so this bound leaves no samples over.
    for (size_t at = 0; at + EchoScene::Frame <= headset.at.length; at += EchoScene::Frame) {
        for (size_t i = 0; i < EchoScene::Frame; ++i) {
            played[i] = EchoScene::toSample(headset.played[at + i]);
            captured[i] = EchoScene::toSample(headset.spoken[at + i]);
        }
        // The clock is read after the conversion to 16 bits, so only the detector's two calls are
        // counted.
        const double before = EchoScene::threadCpu();
        // The played frame goes in before the captured one of the same moment, so the detector
        // already knows what was playing when it judges the microphone.
        detector.farEnd(played.data());
        detector.nearEnd(captured.data());
        cpu += EchoScene::threadCpu() - before;
    }
    std::printf("the speaker check alone: %.2f ms CPU per s of audio\n", 1000.0 * cpu / seconds);
    return 0;
}
