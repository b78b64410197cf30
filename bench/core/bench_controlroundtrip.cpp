// SPDX-License-Identifier: GPL-3.0-or-later
// A control message round trip: "Delay" out through SendCommand, the second copy's framer and
// dispatcher answer "TimeReturn", back through this copy's framer and dispatcher. The baseline
// is a raw-socket ping-pong of the same frames between two bare processes, in the same run.
// Both copies bind the fixed control port, so the benchmark moves itself into a private network
// namespace when it may (as root), else it uses the machine's loopback.
//
//   bench_controlroundtrip [round trips]
#include <FakeView.h>

#include <CallCore.h>
#include <ControlFramer.h>
#include <ProgramState.h>
#include <SendQueue.h>

#include <SettingsStore.h>
#include <WireletControl.h>
#include <wirelet/host.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <memory>

namespace {

constexpr int RawPort = 7001;

// Counts replies and sends the next probe from inside the dispatch, as the delay monitor would.
class Prober : public ServiceWindow {
public:
    CallCore* core = nullptr;
    int wanted = 0;
    int replies = 0;
    std::function<void()> done;
    void open() override {}
    void close() override {}
    bool isOpen() const override { return true; }
    void notify(Notice notice, const QString&) override
    {
        if (notice != Notice::TimeReturn)
            return;
        if (++replies >= wanted) {
            done();
            return;
        }
        core->SendCommand(QStringLiteral("Delay%1").arg(replies));
    }
};

bool privateLoopback()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "lo");
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    ::close(fd);
    return up;
}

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

// Reads one frame (up to its end marker) into buf; false at end of stream.
bool readFrame(int fd, QByteArray& pending, QByteArray& frame)
{
    char chunk[16384];
    for (;;) {
        const qsizetype end = pending.indexOf("$$ZZ$$");
        if (end >= 0) {
            frame = pending.left(end + 6);
            pending.remove(0, end + 6);
            return true;
        }
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        pending.append(chunk, n);
    }
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray frame(const QByteArray& body)
{
    return body + "$$XX$$" + QByteArray(1400, '1') + "$$ZZ$$";
}

// The raw second copy: answers each "Delay" frame with a "TimeReturn" frame.
[[noreturn]] void rawAnswerer(int listenFd)
{
    const int fd = ::accept(listenFd, nullptr, nullptr);
    noDelay(fd);
    QByteArray pending, request;
    while (readFrame(fd, pending, request)) {
        const QByteArray body = request.left(request.indexOf("$$XX$$"));
        if (!writeAll(fd, frame("TimeReturn" + body.mid(5))))
            break;
    }
    ::_exit(0);
}

// One raw connection for every batch of the baseline.
struct RawCaller {
    int fd = -1;
    QByteArray pending;

    bool open()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in a = loopback(RawPort);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
            return false;
        noDelay(fd);
        return true;
    }
    // Seconds for count round trips, or a negative value on failure.
    double run(int count)
    {
        QByteArray reply;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < count; ++i) {
            if (!writeAll(fd, frame("Delay" + QByteArray::number(i))) || !readFrame(fd, pending, reply))
                return -1;
        }
        return double(clock.nsecsElapsed()) / 1e9;
    }
};

struct Copy {
    std::array<std::unique_ptr<WireletControl>, 6> owned;
    FakeView view;
    ProgramState state;
    SendQueue sends;
    std::unique_ptr<CallCore> core;

    bool create()
    {
        view.hostName = view.ipAddress = QStringLiteral("127.0.0.1");
        view.serverTicked = true;
        view.soundTicked = false;
        Sockets s;
        WireletControl** places[] = {&s.Sock1, &s.Sock2, &s.Sock3, &s.Sock4, &s.Sock5, &s.Sock6};
        for (size_t i = 0; i < owned.size(); ++i) {
            owned[i].reset(WireletControl::create(QStringLiteral("Sock%1").arg(i + 1), nullptr));
            if (!owned[i]->isValid())
                return false;
            *places[i] = owned[i].get();
        }
        core = std::make_unique<CallCore>(s, view, state, sends);
        return true;
    }
};

