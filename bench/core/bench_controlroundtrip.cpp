// SPDX-License-Identifier: GPL-3.0-or-later
// Control frames ("Delay" n in, "TimeReturn" n out) answered by a started velnaro over its
// control port, against a minimal poll-based echo server that cuts the same frames and answers
// them with the same bytes, in the same run. One raw driver feeds both over loopback: one frame
// at a time, 1000 frames in flight, and a burst of 10000 frames offered in one write. The driver
// runs on one CPU, the program and the echo on another: left to the scheduler, where a woken
// server runs swings a round trip threefold between runs on a virtual machine. The program
// answers in server mode, as a user leaves it, after the driver called it as a peer would
// ("MyInfo", "SoundQuality"). As root it moves into a private network namespace, so the fixed
// port is its own.
//
//   bench_controlroundtrip [runs] [round trips per run]
#include <BenchSupport.h>
#include <PrivateLoopback.h>

#include <QByteArray>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

constexpr int EchoPort = 7001;
constexpr int ControlPort = 6001;
constexpr int InFlight = 1000;
constexpr int Burst = 10000;

// What follows every body: the markers around the 1400-byte filler the program sends.
const std::string& frameTail()
{
    static const std::string tail = "$$XX$$" + std::string(1400, '1') + "$$ZZ$$";
    return tail;
}

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// As the program's control socket: no delay, the kernel's buffers (which it only ever raises).
void noDelay(int fd)
{
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Bytes received, cut into frames where they lie: each byte is copied once, from the kernel,
// apart from the unfinished frame moved to the front when room runs out.
class Inbox {
public:
    Inbox() : m_bytes(1 << 20) {}

    // One receive: the bytes it got, 0 when the peer closed, -1 when nothing waited or on error.
    ssize_t receive(int fd)
    {
        if (m_begin == m_end)
            m_begin = m_end = m_scanned = 0;
        if (m_bytes.size() - m_end < 65536) {
            std::memmove(m_bytes.data(), m_bytes.data() + m_begin, m_end - m_begin);
            m_end -= m_begin;
            m_scanned -= std::min(m_scanned, m_begin);
            m_begin = 0;
            if (m_bytes.size() - m_end < 65536)
                m_bytes.resize(m_bytes.size() * 2);
        }
        const ssize_t n = ::recv(fd, m_bytes.data() + m_end, m_bytes.size() - m_end, MSG_DONTWAIT);
        if (n > 0)
            m_end += size_t(n);
        return n;
    }

    // The body of the next whole frame, if one has arrived.
    bool next(std::string_view& body)
    {
        const std::string_view waiting(m_bytes.data() + m_begin, m_end - m_begin);
        const size_t from = m_scanned > m_begin ? m_scanned - m_begin : 0;
        const size_t end = waiting.find("$$ZZ$$", from);
        if (end == std::string_view::npos) {
            m_scanned = m_end > 5 ? m_end - 5 : 0;
            return false;
        }
        const size_t start = waiting.substr(0, end).find("$$XX$$");
        body = waiting.substr(0, start == std::string_view::npos ? end : start);
        m_begin += end + 6;
        m_scanned = m_begin;
        return true;
    }

private:
    std::vector<char> m_bytes;
    size_t m_begin = 0, m_end = 0, m_scanned = 0;
};

// Frames waiting to be sent, written once into one buffer and sent from where the last send
// stopped.
class Outbox {
public:
    void add(std::string_view head, std::string_view rest = {})
    {
        if (m_sent > 0 && m_sent * 2 >= m_bytes.size()) { // what was sent goes, now and then
            m_bytes.erase(m_bytes.begin(), m_bytes.begin() + std::ptrdiff_t(m_sent));
            m_sent = 0;
        }
        m_bytes.insert(m_bytes.end(), head.begin(), head.end());
        m_bytes.insert(m_bytes.end(), rest.begin(), rest.end());
        const std::string& tail = frameTail();
        m_bytes.insert(m_bytes.end(), tail.begin(), tail.end());
    }
    bool empty() const { return m_sent == m_bytes.size(); }
    // False when the connection failed.
    bool send(int fd)
    {
        if (empty())
            return true;
        const ssize_t n =
            ::send(fd, m_bytes.data() + m_sent, m_bytes.size() - m_sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            m_sent += size_t(n);
        if (empty())
            m_bytes.clear(), m_sent = 0;
        return n >= 0 || errno == EAGAIN;
    }

private:
    std::vector<char> m_bytes;
    size_t m_sent = 0;
};

// The baseline: answers each "Delay" frame with a "TimeReturn" frame, one poll loop, no Qt.
[[noreturn]] void echoServer(int listenFd)
{
    const int fd = ::accept(listenFd, nullptr, nullptr);
    noDelay(fd);
    Inbox in;
    Outbox out;
    for (;;) {
        pollfd p{fd, short(POLLIN | (out.empty() ? 0 : POLLOUT)), 0};
        if (::poll(&p, 1, -1) < 0)
            break;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = in.receive(fd);
            if (n == 0 || (n < 0 && errno != EAGAIN))
                break;
            std::string_view body;
            while (in.next(body)) {
                if (body.substr(0, 5) == "Delay")
                    out.add("TimeReturn", body.substr(5));
            }
        }
        if (!out.send(fd))
            break;
    }
    ::_exit(0);
}

// One raw connection that keeps a number of "Delay" frames in flight and checks that the
// "TimeReturn" frames come back complete and in order. Other frames are skipped; a "Delay" from
// the other side is answered, as a peer does.
class Driver {
public:
    bool open(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in a = loopback(port);
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
            return false;
        noDelay(m_fd);
        return true;
    }
    // Calls as a peer does and waits for the answerer's "MyInfo".
    bool introduce()
    {
        m_out.add("MyInfoBench$$bench@localhost");
        m_out.add("SoundQuality1");
        const double until = bench::now() + 10;
        while (bench::now() < until) {
            if (!m_out.send(m_fd))
                return false;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0 && m_in.receive(m_fd) == 0)
                return false;
            std::string_view body;
            while (m_in.next(body)) {
                if (body.substr(0, 6) == "MyInfo")
                    return true;
            }
        }
        return false;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    struct Result {
        bool ok = false;
        double seconds = 0;
        std::vector<double> roundTrips; // with one in flight: each, in seconds
    };

    // total frames answered with inFlight outstanding. With inFlight == total every frame is
    // offered to the socket in one write.
    Result run(int total, int inFlight)
    {
        Result r;
        if (inFlight == 1)
            r.roundTrips.reserve(size_t(total));
        char number[32];
        int sent = 0, answered = 0;
        double askedAt = 0;
        const double t0 = bench::now();
        while (answered < total) {
            while (sent < total && sent - answered < inFlight) {
                const int n = std::snprintf(number, sizeof number, "%lld", m_next + sent++);
                m_out.add("Delay", std::string_view(number, size_t(n)));
            }
            if (inFlight == 1 && askedAt == 0)
                askedAt = bench::now();
            if (!m_out.send(m_fd))
                return r;
            pollfd p{m_fd, short(POLLIN | (m_out.empty() ? 0 : POLLOUT)), 0};
            if (::poll(&p, 1, 10000) <= 0)
                return r;
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = m_in.receive(m_fd);
                if (n == 0 || (n < 0 && errno != EAGAIN))
                    return r;
            }
            std::string_view body;
            while (m_in.next(body)) {
                if (body.substr(0, 5) == "Delay") {
                    m_out.add("TimeReturn", body.substr(5));
                    continue;
                }
                if (body.substr(0, 10) != "TimeReturn")
                    continue;
                const int n = std::snprintf(number, sizeof number, "%lld", m_next + answered);
                if (body.substr(10) != std::string_view(number, size_t(n)))
                    return r;
                ++answered;
                if (inFlight == 1) {
                    const double at = bench::now();
                    r.roundTrips.push_back(at - askedAt);
                    askedAt = 0;
                }
            }
        }
        r.seconds = bench::now() - t0;
        m_next += total;
        r.ok = true;
        return r;
    }

private:
    int m_fd = -1;
    long long m_next = 0;
    Inbox m_in;
    Outbox m_out;
};

