// SPDX-License-Identifier: GPL-3.0-or-later
// A peer that floods an answering copy of the program with short finished chat lines, as fast
// as the copy takes them, and times the copy's echoes (one per line, on the control channel):
// lines per second over the first and the last 2000 lines of the flood, and their ratio. A chat
// window whose cost per line grows with its length shows as a ratio far below 1. Each of several
// floods goes to a fresh copy; the figure is the median of their ratios, with its quartiles.
// The copy binds the fixed ports, so the benchmark moves itself into a private network
// namespace when it may (as root); otherwise it stops.
//
//   bench_chatflood [lines [floods]]    (20000 lines by default, at least 4000; 9 floods)
#include <BenchSupport.h>
#include <ControlPeer.h>
#include <PrivateLoopback.h>
#include <ProgramCopy.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <sys/socket.h>

#include <vector>

namespace {

constexpr int Window = 2000;
constexpr double Goal = 0.8;
// A copy this slow is not worth waiting for: what it did by then is printed.
constexpr qint64 GiveUpMs = 600000;

const QByteArray Answerer =
    "[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Ann\nemail=ann@example.org\n";

// Counts the echoes in what the control channel has delivered so far.
class EchoCounter {
public:
    int count(const QByteArray& received)
    {
        for (;;) {
            const qsizetype z = received.indexOf("$$ZZ$$", m_cut);
            if (z < 0)
                return m_echoes;
            if (received.mid(m_cut, 6) == "ECHO: ")
                ++m_echoes;
            m_cut = z + 6;
        }
    }

private:
    qsizetype m_cut = 0;
    int m_echoes = 0;
};

double rate(const std::vector<qint64>& at, int from, int to)
{
    const qint64 ns = at[size_t(to)] - at[size_t(from)];
    return ns > 0 ? double(to - from) * 1e9 / double(ns) : 0;
}

struct Flood {
    bool done = false;
    double first = 0, last = 0, seconds = 0;
};

// One flood of `lines` lines into a fresh answering copy on cpu, its echoes timed.
Flood floodOnce(const QByteArray& flood, int lines, int cpu)
{
    Flood result;
    ProgramCopy copy(Answerer);
    if (!copy.started() || !QTest::qWaitFor([] { return listening(6001); }, 30000)) {
        std::printf("the copy did not start\n");
        return result;
    }
    bench::moveTo(pid_t(copy.pid()), {cpu});
    ControlPeer caller;
    if (!caller.connect(6001) ||
        !QTest::qWaitFor([&] { return caller.withPrefix(QStringLiteral("MyInfoAnn")).has_value(); }, 20000)) {
        std::printf("the copy did not answer\n");
        return result;
    }
    caller.send(QStringLiteral("MyInfoMallory$$m@example.org"));
    caller.send(QStringLiteral("SoundQuality1"));
    RawPeer chat;
    if (!QTest::qWaitFor(servicesListening, 10000) || !chat.connect(5999)) {
        std::printf("no chat connection\n");
        return result;
    }

    // at[k]: when the k-th echo arrived (at[0]: the first byte sent).
    std::vector<qint64> at(size_t(lines) + 1, 0);
    QElapsedTimer clock;
    clock.start();
    EchoCounter echoes;
    qsizetype sent = 0;
    int seen = 0;
    at[0] = clock.nsecsElapsed();
    while (seen < lines && clock.elapsed() < GiveUpMs) {
        pollfd fds[2] = {{caller.fd, POLLIN, 0}, {chat.fd, short(sent < flood.size() ? POLLOUT : 0), 0}};
        ::poll(fds, 2, 1000);
        if (sent < flood.size() && (fds[1].revents & POLLOUT)) {
            const ssize_t n = ::send(chat.fd, flood.constData() + sent, size_t(flood.size() - sent),
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                sent += n;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (fds[0].revents & (POLLHUP | POLLERR))
                break;
            const int before = seen;
            seen = std::min(echoes.count(caller.drain()), lines);
            const qint64 now = clock.nsecsElapsed();
            for (int k = before + 1; k <= seen; ++k)
                at[size_t(k)] = now;
        }
    }
    copy.stop();
    if (seen < lines) {
        std::printf("only %d of %d lines echoed in %lld s", seen, lines, clock.elapsed() / 1000);
        if (seen >= Window)
            std::printf("; first %d: %.0f lines/s", Window, rate(at, 0, Window));
        std::printf("\n");
        return result;
    }
    result.done = true;
    result.first = rate(at, 0, Window);
    result.last = rate(at, lines - Window, lines);
    result.seconds = double(at[size_t(lines)] - at[0]) / 1e9;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(QByteArray(argv[1]).toInt(), 2 * Window) : 20000;
    const int floods = argc > 2 ? std::max(QByteArray(argv[2]).toInt(), 1) : 9;
    if (!enterPrivateLoopback()) {
        std::printf("bench_chatflood: needs a private network namespace (run as root)\n");
        return 1;
    }
    const bench::Cpus cpus = bench::chooseCpus();
    bench::runOn(cpus.driver);
    std::printf("method: %d floods, each into a fresh answering copy of velnaro (%s) on CPU %d; a raw "
                "caller on CPU %d calls it, opens the chat connection and sends %d finished lines (\"n: "
                "flood line n\", no filler) as fast as the copy reads them; each line's echo on the control "
                "channel is timed on arrival; each flood's ratio is the last %d lines' rate over the first "
                "%d's; their median and quartiles\n",
                floods, VELNARO_BIN_DIR "/velnaro", cpus.server, cpus.driver, lines, Window, Window);

    QByteArray flood;
    for (int n = 1; n <= lines; ++n)
        flood += blockingRecord(QStringLiteral("%1: flood line %1\r$$XX$$$$ZZ$$").arg(n));
    std::printf("flood: %d lines, %lld bytes\n", lines, qlonglong(flood.size()));

    std::vector<double> ratios, firsts, lasts;
    for (int k = 0; k < floods; ++k) {
        const Flood f = floodOnce(flood, lines, cpus.server);
        if (!f.done) {
            std::printf("ratio: not measured (goal: last %d at least %.1fx the first)\n", Window, Goal);
            return 1;
        }
        std::printf("flood %d: first %d lines %.0f lines/s, last %d lines %.0f lines/s, whole flood %.1f s\n",
                    k + 1, Window, f.first, Window, f.last, f.seconds);
        firsts.push_back(f.first);
        lasts.push_back(f.last);
        ratios.push_back(f.first > 0 ? f.last / f.first : 0);
    }
    std::printf("first %d lines: median %.0f lines/s; last %d lines: median %.0f lines/s\n", Window,
                bench::spread(firsts).median, Window, bench::spread(lasts).median);
    bench::report("last 2000 lines against the first", bench::spread(ratios, 0.2), bench::Goal::AtLeast,
                  Goal);
    return 0;
}
