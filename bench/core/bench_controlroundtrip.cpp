// SPDX-License-Identifier: GPL-3.0-or-later
// Control frames answered by a copy of the call logic ("Delay" in, "TimeReturn" out, through the
// framer, the dispatcher, the log and SendCommand), against a minimal poll-based echo server
// that answers the same frames, in the same run. One raw driver feeds both: one frame at a
// time, with 10, 100 and 1000 frames in flight, and a burst of 10000 frames in one write. The
// copy runs once with the System Messages window hidden and once with it shown.
// The copy binds the fixed control port, so the benchmark moves itself into a private network
// namespace when it may (as root), else it uses the machine's loopback.
// The driver runs on one CPU, and the echo and the copy on another: left to the scheduler, where
// a woken server runs swings a round trip by a factor of three from one process to the next on
// a virtual machine, which says nothing about either server.
//
//   bench_controlroundtrip [frames per batch] [lines for the log growth run]
#include <FakeView.h>
#include <PrivateLoopback.h>

#include <BReport.h>
#include <CallCore.h>
#include <ProgramState.h>
#include <SendQueue.h>

#include <Dialogs.h>
#include <SettingsStore.h>
#include <SystemMessages.h>
#include <WireletControl.h>
#include <wirelet/host.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <vector>

namespace {

constexpr int EchoPort = 7001;
constexpr int ControlPort = 6001;

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

void noDelay(int fd)
{
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The CPUs the driver and the servers run on: the first two this process may use (one shared
// where it may use only one).
struct Places {
    int driver = -1, server = -1;
};

Places choosePlaces()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    Places p;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return p;
    for (int cpu = 0; cpu < CPU_SETSIZE && p.server < 0; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        if (p.driver < 0)
            p.driver = cpu;
        else
            p.server = cpu;
    }
    if (p.server < 0)
        p.server = p.driver;
    return p;
}

// A child that outlives a killed benchmark would hold its CPU and ports.
void endWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

void runOn(int cpu)
{
    if (cpu < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ::sched_setaffinity(0, sizeof one, &one);
}

const QByteArray Filler(1400, '1');

void appendFrame(QByteArray& out, const QByteArray& body)
{
    out += body;
    out += "$$XX$$";
    out += Filler;
    out += "$$ZZ$$";
}

// Takes every whole frame from the front of pending and hands its body to take.
template <typename Take> void takeFrames(QByteArray& pending, Take take)
{
    qsizetype head = 0;
    for (;;) {
        const qsizetype end = pending.indexOf("$$ZZ$$", head);
        if (end < 0)
            break;
        const qsizetype start = pending.indexOf("$$XX$$", head);
        if (start >= 0 && start < end)
            take(QByteArrayView(pending).sliced(head, start - head));
        head = end + 6;
    }
    pending.remove(0, head);
}

// The baseline: answers each "Delay" frame with a "TimeReturn" frame, one poll loop, no Qt.
[[noreturn]] void echoServer(int listenFd)
{
    const int fd = ::accept(listenFd, nullptr, nullptr);
    noDelay(fd);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    QByteArray in, out;
    std::vector<char> chunk(65536);
    for (;;) {
        pollfd p{fd, short(POLLIN | (out.isEmpty() ? 0 : POLLOUT)), 0};
        if (::poll(&p, 1, -1) < 0)
            break;
        const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (n == 0 || (n < 0 && errno != EAGAIN))
            break;
        if (n > 0) {
            in.append(chunk.data(), n);
            takeFrames(in, [&](QByteArrayView body) {
                if (body.startsWith("Delay"))
                    appendFrame(out, "TimeReturn" + body.sliced(5).toByteArray());
            });
        }
        if (!out.isEmpty()) {
            const ssize_t w = ::send(fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL);
            if (w > 0)
                out.remove(0, w);
        }
    }
    ::_exit(0);
}

// The copy of the call logic: answers on the control port until it is killed.
[[noreturn]] void programAnswerer(int argc, char** argv, const QString& home, bool showWindow)
{
    QApplication app(argc, argv);
    SettingsStore settings(home + QStringLiteral("/answerer.ini"));
    ScriptedDialogs boxes; // a reset's box must not wait for a click
    SystemMessages messages;
    std::array<std::unique_ptr<WireletControl>, 6> owned;
    Sockets s;
    WireletControl** places[] = {&s.Sock1, &s.Sock2, &s.Sock3, &s.Sock4, &s.Sock5, &s.Sock6};
    for (size_t i = 0; i < owned.size(); ++i) {
        owned[i].reset(WireletControl::create(QStringLiteral("Sock%1").arg(i + 1), nullptr));
        if (!owned[i]->isValid())
            ::_exit(2);
        *places[i] = owned[i].get();
    }
    FakeView view;
    view.hostName = view.ipAddress = QStringLiteral("127.0.0.1");
    view.serverTicked = true;
    ProgramState state;
    SendQueue sends(messages);
    CallCore core(s, view, state, sends, settings, boxes, messages);
    std::unique_ptr<BReport> report;
    if (showWindow) {
        report = std::make_unique<BReport>(messages);
        report->show();
    }
    s.Sock2->Listen(ControlPort);
    ::_exit(app.exec());
}

// CPU time the answerer's (single) thread has used, from the scheduler's own count.
double cpuSeconds(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/schedstat", int(pid));
    FILE* f = std::fopen(path, "r");
    unsigned long long ns = 0;
    if (f) {
        if (std::fscanf(f, "%llu", &ns) != 1)
            ns = 0;
        std::fclose(f);
    }
    return double(ns) / 1e9;
}

// One raw connection that keeps a number of "Delay" frames in flight and checks that the
// "TimeReturn" frames come back complete and in order. Other frames (the answerer's own
// identity) are skipped.
class Driver {
public:
    bool open(int port, int attempts)
    {
        for (int i = 0; i < attempts; ++i) {
            m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in a = loopback(port);
            if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
                noDelay(m_fd);
                ::fcntl(m_fd, F_SETFL, O_NONBLOCK);
                return true;
            }
            ::close(m_fd);
            m_fd = -1;
            ::usleep(20000); // the answerer is starting; a bench may poll, a test may not
        }
        return false;
    }
    int fd() const { return m_fd; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // Seconds for total frames answered with inFlight outstanding, or a negative value when a
    // reply was missing, out of order, or the connection ended. With inFlight == total every
    // frame goes to the socket in one write.
    double run(int total, int inFlight)
    {
        QByteArray out, in;
        std::vector<char> chunk(65536);
        int sent = 0, answered = 0;
        bool broken = false;
        QElapsedTimer clock;
        clock.start();
        while (answered < total && !broken) {
            while (sent < total && sent - answered < inFlight)
                appendFrame(out, "Delay" + QByteArray::number(m_next + sent++));
            if (!out.isEmpty()) {
                const ssize_t w = ::send(m_fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL);
                if (w > 0)
                    out.remove(0, w);
                else if (errno != EAGAIN)
                    return -1;
            }
            pollfd p{m_fd, short(POLLIN | (out.isEmpty() ? 0 : POLLOUT)), 0};
            if (::poll(&p, 1, 10000) <= 0)
                return -1;
            const ssize_t n = ::recv(m_fd, chunk.data(), chunk.size(), 0);
            if (n == 0 || (n < 0 && errno != EAGAIN))
                return -1;
            if (n > 0) {
                in.append(chunk.data(), n);
                takeFrames(in, [&](QByteArrayView body) {
                    if (!body.startsWith("TimeReturn"))
                        return;
                    broken = broken || body.sliced(10) != QByteArray::number(m_next + answered);
                    ++answered;
                });
            }
        }
        m_next += total;
        return broken ? -1 : double(clock.nsecsElapsed()) / 1e9;
    }

private:
    int m_fd = -1;
    long long m_next = 0;
};

struct Figures {
    double echoRoundTrip = 0, roundTrip = 0, cpuPerFrame = 0;
    double echoRate[3] = {}, rate[3] = {};
    double echoBurst = -1, burst = -1;
    double growthFirst = 0, growthLast = 0;
};

constexpr int InFlight[3] = {10, 100, 1000};
constexpr int Burst = 10000;

// Best of alternating batches: both sides see the same machine, and other load only ever makes
// a batch slower.
bool measure(Driver& echo, Driver& program, pid_t answerer, int perBatch, int growth, Figures& f)
{
    echo.run(200, 1); // warm-up
    program.run(200, 1);
    if (growth > 0) {
        // Lines into the shown window: the cost of the last tenth against the first.
        constexpr int Blocks = 10;
        const int PerBlock = std::max(1, growth / Blocks);
        for (int b = 0; b < Blocks; ++b) {
            const double before = cpuSeconds(answerer);
            if (program.run(PerBlock, 10) < 0)
                return false;
            const double used = cpuSeconds(answerer) - before;
            if (b == 0)
                f.growthFirst = used;
            if (b == Blocks - 1)
                f.growthLast = used;
        }
    }
    std::fprintf(stderr, "  one in flight\n");
    constexpr int Batches = 16;
    double echoBest = 1e9, best = 1e9, cpu = 0;
    for (int b = 0; b < Batches; ++b) {
        const double e = echo.run(perBatch, 1);
        const double before = cpuSeconds(answerer);
        const double c = program.run(perBatch, 1);
        cpu += cpuSeconds(answerer) - before;
        if (e < 0 || c < 0)
            return false;
        echoBest = std::min(echoBest, e);
        best = std::min(best, c);
    }
    f.echoRoundTrip = echoBest / perBatch;
    f.roundTrip = best / perBatch;
    f.cpuPerFrame = cpu / (Batches * perBatch);
    std::fprintf(stderr, "    %.1f us, echo %.1f us, cpu %.1f us\n", f.roundTrip * 1e6, f.echoRoundTrip * 1e6,
                 f.cpuPerFrame * 1e6);
    for (int i = 0; i < 3; ++i) {
        const int frames = std::max(2 * InFlight[i], perBatch);
        std::fprintf(stderr, "  %d in flight\n", InFlight[i]);
        double e = 1e9, c = 1e9;
        for (int b = 0; b < 6; ++b) {
            const double eb = echo.run(frames, InFlight[i]);
            const double cb = program.run(frames, InFlight[i]);
            if (eb < 0 || cb < 0)
                return false;
            e = std::min(e, eb);
            c = std::min(c, cb);
        }
        f.echoRate[i] = frames / e;
        f.rate[i] = frames / c;
        std::fprintf(stderr, "    %.0f frames/s, echo %.0f\n", f.rate[i], f.echoRate[i]);
    }
    std::fprintf(stderr, "  burst\n");
    f.echoBurst = echo.run(Burst, Burst);
    f.burst = program.run(Burst, Burst); // a failure is a figure: the call was reset
    return true;
}

// Starts a copy with the window hidden or shown, measures it, and hangs up.
bool measureCopy(int argc, char** argv, const QString& home, Driver& echo, int echoFd, bool shown,
                 int perBatch, int growth, int serverCpu, Figures& f)
{
    const pid_t answerer = ::fork();
    if (answerer == 0) {
        endWithParent();
        runOn(serverCpu);
        ::close(echoFd); // else the echo server never sees this side hang up
        programAnswerer(argc, argv, home, shown);
    }
    Driver program;
    bool ok =
        program.open(ControlPort, 250) && measure(echo, program, answerer, perBatch, shown ? growth : 0, f);
    program.close();
    ::kill(answerer, SIGKILL);
    ::waitpid(answerer, nullptr, 0);
    return ok;
}

void report(const char* title, const Figures& f)
{
    std::printf("%s\n", title);
    std::printf("  one in flight:   %7.1f us per round trip, echo %7.1f us, ratio %5.2f\n", f.roundTrip * 1e6,
                f.echoRoundTrip * 1e6, f.roundTrip / f.echoRoundTrip);
    std::printf("  answerer CPU:    %7.1f us per frame\n", f.cpuPerFrame * 1e6);
    for (int i = 0; i < 3; ++i)
        std::printf("  %4d in flight:  %9.0f frames/s, echo %9.0f frames/s, ratio %5.2f\n", InFlight[i],
                    f.rate[i], f.echoRate[i], f.rate[i] / f.echoRate[i]);
    if (f.burst < 0)
        std::printf("  burst of %d in one write: NOT answered in full and in order\n", Burst);
    else
        std::printf("  burst of %d in one write: answered in order in %.1f ms, echo %.1f ms, ratio %5.2f\n",
                    Burst, f.burst * 1e3, f.echoBurst * 1e3, f.echoBurst / f.burst);
}

} // namespace

int main(int argc, char** argv)
{
    const int perBatch = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1500;
    const int growth = argc > 2 ? std::max(0, std::atoi(argv[2])) : 100000;
    const bool isolated = enterPrivateLoopback();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit()); // a private component registry
    const QString library = QStringLiteral(VELNARO_BIN_DIR "/libwirelet.so");
    QString error;
    if (!wirelet::host::registerLibrary(library, &error)) {
        std::fprintf(stderr, "bench_controlroundtrip: %s\n", qPrintable(error));
        return 1;
    }

    const int echoListen = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(echoListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = loopback(EchoPort);
    if (::bind(echoListen, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(echoListen, 1) != 0) {
        std::perror("bench_controlroundtrip: echo port");
        return 1;
    }
    const Places places = choosePlaces();
    runOn(places.driver);
    const pid_t echoPid = ::fork();
    if (echoPid == 0) {
        endWithParent();
        runOn(places.server);
        echoServer(echoListen);
    }
    ::close(echoListen);
    Driver echo;
    if (!echo.open(EchoPort, 50))
        return 1;

    Figures hidden, shown;
    const bool ok =
        measureCopy(argc, argv, home.path(), echo, echo.fd(), false, perBatch, growth, places.server,
                    hidden) &&
        measureCopy(argc, argv, home.path(), echo, echo.fd(), true, perBatch, growth, places.server, shown);
    echo.close();
    ::waitpid(echoPid, nullptr, 0);
    if (!ok) {
        std::fprintf(stderr, "bench_controlroundtrip: a run failed (a reply missing, out of order, or the "
                             "connection ended)\n");
        return 1;
    }

    std::printf("control frames of %d bytes on %s loopback, %d per batch, best batch of each\n",
                int(Filler.size() + 18), isolated ? "a private" : "the machine's", perBatch);
    std::printf("driver on CPU %d, echo and program on CPU %d\n", places.driver, places.server);
    report("System Messages window hidden:", hidden);
    report("System Messages window shown:", shown);
    std::printf("logged frame, window shown against hidden: %5.2f (answerer CPU per frame)\n",
                shown.cpuPerFrame / hidden.cpuPerFrame);
    if (growth > 0)
        std::printf("%d lines shown, the last tenth against the first: %5.2f (answerer CPU)\n", growth,
                    shown.growthLast / shown.growthFirst);
    return 0;
}
