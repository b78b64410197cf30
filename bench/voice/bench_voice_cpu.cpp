// SPDX-License-Identifier: GPL-3.0-or-later
// CPU cost of a voice call's audio: a 30-second capture-and-send run and a 30-second playback run
// on the file back-end paced in real time, as the process's CPU time over the wall time (a share
// of one core; aim: under 3%).
#include <AudioBackend.h>
#include <CodecStream.h>
#include <FileBackend.h>
#include <VoiceReceiver.h>
#include <WaveStream.h>

#include <Dialogs.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {
constexpr int Slices = 150; // 30 s at 0.2 s

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void report(const char* what, double cpu, qint64 wallMs)
{
    std::printf("%s: %.2f s CPU in %.2f s, %.2f%% of one core\n", what, cpu, double(wallMs) / 1000,
                100.0 * cpu / (double(wallMs) / 1000));
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    const QString speech = QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/speech.wav");
    AudioBackend::install(std::make_unique<FileBackend>(speech, dir.filePath(QStringLiteral("out.wav")),
                                                        FileBackend::Pacing::RealTime));

    // Capture and send: every slice goes through the level, the log and the sender.
    WaveStream talker;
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
    report("capture and send, 30 s", cpuSeconds() - cpu, wall.elapsed());

    // Playback of the same 30 s, filed as the receiver files it.
    WaveStream listener;
    listener.InitACMCodec(49, 0.2f);
    VoiceReceiver receiver(listener);
    receiver.Receive(wire, int(wire.size()));
    listener.Playing = true;
    wall.restart();
    cpu = cpuSeconds();
    const bool played = listener.PlayWave(nullptr, 21);
    report("playback, 30 s", cpuSeconds() - cpu, wall.elapsed());

    AudioBackend::install(nullptr);
    if (!recorded || !played || !dialogs.shown.isEmpty()) {
        std::printf("a run failed\n");
        return 1;
    }
    return 0;
}
