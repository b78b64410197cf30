// SPDX-License-Identifier: GPL-3.0-or-later
// The two echo-canceller candidates on the same recordings: ERLE, near speech kept, CPU.
#include "ApmEchoCanceller.h"
#include "EchoScene.h"
#include "SpeexEchoCanceller.h"

#include <cstdio>
#include <functional>
#include <memory>

namespace {
// The do-nothing processor behind the "(no processing)" rows: nearEnd gets a writable frame and
// leaves it as it came, so the run's output still carries the whole echo.
struct Untouched : VoiceProcessor {
    void farEnd(const int16_t*) override {}
    void nearEnd(int16_t*) override {}
};
} // namespace

int main()
{
    const QString fixtures = QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/");
    const auto far = EchoScene::load48k(fixtures + QStringLiteral("farspeech.wav"));
    const auto near = EchoScene::load48k(fixtures + QStringLiteral("speech.wav"));
    using Make = std::function<std::unique_ptr<VoiceProcessor>(bool ec, int hintMs)>;
    // Holds a factory and not a processor, because every scene needs fresh instances, one with ec
    // false and one with ec true. State adapted to one delay would otherwise carry over into the
    // next measurement.
    struct Candidate {
        const char* name;
        Make make;
    };
    // Rows labelled "hint 0" ignore the hint they are passed; the others get the scene's real
    // delay. The hint-20 row is told too little on purpose: 20, 100 and 230 ms for delays of 40,
    // 120 and 250.
    const Candidate candidates[] = {
        {"apm high, hint 0", [](bool ec, int) { return std::make_unique<ApmEchoCanceller>(ec, true, 0, 2); }},
        {"apm high, hint = delay",
         [](bool ec, int h) { return std::make_unique<ApmEchoCanceller>(ec, true, h, 2); }},
        {"apm moderate, hint = delay",
         [](bool ec, int h) { return std::make_unique<ApmEchoCanceller>(ec, true, h, 1); }},
        {"apm moderate, hint, no agnostic",
         [](bool ec, int h) { return std::make_unique<ApmEchoCanceller>(ec, true, h, 1, false); }},
        {"apm moderate, hint-20, agnostic",
         [](bool ec, int h) { return std::make_unique<ApmEchoCanceller>(ec, true, h - 20, 1, true); }},
        {"apm low, hint = delay",
         [](bool ec, int h) { return std::make_unique<ApmEchoCanceller>(ec, true, h, 0); }},
        {"speex 200ms tail, hint 0",
         [](bool ec, int) { return std::make_unique<SpeexEchoCanceller>(ec, true, 0, 200); }},
        {"speex 100ms tail, hint = delay",
         [](bool ec, int h) { return std::make_unique<SpeexEchoCanceller>(ec, true, h, 100); }},
        {"speex 100ms, hint, -60/-30 dB",
         [](bool ec, int h) { return std::make_unique<SpeexEchoCanceller>(ec, true, h, 100, -60, -30); }},
    };
    std::printf("%-32s %6s %5s %9s %9s %9s %9s %9s %10s\n", "candidate", "delay", "atten", "ERLE dB",
                "ERLE>1s", "vs raw", "near sim", "dbl sim", "CPU %core");
    for (const int delay : {40, 120, 250}) {
        for (const double atten : {0.0, 10.0}) {
            const EchoScene::Scene scene = EchoScene::make(far, near, {delay, atten, true});
            Untouched none;
            // One raw run per scene serves all candidates: it is the reference of the "vs raw"
            // column, and its own row shows the similarities before any processing.
            const EchoScene::Run raw = EchoScene::run(scene, none);
            std::printf("%-32s %6d %5.0f %9s %9s %9s %9.3f %9.3f\n", "(no processing)", delay, atten, "-",
                        "-", "-", EchoScene::nearAloneSimilarity(scene, raw),
                        EchoScene::doubleTalkSimilarity(scene, raw));
            for (const Candidate& c : candidates) {
                // The pair differs in ec alone, so the ERLE columns credit only the cancellation.
                // "vs raw" also counts whatever the processor removes with ec off.
                auto offP = c.make(false, delay);
                auto onP = c.make(true, delay);
                const EchoScene::Run off = EchoScene::run(scene, *offP);
                const EchoScene::Run on = EchoScene::run(scene, *onP);
                // Length of the scene in seconds; the cast keeps the fraction. A 10 s scene that
                // took 0.05 s of CPU prints as 0.50 %.
                const double seconds = double(scene.at.length) / EchoScene::Rate;
                std::printf("%-32s %6d %5.0f %9.1f %9.1f %9.1f %9.3f %9.3f %10.2f\n", c.name, delay, atten,
                            EchoScene::erleDb(scene, off, on), EchoScene::erleDb(scene, off, on, 1000),
                            EchoScene::erleDb(scene, raw, on), EchoScene::nearAloneSimilarity(scene, on),
                            EchoScene::doubleTalkSimilarity(scene, on), 100.0 * on.cpuSeconds / seconds);
            }
        }
    }
    return 0;
}
