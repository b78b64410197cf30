// SPDX-License-Identifier: GPL-3.0-or-later
// What a start costs: the time until the control port listens, the memory held once started,
// and what the idle program does, each as a ratio against a Qt hello-world that shows a window
// and listens right after show(), run alternately in the same run on the same CPU. The program
// runs in server mode on its first start (its System Messages window opens), as a user meets
// it. As root it moves into a private network namespace, so the fixed port is its own.
//
//   bench_startup [runs] [idle seconds]
#include <BenchSupport.h>
#include <PrivateLoopback.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct Start {
    double seconds = -1;
    long rssKb = -1;
};

// Starts program on cpu, waits until port listens (polled from this CPU), then for the window's
// first paint and whatever the start leaves for the event loop, and reads its memory.
Start start(const QByteArray& program, const QList<QByteArray>& args, int port, int cpu,
            pid_t* keep = nullptr)
{
    Start s;
    const double t0 = bench::now();
    const pid_t pid = bench::spawn(program, args, cpu);
    while (bench::now() - t0 < 20) {
        if (bench::listening(port)) {
            s.seconds = bench::now() - t0;
            break;
        }
        ::usleep(200); // polling is this benchmark's clock, on the driver's CPU
    }
    ::usleep(700000);
    s.rssKb = bench::rssKb(pid);
    if (keep)
        *keep = pid;
    else
        bench::kill(pid);
    return s;
}

