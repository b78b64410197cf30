// SPDX-License-Identifier: GPL-3.0-or-later
// The conversation mode between two copies of the program binary on the devices of a private
// sound server (started around this benchmark by tests/support/with-pulseaudio.sh when none is
// given in PULSE_SERVER), each copy on a microphone and a speaker of its own, as a user's.
//
// Mouth to ear: speech (the fixture, four times, 1.5 s of silence between) is played into the
// caller's microphone, and the answerer's speaker is recorded. Both the microphone's sink and the
// speaker are recorded the same way, noting on one clock when each sample arrived, so the delay
// is from an onset said to the same onset heard, the recorders' own latency on both sides. The
// floor printed beside it: a frame, the jitter buffer's least target (a frame), the capture
// buffer and what the playback device holds.
#include <PrivateLoopback.h>
#include <ProgramCopy.h>
#include <PulseScene.h>
#include <SpeechMatch.h>

#include <FileBackend.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {
const QString Fixture = QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/speech.wav");
const QByteArray AnswererSettings = "[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Bea\n";
const QByteArray CallerSettings = "[Startup]\nSRVMode=0\nSNDMode=0\nMSGWindow=0\nusernm=Al\n";

bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return done();
}

bool writeTurns(const QString& path, int times)
{
    std::vector<uint8_t> speech;
    if (!FileBackend::readSoundFile(Fixture, speech, nullptr))
        return false;
    std::vector<int16_t> samples(8000, 0);
    for (int n = 0; n < times; ++n) {
        for (uint8_t s : speech)
            samples.push_back(int16_t((int(s) - 128) * 256));
        samples.insert(samples.end(), 12000, 0);
    }
    return SpeechMatch::writeWav(path, samples);
}

std::vector<double> mouthToEar(const QTemporaryDir& dir, int run)
{
    const QString tag = QString::number(run);
    PulseScene::Recorder said(dir.filePath(QStringLiteral("said") + tag), QStringLiteral("al_mouth"));
    PulseScene::Recorder heard(dir.filePath(QStringLiteral("heard") + tag), QStringLiteral("bea_ear"));
    if (!said.started() || !heard.started())
        return {};
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        said.sample(now);
        heard.sample(now);
    });
    poll.start(1);
    ProgramCopy answerer(AnswererSettings + PulseScene::deviceSettings(QStringLiteral("bea")),
                         {QStringLiteral("--talk")});
    if (!answerer.started() || !waitUntil([] { return listening(6001); }, 20000))
        return {};
    ProgramCopy caller(CallerSettings + PulseScene::deviceSettings(QStringLiteral("al")),
                       {QStringLiteral("--call"), QStringLiteral("127.0.0.1"), QStringLiteral("--talk")});
    // Both microphones open beside the two recorders, and a moment for a monitor's capture to
    // begin delivering.
    if (!caller.started() || !waitUntil([] { return PulseScene::recordings() >= 4; }, 30000))
        return {};
    waitUntil([] { return false; }, 3000);
    QProcess speaker;
    speaker.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("al_mouth"),
                                             dir.filePath(QStringLiteral("turns.wav"))});
    if (!speaker.waitForStarted())
        return {};
    waitUntil([&] { return speaker.state() == QProcess::NotRunning; }, 60000);
    waitUntil([] { return false; }, 1000);
    poll.stop();
    const std::vector<long> in = SoundTiming::onsets(said.samples()),
                            out = SoundTiming::onsets(heard.samples());
    if (in.empty() || out.empty())
        std::fprintf(stderr, "bench_conversation_pulse: %zu onsets said, %zu heard\n", in.size(), out.size());
    // Paired from the end: the first may be cut while the conversation starts.
    std::vector<double> delays;
    for (size_t k = 1; k <= std::min(in.size(), out.size()); ++k) {
        const double at = said.timeOf(in[in.size() - k]), later = heard.timeOf(out[out.size() - k]);
        if (at >= 0 && later >= 0)
            delays.push_back(later - at);
    }
    caller.stop();
    answerer.stop();
    return delays;
}
} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        // A private sound server of its own, this benchmark run inside it.
        const QByteArray script = VELNARO_SOURCE_DIR "/tests/support/with-pulseaudio.sh";
        ::execl(script.constData(), script.constData(), argv[0], static_cast<char*>(nullptr));
        std::perror("bench_conversation_pulse: with-pulseaudio.sh");
        return 1;
    }
    const bool isolated = ::geteuid() == 0 && enterPrivateLoopback();
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!writeTurns(dir.filePath(QStringLiteral("turns.wav")), 4)) {
        std::fprintf(stderr, "bench_conversation_pulse: cannot write the input file\n");
        return 1;
    }
    if (!PulseScene::addPerson(QStringLiteral("al")) || !PulseScene::addPerson(QStringLiteral("bea"))) {
        std::fprintf(stderr, "bench_conversation_pulse: the sound server took no devices\n");
        return 1;
    }
    std::printf("loopback: %s; sound server: private, devices at 48 kHz\n",
                isolated ? "private network namespace" : "the machine's own");
    std::vector<double> all;
    for (int run = 1; run <= 3; ++run) {
        const std::vector<double> d = mouthToEar(dir, run);
        std::printf("mouth to ear, call %d:", run);
        for (double ms : d)
            std::printf(" %.0f ms", ms);
        std::printf("%s\n", d.empty() ? " failed" : "");
        all.insert(all.end(), d.begin(), d.end());
    }
    if (!all.empty()) {
        std::sort(all.begin(), all.end());
        const double median = all[all.size() / 2];
        const double floor = 20 + 20 + 20 + 30;
        std::printf(
            "mouth to ear through the sound server: median %.0f ms over %zu onsets (%.0f to %.0f), floor "
            "%.0f ms (20 ms frame, 20 ms jitter target, 20 ms capture buffer, 30 ms held for playback) "
            "(goal: at most 150 ms: %s)\n",
            median, all.size(), all.front(), all.back(), floor, median <= 150 ? "met" : "MISSED");
    }
    std::fflush(stdout);
    _exit(0);
}