double median(std::vector<double> v)
{
    return bench::spread(std::move(v)).median;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 11;
    const int perRun = argc > 2 ? std::max(100, std::atoi(argv[2])) : 2000;
    const bool isolated = enterPrivateLoopback();
    ::signal(SIGPIPE, SIG_IGN);
    QTemporaryDir home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    const QByteArray profile = home.filePath(QStringLiteral("profile")).toLocal8Bit();
    ::mkdir(profile.constData(), 0700);
    if (FILE* f = std::fopen((profile + "/settings.ini").constData(), "w")) {
        std::fputs("[Startup]\nSRVMode=1\n", f);
        std::fclose(f);
    }
    const bench::Cpus cpus = bench::chooseCpus();
    bench::runOn(cpus.driver);

    const int echoListen = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(echoListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = loopback(EchoPort);
    if (::bind(echoListen, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(echoListen, 1) != 0) {
        std::perror("bench_controlroundtrip: echo port");
        return 1;
    }
    const pid_t echoPid = ::fork();
    if (echoPid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        bench::runOn(cpus.server);
        echoServer(echoListen);
    }
    ::close(echoListen);
    const pid_t program = bench::spawn(VELNARO_BIN_DIR "/velnaro", {"--profile", profile}, cpus.server);
    for (const double until = bench::now() + 20; !bench::listening(ControlPort) && bench::now() < until;)
        ::usleep(2000);
    Driver echo, velnaro;
    if (!echo.open(EchoPort) || !velnaro.open(ControlPort) || !velnaro.introduce()) {
        std::fprintf(stderr, "bench_controlroundtrip: the program or the echo did not answer\n");
        bench::kill(program);
        return 1;
    }

    std::printf(
        "method: a started velnaro (server mode, System Messages window shown, QT_QPA_PLATFORM=offscreen) "
        "called as a peer would, against a poll-based echo server answering the same frames "
        "(%zu-byte \"TimeReturn\" frames) with the same bytes; one raw driver on CPU %d, both servers "
        "on CPU %d, %s loopback; %d runs, echo and program alternating in each; ratios per run, "
        "their median and quartiles; a row is too noisy to count when its quartiles lie further "
        "apart than a fifth of its median\n",
        10 + 4 + frameTail().size(), cpus.driver, cpus.server, isolated ? "a private" : "the machine's",
        runs);
    std::fflush(stdout);
    echo.run(500, 1); // warm-up: caches, the program's first replies
    velnaro.run(500, 1);
    velnaro.run(2 * InFlight, InFlight);

    bool ok = true;
    // Alternating which goes first, so a drift in the machine's load falls on both alike.
    auto pair = [&](auto measure, std::vector<double>& ratios, std::vector<double>& echoes,
                    std::vector<double>& programs, int r) {
        double e = 0, p = 0;
        if (r % 2 == 0) {
            e = measure(echo);
            p = measure(velnaro);
        } else {
            p = measure(velnaro);
            e = measure(echo);
        }
        if (e <= 0 || p <= 0) {
            ok = false;
            return;
        }
        echoes.push_back(e);
        programs.push_back(p);
        ratios.push_back(p / e);
    };

    std::vector<double> rtRatio, rtEcho, rtProgram;
    const double cpuBefore = bench::cpuSeconds(program);
    for (int r = 0; r < runs && ok; ++r) {
        pair(
            [&](Driver& d) {
                const Driver::Result res = d.run(perRun, 1);
                return res.ok ? median(res.roundTrips) : -1.0;
            },
            rtRatio, rtEcho, rtProgram, r);
    }
    const double cpuPerFrame = (bench::cpuSeconds(program) - cpuBefore) / (double(runs) * perRun);

    std::vector<double> flightRatio, flightEcho, flightProgram;
    for (int r = 0; r < runs && ok; ++r) {
        pair(
            [&](Driver& d) {
                const Driver::Result res = d.run(20 * InFlight, InFlight);
                return res.ok ? res.seconds : -1.0;
            },
            flightRatio, flightEcho, flightProgram, r);
    }
    std::vector<double> burstRatio, burstEcho, burstProgram;
    for (int r = 0; r < runs && ok; ++r) {
        pair(
            [&](Driver& d) {
                const Driver::Result res = d.run(Burst, Burst);
                return res.ok ? res.seconds : -1.0;
            },
            burstRatio, burstEcho, burstProgram, r);
    }
    echo.close();
    velnaro.close();
    bench::kill(program);
    ::waitpid(echoPid, nullptr, 0);
    if (!ok) {
        std::fprintf(stderr, "bench_controlroundtrip: a run failed (a reply missing, out of order, or the "
                             "connection ended)\n");
        return 1;
    }

    // Throughput is the inverse of a run's time: the echo's time over the program's.
    for (double& r : flightRatio)
        r = 1 / r;
    for (double& r : burstRatio)
        r = 1 / r;
    std::printf("one in flight: round trip median %.1f us, echo %.1f us (the median of each run's round "
                "trips, %d a run); program CPU %.1f us a frame\n",
                median(rtProgram) * 1e6, median(rtEcho) * 1e6, perRun, cpuPerFrame * 1e6);
    std::printf("%d in flight: %.0f frames/s, echo %.0f frames/s (%d frames a run)\n", InFlight,
                20 * InFlight / median(flightProgram), 20 * InFlight / median(flightEcho), 20 * InFlight);
    std::printf("burst of %d in one write: answered in order in %.1f ms, echo %.1f ms\n", Burst,
                median(burstProgram) * 1e3, median(burstEcho) * 1e3);
    bench::report("1 in flight, round trip against echo", bench::spread(rtRatio, 0.2), bench::Goal::AtMost,
                  1.15);
    bench::report("1000 in flight, throughput against echo", bench::spread(flightRatio, 0.2),
                  bench::Goal::AtLeast, 0.6);
    bench::report("burst of 10000, throughput against echo", bench::spread(burstRatio, 0.2),
                  bench::Goal::AtLeast, 0.6);
    return 0;
}
