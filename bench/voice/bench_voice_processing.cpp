// SPDX-License-Identifier: GPL-3.0-or-later
// The conversation's echo cancellation and noise suppression on speech heard through a simulated
// room: how much weaker the echo gets (ERLE), how much of the near speech stays (alone and while
// both talk), and the CPU it takes per second of audio.
#include "EchoCanceller.h"
#include "EchoScene.h"

#include <cstdio>

int main()
{
    const QString fixtures = QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/");
    const auto far = EchoScene::load48k(fixtures + QStringLiteral("farspeech.wav"));
    const auto near = EchoScene::load48k(fixtures + QStringLiteral("speech.wav"));
    if (far.empty() || near.empty()) {
        std::fprintf(stderr, "cannot read the speech fixtures\n");
        return 1;
    }
    std::printf("%6s %6s %5s %9s %9s %9s %9s %13s\n", "delay", "given", "atten", "ERLE dB", "ERLE>1s",
                "near sim", "both sim", "CPU ms per s");
    for (const int delay : {40, 120, 250}) {
        for (const bool given : {true, false}) {
            for (const double atten : {0.0, 10.0}) {
                const EchoScene::Scene scene = EchoScene::make(far, near, {delay, atten, true});
                const int hint = given ? delay : 0;
                EchoCanceller off(false, true, hint), on(true, true, hint);
                const EchoScene::Run without = EchoScene::run(scene, off);
                const EchoScene::Run with = EchoScene::run(scene, on);
                const double seconds = double(scene.at.length) / EchoScene::Rate;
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
    return 0;
}
