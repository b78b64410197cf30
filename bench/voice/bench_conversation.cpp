// SPDX-License-Identifier: GPL-3.0-or-later
// The conversation mode between two copies of the program binary on the file back-ends.
//
// Mouth to ear: the caller speaks (the fixture, four times, 1.5 s of silence between) and the
// answerer listens. Each copy writes what it plays in real time from the moment its conversation
// starts, and its capture reads its input on the same clock, so the growth of the caller's
// output file tells when each input sample was captured, and the growth of the answerer's when
// each output sample was played: the delay is between the onset in the input and the onset in
// the output. The floor printed beside it: one frame, the jitter buffer's least target (a frame)
// and the file device's period of 20 ms (capture's ends with the codec frame, so it adds nothing).
//
// The walkie-talkie's mouth to ear the same way, both copies on --talk as a user runs them; its
// caller plays nothing, so its capture is timed from the talk connection's coming up (its voice
// sense pressed then), and the answerer's output grows as its slices are queued, so the figure
// holds to about a slice (0.2 s).
//
// CPU: both speak at once for 30 s, in conversation mode and then with [Startup] Conversation=0
// (the walkie-talkie, both on --talk as a user runs it), against bare libopus encoding and
// decoding the same 30 s in this process. A run is called too noisy when the calls' medians
// differ by more than 20 ms, or when the load average says other work shared the cores. With
// "--cpu N" only the conversation's CPU is measured, N times, the copies' pids printed for a profiler.
#include <PrivateLoopback.h>
#include <ProgramCopy.h>
#include <SoundTiming.h>
#include <SpeechMatch.h>

#include <FileBackend.h>
#include <OpusCodec.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {
const QString Fixture = QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/speech.wav");
const QString Fixture2 = QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/speech2.wav");

// Processes events until done() holds (checked every 5 ms) or ms have passed; no spinning, so
// the copies measured get the cores.
bool waitUntil(const std::function<bool()>& done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check, deadline;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(5);
    deadline.setSingleShot(true);
    deadline.start(ms);
    loop.exec();
    return done();
}

std::vector<uint8_t> readSound(const QString& path)
{
    std::vector<uint8_t> v;
    if (!FileBackend::readSoundFile(path, v, nullptr))
        v.clear();
    return v;
}

bool writeTurns(const QString& path, const QString& fixture, int times)
{
    const std::vector<uint8_t> speech = readSound(fixture);
    std::vector<int16_t> samples(8000, 0);
    for (int n = 0; n < times; ++n) {
        for (uint8_t s : speech)
            samples.push_back(int16_t((int(s) - 128) * 256));
        samples.insert(samples.end(), 12000, 0);
    }
    return !speech.empty() && SpeechMatch::writeWav(path, samples);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The one-minute load average, to tell when other work shared the cores.
double loadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? load.readAll().split(' ').value(0).toDouble() : 0;
}

double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return f.size() < 13 ? -1
                         : double(f[11].toLongLong() + f[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

const QByteArray AnswererSettings = "[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Bea\n";
const QByteArray CallerSettings = "[Startup]\nSRVMode=0\nSNDMode=0\nMSGWindow=0\nusernm=Al\n";
const QByteArray Walkie = "Conversation=0\n";

std::vector<double> mouthToEar(const QTemporaryDir& dir, bool conversation)
{
    const QByteArray extra = conversation ? QByteArray() : Walkie;
    const QString callerHeard = dir.filePath(QStringLiteral("m2e-caller-heard.wav"));
    const QString answererHeard = dir.filePath(QStringLiteral("m2e-answerer-heard.wav"));
    QFile::remove(callerHeard);
    QFile::remove(answererHeard);
    // Both files given: with only an output, the input would be the sound server's, and the
    // copy would not hold a conversation.
    ProgramCopy answerer(AnswererSettings + extra, {QStringLiteral("--talk"), QStringLiteral("--audio-in"),
                                                    dir.filePath(QStringLiteral("silence.wav")),
                                                    QStringLiteral("--audio-out"), answererHeard});
    if (!answerer.started() || !waitUntil([] { return listening(6001); }, 20000))
        return {};
    ProgramCopy caller(CallerSettings + extra,
                       {QStringLiteral("--call"), QStringLiteral("127.0.0.1"), QStringLiteral("--talk"),
                        QStringLiteral("--audio-in"), dir.filePath(QStringLiteral("turns.wav")),
                        QStringLiteral("--audio-out"), callerHeard});
    if (!caller.started())
        return {};
    SoundTiming::WavGrowth captured(callerHeard), played(answererHeard);
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    double talkUp = -1; // when the talk connection came up: the walkie-talkie's capture starts then
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        captured.sample(now);
        played.sample(now);
        if (talkUp < 0 && established(6002))
            talkUp = now;
    });
    poll.start(1);
    const std::vector<uint8_t> input = readSound(dir.filePath(QStringLiteral("turns.wav")));
    const size_t inputSamples = input.size();
    // The walkie-talkie's seconds of delay come on top of the input.
    const qint64 tail = conversation ? 8000 : 5 * 8000;
    // The walkie-talkie's caller plays nothing, so its output does not grow: it waits on the
    // answerer's instead.
    const QString grows = conversation ? callerHeard : answererHeard;
    waitUntil([&] { return QFileInfo(grows).size() > qint64(44 + 2 * (qint64(inputSamples) + tail)); },
              90000);
    poll.stop();
    const std::vector<long> in = SoundTiming::onsets(input),
                            out = SoundTiming::onsets(readSound(answererHeard));
    std::vector<double> delays;
    if (in.empty() || out.empty())
        std::fprintf(stderr, "bench_conversation: %zu onsets said, %zu heard\n", in.size(), out.size());
    // The n-th onset heard is the n-th said, counted from the end: the first may be cut while
    // the conversation starts.
    for (size_t k = 1; k <= std::min(in.size(), out.size()); ++k) {
        const long n = in[in.size() - k];
        const double said = conversation ? captured.timeOf(n) : (talkUp < 0 ? -1 : talkUp + double(n) / 8.0);
        const double heard = played.timeOf(out[out.size() - k]);
        if (said >= 0 && heard >= 0)
            delays.push_back(heard - said);
    }
    return delays;
}