// The second copy of the call logic: answers on 6001 until the caller hangs up.
[[noreturn]] void controlAnswerer(int argc, char** argv, const QString& home)
{
    QCoreApplication app(argc, argv);
    SettingsStore::useFile(home + QStringLiteral("/answerer.ini"));
    Copy copy;
    if (!copy.create())
        ::_exit(2);
    QObject::connect(
        copy.owned[1].get(), &WireletControl::Closed, &app, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
    copy.owned[1]->Listen(6001);
    ::_exit(app.exec());
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const bool isolated = privateLoopback();
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit()); // a private component registry
    const QString library = QStringLiteral(VELNARO_BIN_DIR "/libwirelet.so");
    QString error;
    if (!wirelet::host::registerLibrary(library, &error)) {
        std::fprintf(stderr, "bench_controlroundtrip: %s\n", qPrintable(error));
        return 1;
    }

    // Baseline: two bare processes.
    const int rawListen = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(rawListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = loopback(RawPort);
    if (::bind(rawListen, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(rawListen, 1) != 0) {
        std::perror("bench_controlroundtrip: raw port");
        return 1;
    }
    const pid_t raw = ::fork();
    if (raw == 0)
        rawAnswerer(rawListen);
    ::close(rawListen);
    RawCaller rawCaller;
    if (!rawCaller.open())
        return 1;

    // The call logic on both sides.
    const pid_t answerer = ::fork();
    if (answerer == 0) {
        ::close(rawCaller.fd); // else the raw answerer never sees this side hang up
        controlAnswerer(argc, argv, home.path());
    }
    QCoreApplication app(argc, argv);
    SettingsStore::useFile(home.filePath(QStringLiteral("caller.ini")));
    Copy caller;
    if (!caller.create())
        return 1;
    Prober prober;
    prober.core = caller.core.get();
    caller.core->windows().attach(ServiceWindows::Window::Delay, &prober);
    // The answerer needs a moment to listen: retry the call until it is up.
    QEventLoop wait;
    QTimer retry;
    QObject::connect(&retry, &QTimer::timeout, [&] {
        if (caller.state.ConnectPhase == 3) {
            retry.stop();
            wait.quit();
        } else if (!caller.state.Connecting) {
            caller.core->ActionButton_Click();
        }
    });
    retry.start(20);
    QTimer::singleShot(10000, &wait, &QEventLoop::quit);
    wait.exec();
    if (caller.state.ConnectPhase != 3) {
        std::fprintf(stderr, "bench_controlroundtrip: the call did not come up\n");
        ::kill(answerer, SIGTERM);
        return 1;
    }
    QEventLoop run;
    prober.done = [&] { run.quit(); };
    auto controlRun = [&](int trips) {
        prober.replies = 0;
        prober.wanted = trips;
        QElapsedTimer clock;
        clock.start();
        caller.core->SendCommand(QStringLiteral("Delay0"));
        run.exec();
        return double(clock.nsecsElapsed()) / 1e9;
    };

    // Batches alternate, so both see the same machine; the best batch of each counts (the
    // machine is shared, and other load only ever makes a batch slower).
    constexpr int Batches = 8;
    const int perBatch = std::max(1, count / Batches);
    rawCaller.run(200); // warm-up
    controlRun(200);
    double rawBest = 1e9, controlBest = 1e9;
    for (int b = 0; b < Batches; ++b) {
        const double r = rawCaller.run(perBatch);
        const double c = controlRun(perBatch);
        if (r < 0) {
            std::fprintf(stderr, "bench_controlroundtrip: the raw baseline failed\n");
            return 1;
        }
        rawBest = std::min(rawBest, r);
        controlBest = std::min(controlBest, c);
    }
    ::close(rawCaller.fd);
    ::waitpid(raw, nullptr, 0);
    caller.core->ActionButton_Click(); // hang up: the answerer ends
    ::waitpid(answerer, nullptr, 0);

    std::printf("control round trips: %d batches of %d on %s loopback, frames of %d bytes\n", Batches,
                perBatch, isolated ? "a private" : "the machine's", int(frame("Delay0").size()));
    std::printf("raw sockets:         %8.1f us per round trip (best batch)\n", rawBest * 1e6 / perBatch);
    std::printf("control channel:     %8.1f us per round trip (best batch)\n", controlBest * 1e6 / perBatch);
    std::printf("ratio control/raw:   %8.2f\n", controlBest / rawBest);
    return 0;
}
