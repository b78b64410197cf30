// SPDX-License-Identifier: GPL-3.0-or-later
// A voice call between two copies of the program on the file back-ends, over loopback.
//
// Mouth to ear: this process is the talker (a call session of its own, capturing the speech
// fixture in real time); the listener is the program binary in server mode, playing into a WAV
// file, with voice sense pressed in its talk window as a user would (--talk). The time from the speech onset
// in the talker's input to its onset in the listener's output, against the floor the design sets: playback
// starts once more than ten 0.2 s chunks wait, so about 2.2 s. Three calls, each printed, then the median.
//
// CPU: two program binaries hold a 30 s exchange (each speaks in turn, voice sense on), and the
// CPU time each used over those 30 s is printed as a share of one core (aim: under 3% each).
// Best run from build/release. As root it moves into a private network namespace, since both
// copies bind the fixed ports; otherwise it uses the machine's loopback.
//
//   bench_talk
#include <FakeView.h>
#include <PrivateLoopback.h>
#include <ProgramCopy.h>
#include <SpeechMatch.h>

#include <AudioBackend.h>
#include <AudioBackendChoice.h>
#include <CallCore.h>
#include <CallSession.h>
#include <FileBackend.h>
#include <TalkService.h>
#include <TalkWindow.h>
#include <WaveStream.h>

#include <Dialogs.h>
#include <PlatformContext.h>
#include <SettingsStore.h>
#include <SystemMessages.h>
#include <TickCount.h>
#include <wirelet/host.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double FloorSeconds = 11 * 0.2;
// A 20 ms frame whose mean deviation passes this many 8-bit steps is sound.
constexpr double Loud = 2.0;

const QString Fixture = QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/speech.wav");

// The talker's devices: the fixture in, nothing out; notes when capture opened.
class TimedInput : public FileBackend {
public:
    explicit TimedInput(const QElapsedTimer& clock)
        : FileBackend(Fixture, QString(), Pacing::RealTime), m_clock(clock)
    {}
    int WaveInOpen(std::unique_ptr<WaveInDevice>& device, const WaveFormat& format) override
    {
        const int rc = FileBackend::WaveInOpen(device, format);
        if (rc == 0 && openedMs < 0)
            openedMs = double(m_clock.nsecsElapsed()) / 1e6;
        return rc;
    }
    double openedMs = -1;

private:
    const QElapsedTimer& m_clock;
};

// Runs the event loop until done holds (checked every 20 ms) or ms pass.
bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

std::vector<uint8_t> readSound(const QString& path)
{
    std::vector<uint8_t> v;
    if (!FileBackend::readSoundFile(path, v, nullptr))
        v.clear();
    return v;
}

// The first sample of the first loud 20 ms frame, or -1.
long onset(const std::vector<uint8_t>& v)
{
    for (size_t at = 0; at + 160 <= v.size(); at += 160) {
        double sum = 0;
        for (size_t i = at; i < at + 160; ++i)
            sum += std::abs(double(v[i]) - 128.0);
        if (sum / 160 >= Loud) {
            for (size_t i = at; i < at + 160; ++i)
                if (std::abs(double(v[i]) - 128.0) >= Loud)
                    return long(i);
        }
    }
    return -1;
}

// silence seconds, then the fixture repeated times.
bool writeTurn(const QString& path, int silentSeconds, int times)
{
    const std::vector<uint8_t> speech = readSound(Fixture);
    std::vector<int16_t> samples(size_t(silentSeconds) * 8000, 0);
    for (int n = 0; n < times; ++n)
        for (uint8_t s : speech)
            samples.push_back(int16_t((int(s) - 128) * 256));
    return !speech.empty() && SpeechMatch::writeWav(path, samples);
}