struct Cpu {
    double caller = -1, answerer = -1;
};

// showPids: the copies' process ids printed as the measured 30 s start, for a profiler to attach.
Cpu twoWay(const QTemporaryDir& dir, bool conversation, bool showPids = false)
{
    const QByteArray extra = conversation ? QByteArray() : Walkie;
    const QString heard = dir.filePath(QStringLiteral("cpu-answerer.wav"));
    // A file left by the run before would start the measurement before this call is up, with
    // the copies' start-up in it.
    QFile::remove(heard);
    QFile::remove(dir.filePath(QStringLiteral("cpu-caller.wav")));
    ProgramCopy answerer(AnswererSettings + extra,
                         {QStringLiteral("--talk"), QStringLiteral("--audio-in"),
                          dir.filePath(QStringLiteral("long2.wav")), QStringLiteral("--audio-out"),
                          dir.filePath(QStringLiteral("cpu-answerer.wav"))});
    if (!answerer.started() || !waitUntil([] { return listening(6001); }, 20000))
        return {};
    ProgramCopy caller(CallerSettings + extra,
                       {QStringLiteral("--call"), QStringLiteral("127.0.0.1"), QStringLiteral("--talk"),
                        QStringLiteral("--audio-in"), dir.filePath(QStringLiteral("long1.wav")),
                        QStringLiteral("--audio-out"), dir.filePath(QStringLiteral("cpu-caller.wav"))});
    if (!caller.started() || !waitUntil([&] { return QFileInfo(heard).size() > 44; }, 30000))
        return {};
    if (showPids)
        std::printf("CPU: measuring caller pid %lld, answerer pid %lld for 30 s\n", caller.pid(),
                    answerer.pid());
    const double c0 = cpuSeconds(caller.pid()), a0 = cpuSeconds(answerer.pid());
    QElapsedTimer wall;
    wall.start();
    waitUntil([] { return false; }, 30000);
    const double seconds = double(wall.elapsed()) / 1000.0;
    return Cpu{100.0 * (cpuSeconds(caller.pid()) - c0) / seconds,
               100.0 * (cpuSeconds(answerer.pid()) - a0) / seconds};
}