// Where a process's resident memory lies, in KiB by kind, from its smaps: so a missed goal says
// what to look at.
std::map<std::string, long> memoryByKind(pid_t pid)
{
    std::map<std::string, long> kinds;
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return kinds;
    std::string kind;
    for (QByteArray line = smaps.readLine(); !line.isEmpty(); line = smaps.readLine()) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 5 && f[0].contains('-') && !f[0].endsWith(':')) {
            const QByteArray path = f.size() > 5 ? f[5] : QByteArray();
            if (path.isEmpty() || path.startsWith("[stack") || path.startsWith("[anon"))
                kind = "anonymous (windows' pixels, stacks)";
            else if (path == "[heap]")
                kind = "heap";
            else if (path.startsWith(VELNARO_BIN_DIR))
                kind = "own binaries";
            else if (path.contains("/libQt6"))
                kind = "Qt libraries";
            else if (path.contains("/fonts/"))
                kind = "fonts";
            else if (path.contains(".so"))
                kind = "other libraries and plug-ins";
            else
                kind = "other";
        } else if (f.size() >= 2 && f[0] == "Rss:") {
            kinds[kind] += f[1].toLong();
        }
    }
    return kinds;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 11;
    const int idleSeconds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 10;
    const bool isolated = enterPrivateLoopback();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    const QByteArray profile = home.filePath(QStringLiteral("profile")).toLocal8Bit();
    ::mkdir(profile.constData(), 0700);
    if (FILE* f = std::fopen((profile + "/settings.ini").constData(), "w")) {
        std::fputs("[Startup]\nSRVMode=1\n", f);
        std::fclose(f);
    }
    const QByteArray program = VELNARO_BIN_DIR "/velnaro";
    const QByteArray hello = VELNARO_BIN_DIR "/bench_startup_hello";
    const QList<QByteArray> programArgs{"--profile", profile};
    const bench::Cpus cpus = bench::chooseCpus();
    bench::runOn(cpus.driver);

    std::printf("method: velnaro (server mode, first start, System Messages window shown) against a Qt "
                "hello-world that listens right after show(); %d alternating starts each on CPU %d, "
                "the driver polling the port from CPU %d, %s loopback, QT_QPA_PLATFORM=%s; memory read "
                "0.7 s after the port listens; the median of the per-pair ratios\n",
                runs, cpus.server, cpus.driver, isolated ? "a private" : "the machine's",
                qgetenv("QT_QPA_PLATFORM").constData());
    start(program, programArgs, 6001, cpus.server); // warm-up: caches, the component's registry
    start(hello, {"7002"}, 7002, cpus.server);
    std::vector<double> time, memory;
    std::vector<double> programMs, helloMs, programMb, helloMb;
    for (int r = 0; r < runs; ++r) {
        Start p, h;
        if (r % 2 == 0) {
            p = start(program, programArgs, 6001, cpus.server);
            h = start(hello, {"7002"}, 7002, cpus.server);
        } else {
            h = start(hello, {"7002"}, 7002, cpus.server);
            p = start(program, programArgs, 6001, cpus.server);
        }
        if (p.seconds < 0 || h.seconds < 0 || p.rssKb < 0 || h.rssKb < 0) {
            std::fprintf(stderr, "bench_startup: a start did not come up\n");
            return 1;
        }
        time.push_back(p.seconds / h.seconds);
        memory.push_back(double(p.rssKb) / double(h.rssKb));
        programMs.push_back(p.seconds * 1e3);
        helloMs.push_back(h.seconds * 1e3);
        programMb.push_back(double(p.rssKb) / 1024);
        helloMb.push_back(double(h.rssKb) / 1024);
    }
    std::printf("start until listening: velnaro median %.1f ms, hello-world %.1f ms\n",
                bench::spread(programMs).median, bench::spread(helloMs).median);
    std::printf("memory after start:    velnaro median %.1f MB, hello-world %.1f MB\n",
                bench::spread(programMb).median, bench::spread(helloMb).median);
    bench::report("start until 6001 listens, against hello-world", bench::spread(time, 0.15),
                  bench::Goal::AtMost, 1.3);
    bench::report("RSS after start, against hello-world", bench::spread(memory, 0.05), bench::Goal::AtMost,
                  1.25);
    {
        pid_t p = -1, h = -1;
        start(program, programArgs, 6001, cpus.server, &p);
        start(hello, {"7002"}, 7002, cpus.server, &h);
        const auto pk = memoryByKind(p), hk = memoryByKind(h);
        bench::kill(p);
        bench::kill(h);
        std::printf("memory by kind, one more start of each (velnaro / hello-world, MB):\n");
        for (const auto& [kind, kb] : pk) {
            const auto other = hk.find(kind);
            std::printf("  %-40s %6.1f / %6.1f\n", kind.c_str(), double(kb) / 1024,
                        other == hk.end() ? 0.0 : double(other->second) / 1024);
        }
    }

    // Idle: both left alone, measured in two windows: the first seconds, and after the caret has
    // come to rest (it blinks for 10 s after the last input, as desktop toolkits let it).
    pid_t p = -1, h = -1;
    start(program, programArgs, 6001, cpus.server, &p);
    start(hello, {"7002"}, 7002, cpus.server, &h);
    std::printf("method: both started as above and left alone; wake-ups are the returns from waits "
                "(poll, futex and the like) of all their threads, traced with strace; CPU from /proc\n");
    auto idle = [&](const char* when, int seconds) {
        const double pc = bench::cpuSeconds(p);
        const long long pw = bench::wakeUps(p, seconds);
        const double cpu = (bench::cpuSeconds(p) - pc) * 1e3 / seconds;
        if (pw < 0)
            std::printf("idle %s, %d s: wake-ups could not be traced here (strace); velnaro %.1f ms CPU/s\n",
                        when, seconds, cpu);
        else
            std::printf("idle %s, %d s: velnaro %.1f wake-ups/s, %.1f ms CPU/s\n", when, seconds,
                        double(pw) / seconds, cpu);
        return pw;
    };
    idle("from the start (caret blinking)", 5);
    ::sleep(6);
    const long long rested = idle("after the caret rests", idleSeconds);
    bench::Spread s;
    s.median = s.low = s.high = double(rested) / idleSeconds;
    s.count = 1;
    s.noisy = rested < 0; // counted, not timed: load does not bend a count, but a missing trace does
    bench::report("idle wake-ups after the caret rests", s, bench::Goal::AtMost, 1.0, "/s");
    bench::kill(p);
    bench::kill(h);
    return 0;
}