// One copy of the program binary in its own profile.
class Copy {
public:
    Copy(const QTemporaryDir& dir, const QString& name, const QByteArray& settings, const QStringList& args)
    {
        const QString profile = dir.filePath(name);
        QDir().mkpath(profile);
        QFile ini(profile + QStringLiteral("/settings.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(settings);
        ini.close();
        m_process.setWorkingDirectory(profile);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(VELNARO_BIN_DIR "/velnaro"),
                        QStringList{QStringLiteral("--profile"), profile} + args);
        m_process.waitForStarted();
    }
    ~Copy()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    // CPU seconds used so far (user and system).
    double cpuSeconds() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (f.size() < 13)
            return -1;
        return double(f[11].toLongLong() + f[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
    }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
};

// The walkie-talkie: the conversation mode has bench_conversation.
const QByteArray AnswererSettings =
    "[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Bea\nConversation=0\n";
const QByteArray CallerSettings = "[Startup]\nSRVMode=0\nSNDMode=0\nMSGWindow=0\nusernm=Al\nConversation=0\n";

// One call: the seconds from the onset in the talker's input to its onset in the listener's
// output, or a negative number when the call did not get that far.
double mouthToEar(PlatformContext& platform, const QTemporaryDir& dir, int run)
{
    const QString heard = dir.filePath(QStringLiteral("heard%1.wav").arg(run));
    Copy listener(dir, QStringLiteral("listener%1").arg(run), AnswererSettings,
                  {QStringLiteral("--talk"), QStringLiteral("--audio-in"),
                   dir.filePath(QStringLiteral("silence.wav")), QStringLiteral("--audio-out"), heard});
    if (!waitUntil([] { return listening(6001); }, 20000))
        return -1;

    QElapsedTimer clock;
    clock.start();
    auto input = std::make_unique<TimedInput>(clock);
    TimedInput& timed = *input;
    platform.audio().choose(std::move(input));
    FakeView view;
    view.hostName = view.ipAddress = QStringLiteral("127.0.0.1");
    auto session = std::make_unique<CallSession>(platform, view);
    session->core().ActionButton_Click();
    if (!waitUntil([&] { return session->state().ConnectPhase == 3; }, 20000))
        return -2;
    QObject::connect(&session->talk(), &TalkService::opened, &session->talk(), [&] {
        QTimer::singleShot(0, &session->talk(),
                           [&] { session->talk().window()->voiceSenseAction()->trigger(); });
    });
    session->core().TalkBut_Click();

    // Capture runs nested below whatever waits here, so the watch that ends it is a timer.
    double firstWriteMs = -1;
    bool done = false;
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 bytes = QFileInfo(heard).size();
        if (firstWriteMs < 0 && bytes > 44)
            firstWriteMs = double(clock.nsecsElapsed()) / 1e6;
        if (bytes > 44 + 2 * 8000 * 3 && !done) {
            done = true;
            session->talk().close();
        }
    });
    watch.start(2);
    const bool heardEnough = waitUntil([&] { return done && session->voiceEngine().RecDeviceFree; }, 30000);
    watch.stop();
    session->core().ActionButton_Click(); // hang up
    waitUntil([] { return false; }, 300);
    session.reset();
    const double openedMs = timed.openedMs;
    platform.audio().choose(nullptr); // the talker's devices go with it
    if (!heardEnough || firstWriteMs < 0 || openedMs < 0)
        return -3;
    const long in = onset(readSound(Fixture)), out = onset(readSound(heard));
    if (in < 0 || out < 0)
        return -4;
    // The listener's device was idle when playback began: it plays from the first write on.
    return (firstWriteMs + double(out) / 8.0 - (openedMs + double(in) / 8.0)) / 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as it is measured
    const bool isolated = ::geteuid() == 0 && enterPrivateLoopback();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ScriptedDialogs dialogs; // an audio failure shows up below, not as a box nobody clicks
    QTemporaryDir dir;
    QString error;
    if (!wirelet::host::registerLibrary(QStringLiteral(VELNARO_BIN_DIR "/libwirelet.so"), &error)) {
        std::fprintf(stderr, "bench_talk: the socket component: %s\n", qPrintable(error));
        return 1;
    }
    SettingsStore settings(dir.filePath(QStringLiteral("talker.ini")));
    SystemMessages messages;
    AudioBackendChoice audio;
    TickClock tickClock;
    PlatformContext platform(settings, dialogs, messages, audio, tickClock);
    if (!writeTurn(dir.filePath(QStringLiteral("silence.wav")), 60, 0) ||
        !writeTurn(dir.filePath(QStringLiteral("first.wav")), 0, 2) ||
        !writeTurn(dir.filePath(QStringLiteral("second.wav")), 5, 3)) {
        std::fprintf(stderr, "bench_talk: cannot write the input files\n");
        return 1;
    }
    std::printf("loopback: %s\n", isolated ? "private network namespace" : "the machine's own");

    std::vector<double> latencies;
    for (int run = 1; run <= 3; ++run) {
        const double s = mouthToEar(platform, dir, run);
        if (s < 0) {
            std::printf("mouth to ear, call %d: failed (%d)\n", run, int(s));
            continue;
        }
        std::printf("mouth to ear, call %d: %.3f s\n", run, s);
        latencies.push_back(s);
    }
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        const double median = latencies[latencies.size() / 2];
        std::printf("mouth to ear: median %.3f s, floor %.3f s (11 chunks of 0.2 s), %.3f s above it "
                    "(aim: at most 0.300 s)\n",
                    median, FloorSeconds, median - FloorSeconds);
    }

    {
        Copy answerer(dir, QStringLiteral("answerer"), AnswererSettings,
                      {QStringLiteral("--talk"), QStringLiteral("--audio-in"),
                       dir.filePath(QStringLiteral("second.wav")), QStringLiteral("--audio-out"),
                       dir.filePath(QStringLiteral("answerer-heard.wav"))});
        waitUntil([] { return listening(6001); }, 20000);
        Copy caller(dir, QStringLiteral("caller"), CallerSettings,
                    {QStringLiteral("--call"), QStringLiteral("127.0.0.1"), QStringLiteral("--talk"),
                     QStringLiteral("--audio-in"), dir.filePath(QStringLiteral("first.wav")),
                     QStringLiteral("--audio-out"), dir.filePath(QStringLiteral("caller-heard.wav"))});
        // The exchange is on once the answerer plays what the caller says.
        const QString heard = dir.filePath(QStringLiteral("answerer-heard.wav"));
        if (!waitUntil([&] { return QFileInfo(heard).size() > 44; }, 30000)) {
            std::printf("CPU: the call did not come up\n");
            return 1;
        }
        const double caller0 = caller.cpuSeconds(), answerer0 = answerer.cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        waitUntil([] { return false; }, 30000);
        const double seconds = double(wall.elapsed()) / 1000.0;
        const double callerCpu = caller.cpuSeconds() - caller0,
                     answererCpu = answerer.cpuSeconds() - answerer0;
        const qint64 callerHeard = QFileInfo(dir.filePath(QStringLiteral("caller-heard.wav"))).size();
        std::printf("CPU over a %.1f s exchange: caller %.2f%%, answerer %.2f%% of one core (aim: under 3%% "
                    "each); heard %.1f s and %.1f s\n",
                    seconds, 100.0 * callerCpu / seconds, 100.0 * answererCpu / seconds,
                    double(QFileInfo(heard).size() - 44) / 16000.0, double(callerHeard - 44) / 16000.0);
        if (!caller.running() || !answerer.running())
            std::printf("CPU: a copy ended during the exchange\n");
    }
    std::fflush(stdout);
    _exit(0); // the sound library's static destructors can abort after main returns
}
