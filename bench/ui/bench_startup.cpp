// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up until the control port listens: the program in server mode (with its first-start
// System Messages window) against a Qt hello-world that shows a window and then listens, run
// alternately in the same run, best of each. As root it moves into a private network namespace,
// so the fixed port is its own.
//
//   bench_startup [runs]
#include <PrivateLoopback.h>
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

bool listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return up;
}

// Seconds from the start of the program until port listens, or a negative value.
double startUntilListening(const QByteArray& program, const QList<QByteArray>& args, int port)
{
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(program.constData())};
        for (const QByteArray& a : args)
            argv.push_back(const_cast<char*>(a.constData()));
        argv.push_back(nullptr);
        ::execv(program.constData(), argv.data());
        ::_exit(127);
    }
    double seconds = -1;
    while (clock.elapsed() < 20000) {
        if (listening(port)) {
            seconds = double(clock.nsecsElapsed()) / 1e9;
            break;
        }
        ::usleep(500); // polling is this benchmark's clock; nothing else waits on it
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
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

    startUntilListening(program, {"--profile", profile}, 6001); // warm-up: caches, registry
    startUntilListening(hello, {"7002"}, 7002);
    double best = 1e9, helloBest = 1e9;
    for (int r = 0; r < runs; ++r) {
        const double p = startUntilListening(program, {"--profile", profile}, 6001);
        const double h = startUntilListening(hello, {"7002"}, 7002);
        if (p < 0 || h < 0) {
            std::fprintf(stderr, "bench_startup: a start did not come up\n");
            return 1;
        }
        best = std::min(best, p);
        helloBest = std::min(helloBest, h);
    }
    std::printf("start-up until listening, best of %d on %s loopback\n", runs,
                isolated ? "a private" : "the machine's");
    std::printf("velnaro (server mode):  %7.1f ms\n", best * 1e3);
    std::printf("Qt hello-world window:  %7.1f ms\n", helloBest * 1e3);
    std::printf("ratio:                  %7.2f (aim: at most 1.5)\n", best / helloBest);
    return 0;
}
