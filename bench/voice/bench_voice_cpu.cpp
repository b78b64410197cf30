// SPDX-License-Identifier: GPL-3.0-or-later
// CPU cost of a voice call's audio: a 30-second capture-and-send run and a 30-second playback run
// on the file back-end paced in real time, as the process's CPU time over the wall time (a share
// of one core; aim: under 3%). The baseline, in the same run, is the least such a call can cost:
// an event loop woken every 0.2 s that encodes and decodes one slice with bare libgsm.
#include <AudioBackend.h>
#include <AudioBackendChoice.h>
#include <CodecStream.h>
#include <FileBackend.h>
#include <VoiceReceiver.h>
#include <WaveStream.h>

#include <Dialogs.h>
#include <LogSink.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <gsm.h>

#include <cstdio>
#include <ctime>

namespace {
// The engine's log as the program keeps it, reduced to a count.
class LevelLines : public LogSink {
public:
    void LogMessage(const QString&) override { ++count; }
    int count = 0;
};
constexpr int Slices = 150;        // 30 s at 0.2 s
constexpr int BaselineSlices = 50; // 10 s
volatile int g_sink = 0;

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A share of one core.
double report(const char* what, double cpu, qint64 wallMs)
{
    const double share = cpu / (double(wallMs) / 1000);
    std::printf("%s: %.2f s CPU in %.2f s, %.2f%% of one core\n", what, cpu, double(wallMs) / 1000,
                100.0 * share);
    return share;
}

// The baseline: woken every slice by a timer, it encodes and decodes one slice of speech-like
// samples with bare libgsm, and does nothing else.
double baselineShare()
{
    gsm encoder = gsm_create(), decoder = gsm_create();
    int one = 1;
    gsm_option(encoder, GSM_OPT_WAV49, &one);
    gsm_option(decoder, GSM_OPT_WAV49, &one);
    gsm_signal pcm[1600], out[320];
    for (int i = 0; i < 1600; ++i)
        pcm[i] = gsm_signal((i * 37 % 200 - 100) * 64);
    gsm_byte block[66];
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    int done = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        for (int at = 0; at < 1600; at += 320) {
            gsm_encode(encoder, pcm + at, block);
            gsm_encode(encoder, pcm + at + 160, block + 32);
            gsm_decode(decoder, block, out);
            gsm_decode(decoder, block + 33, out + 160);
            g_sink = g_sink + out[5];
        }
        if (++done == BaselineSlices)
            loop.quit();
    });
    QElapsedTimer wall;
    wall.start();
    const double cpu = cpuSeconds();
    tick.start(200);
    loop.exec();
    gsm_destroy(encoder);
    gsm_destroy(decoder);
    return report("baseline (bare libgsm on a 0.2 s timer), 10 s", cpuSeconds() - cpu, wall.elapsed());
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ScriptedDialogs dialogs;
    LevelLines log;
    QTemporaryDir dir;
    const QString speech = QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/speech.wav");
    AudioBackendChoice audio;
    audio.choose(std::make_unique<FileBackend>(speech, dir.filePath(QStringLiteral("out.wav")),
                                               FileBackend::Pacing::RealTime));

    // Capture and send: every slice goes through the level, the log and the sender.
    WaveStream talker(audio, dialogs, log);
    talker.InitACMCodec(49, 0.2f);
    talker.Talking = true;
    talker.counters().TransmitGate = true;
    QByteArray wire;
    int sent = 0;
    talker.setVoiceChannel([&](const QByteArray& bytes, int) {
        wire += bytes;
        if (++sent == Slices)
            talker.Recording = false;
    });
    QElapsedTimer wall;
    wall.start();
    double cpu = cpuSeconds();
    talker.Recording = true;
    const bool recorded = talker.RecordWave(nullptr, 21);
    const double captureShare = report("capture and send, 30 s", cpuSeconds() - cpu, wall.elapsed());

    // Playback of the same 30 s, filed as the receiver files it.
    WaveStream listener(audio, dialogs, log);
    listener.InitACMCodec(49, 0.2f);
    VoiceReceiver receiver(listener);
    receiver.Receive(wire, int(wire.size()));
    listener.Playing = true;
    wall.restart();
    cpu = cpuSeconds();
    const bool played = listener.PlayWave(nullptr, 21);
    const double playbackShare = report("playback, 30 s", cpuSeconds() - cpu, wall.elapsed());
    const double baseline = baselineShare();
    std::printf("ratio to the baseline: capture %.2f, playback %.2f\n", captureShare / baseline,
                playbackShare / baseline);

    audio.choose(nullptr);
    if (!recorded || !played || !dialogs.shown.isEmpty()) {
        std::printf("a run failed\n");
        return 1;
    }
    return 0;
}