// Bare libopus: 30 s of the speech encoded and decoded in this process, as a share of one core.
double bareOpus()
{
    std::vector<int16_t> speech;
    FileBackend::readSoundFile48(Fixture, speech, nullptr);
    OpusCodec codec;
    std::vector<int16_t> frame(size_t(codec.frameSamples())), out(frame.size());
    const size_t frames = size_t(30 * 1000 / codec.frameMs());
    timespec t0{}, t1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
    for (size_t f = 0; f < frames; ++f) {
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = speech.empty() ? 0 : speech[(f * frame.size() + i) % speech.size()];
        const QByteArray packet = codec.encode(frame.data());
        if (packet.size() > 2)
            codec.decode(packet, out.data());
        else
            codec.conceal(out.data());
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
    return 100.0 * (double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) / 1e9) / 30.0;
}
} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The copies need no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool isolated = ::geteuid() == 0 && enterPrivateLoopback();
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!writeTurns(dir.filePath(QStringLiteral("silence.wav")), Fixture, 0) ||
        !writeTurns(dir.filePath(QStringLiteral("turns.wav")), Fixture, 4) ||
        !writeTurns(dir.filePath(QStringLiteral("long1.wav")), Fixture, 8) ||
        !writeTurns(dir.filePath(QStringLiteral("long2.wav")), Fixture2, 7)) {
        std::fprintf(stderr, "bench_conversation: cannot write the input files\n");
        return 1;
    }
    std::printf("loopback: %s\n", isolated ? "private network namespace" : "the machine's own");
    // "--cpu N": only the conversation's CPU, N times, with the median of each copy's figures.
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--cpu")); at > 0) {
        const int runs = std::max(1, args.value(at + 1).toInt());
        std::vector<double> callers, answerers;
        for (int run = 1; run <= runs; ++run) {
            const double load = loadAverage();
            const Cpu c = twoWay(dir, true, true);
            std::printf("CPU run %d: caller %.2f%%, answerer %.2f%% (load average %.1f)\n", run, c.caller,
                        c.answerer, load);
            callers.push_back(c.caller);
            answerers.push_back(c.answerer);
        }
        std::printf(
            "CPU median of %d runs: caller %.2f%%, answerer %.2f%% of one core; bare libopus %.2f%%\n", runs,
            median(callers), median(answerers), bareOpus());
        std::fflush(stdout);
        _exit(0);
    }
    std::printf("method: two copies of the program on the file back-ends (paced in real time), the caller "
                "speaking the fixture 4 times; an onset's delay is from its capture (the caller's output "
                "file grows on the same clock as its capture) to its playback at the answerer (the growth "
                "of the answerer's output file), polled every millisecond\n");
    const int cores = int(::sysconf(_SC_NPROCESSORS_ONLN));
    const double loadBefore = loadAverage();
    std::vector<double> all, runMedians;
    for (int run = 1; run <= 3; ++run) {
        std::vector<double> d = mouthToEar(dir, true);
        std::printf("mouth to ear, call %d:", run);
        for (double ms : d)
            std::printf(" %.0f ms", ms);
        std::printf("%s\n", d.empty() ? " failed" : "");
        if (!d.empty())
            runMedians.push_back(median(d));
        all.insert(all.end(), d.begin(), d.end());
    }
    const double floor = 20 + 20 + 20; // frame, least jitter target, the playback period
    if (!all.empty()) {
        const double m = median(all);
        std::printf("mouth to ear: median %.0f ms over %zu onsets, floor %.0f ms (20 ms frame, 20 ms jitter "
                    "target, 20 ms playback period; capture's ends with the frame); goal at most 100 ms: "
                    "%.2f of it, %s\n",
                    m, all.size(), floor, m / 100, m <= 100 ? "met" : "MISSED");
        const auto [lo, hi] = std::minmax_element(runMedians.begin(), runMedians.end());
        if (*hi - *lo > 20)
            std::printf(
                "mouth to ear: too noisy (the calls' medians differ by %.0f ms); run again on a quiet "
                "machine\n",
                *hi - *lo);
    } else {
        std::printf("mouth to ear: no call measured\n");
    }
    const std::vector<double> walkie = mouthToEar(dir, false);
    if (!walkie.empty())
        std::printf(
            "walkie-talkie mouth to ear (both on --talk, [Startup] Conversation=0): median %.0f ms over "
            "%zu onsets (%.1f times the conversation's)\n",
            median(walkie), walkie.size(), all.empty() ? 0.0 : median(walkie) / median(all));
    else
        std::printf("walkie-talkie mouth to ear: failed\n");
    const double bare = bareOpus();
    const Cpu conversation = twoWay(dir, true);
    const Cpu walkieCpu = twoWay(dir, false);
    const double loadAfter = loadAverage();
    std::printf(
        "CPU over a 30 s two-way conversation, echo cancellation and noise suppression on (the "
        "defaults): caller %.2f%%, answerer %.2f%% of one core; goal under 3%% each: %.2f and %.2f of "
        "it, %s\n",
        conversation.caller, conversation.answerer, conversation.caller / 3, conversation.answerer / 3,
        conversation.caller >= 0 && conversation.answerer >= 0 && conversation.caller < 3 &&
                conversation.answerer < 3
            ? "met"
            : "MISSED");
    std::printf("bare libopus encoding and decoding the same 30 s in this process: %.2f%% of one core (the "
                "copies spend %.1f and %.1f times that)\n",
                bare, bare > 0 ? conversation.caller / bare : 0.0,
                bare > 0 ? conversation.answerer / bare : 0.0);
    std::printf(
        "CPU of the walkie-talkie (both on --talk, [Startup] Conversation=0): caller %.2f%%, answerer "
        "%.2f%%\n",
        walkieCpu.caller, walkieCpu.answerer);
    if (std::max(loadBefore, loadAfter) > 0.5 * cores)
        std::printf("CPU: too noisy (load average %.1f and %.1f on %d cores); run again on a quiet machine\n",
                    loadBefore, loadAfter, cores);
    std::fflush(stdout);
    _exit(0);
}
