// SPDX-License-Identifier: GPL-3.0-or-later
// The demo call's figures, between two copies of the program binary worked through their
// windows: call set-up (alice started with --call until both windows show the peer's name),
// chat line latency (Enter on one side until the line shows on the other), and the greeting and
// picture transfers, each against a raw transfer of the same file right after it: a connected
// loopback pair with the channel's buffers, a sending process that reads the file and a receiving
// process that writes it, timed the same way. The copies bind the fixed ports, so the benchmark
// moves itself into a private network namespace when it may (as root), else it uses the
// machine's loopback.
//
//   bench_demo [calls] [chat lines] [greeting megabytes]
#include <BenchSupport.h>
#include <DemoCall.h>
#include <DemoTransfers.h>
#include <PrivateLoopback.h>
#include <SoundCompare.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <sndfile.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The baseline for a transfer: the same bytes from a file, through a connected loopback pair set
// up beforehand with the buffers the program's message and picture channels use (64000 bytes
// each way), into a file written by a receiving process as they arrive. A sending process starts
// on the press (a byte on a pipe), reads the file 64 kB at a time and sends it; the arrival is
// watched from here exactly as the program's is. No thread, connect or accept inside the time.
constexpr int ChannelBuffer = 64000;
constexpr int PicturesPerCall = 20;
constexpr int PictureGroup = 5;

struct RawTransfer {
    double fromPress = -1;   // the press until the last byte is in the file (ms)
    double firstToLast = -1; // the first byte in the file until the last (ms)
};

RawTransfer rawTransfer(const QString& source, const QString& folder, bool watched)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = in.size();
    in.close();
    const QString target = QDir(folder).filePath(QStringLiteral("raw.bin"));
    QFile::remove(target);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return {};
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int buffer = ChannelBuffer;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        return {};
    const int peer = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    ::setsockopt(peer, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    ::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray sourceName = QFile::encodeName(source);
    const pid_t receiver = ::fork();
    if (receiver == 0) {
        ::close(fd);
        // The file is made when the first bytes come, as the program's receiver makes it.
        std::vector<char> chunk(65536);
        int out = -1;
        for (qint64 got = 0; got < size;) {
            const ssize_t n = ::recv(peer, chunk.data(), chunk.size(), 0);
            if (n <= 0)
                ::_exit(1);
            if (out < 0)
                out = ::open(targetName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (::write(out, chunk.data(), size_t(n)) != n)
                ::_exit(1);
            got += n;
        }
        ::close(out);
        ::_exit(0);
    }
    ::close(peer);
    int press[2];
    if (::pipe(press) != 0)
        return {};
    const pid_t sender = ::fork();
    if (sender == 0) {
        ::close(press[1]);
        char go = 0;
        if (::read(press[0], &go, 1) != 1)
            ::_exit(1);
        const int file = ::open(sourceName.constData(), O_RDONLY);
        std::vector<char> block(65536);
        for (ssize_t n; (n = ::read(file, block.data(), block.size())) > 0;) {
            for (ssize_t sent = 0; sent < n;) {
                const ssize_t w = ::send(fd, block.data() + sent, size_t(n - sent), MSG_NOSIGNAL);
                if (w <= 0)
                    ::_exit(1);
                sent += w;
            }
        }
        ::_exit(0);
    }
    ::close(press[0]);
    ::close(fd);
    RawTransfer r;
    int watch = -1;
    if (watched) {
        watch = ::inotify_init1(IN_NONBLOCK);
        ::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_MODIFY | IN_CLOSE_WRITE);
    }
    const qint64 pressed = steadyNs();
    if (::write(press[1], "g", 1) != 1)
        return {};
    qint64 first = 0, last = 0;
    QElapsedTimer limit;
    limit.start();
    if (watched) {
        // As the picture's arrival: each write seen as it happens.
        alignas(inotify_event) char events[4096];
        bool done = false;
        while (!done && limit.elapsed() < 20000) {
            pollfd p{watch, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const qint64 at = steadyNs();
            const ssize_t n = ::read(watch, events, sizeof events);
            for (ssize_t i = 0; i < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + i);
                i += ssize_t(sizeof(inotify_event) + e->len);
                if (e->len == 0 || std::strcmp(e->name, "raw.bin") != 0)
                    continue;
                if (e->mask & IN_MODIFY) {
                    first = first ? first : at;
                    last = at;
                }
                if ((e->mask & IN_CLOSE_WRITE) && first) {
                    last = at;
                    done = true;
                }
            }
        }
        ::close(watch);
    } else {
        // As the greeting's arrival: the file's size polled finely.
        for (qint64 got = 0; (got = QFileInfo(target).size()) < size && limit.elapsed() < 60000;) {
            if (got > 0 && !first)
                first = steadyNs();
            QThread::usleep(100);
        }
        last = steadyNs();
    }
    ::close(press[1]);
    int status = 0;
    ::waitpid(sender, nullptr, 0);
    ::waitpid(receiver, &status, 0);
    if (status != 0 || QFileInfo(target).size() != size || !first)
        return {};
    r.fromPress = double(last - pressed) / 1e6;
    r.firstToLast = double(last - first) / 1e6;
    return r;
}

// alice sends her board as a picture: from the first byte of it in bob's folder to the last
// (ms; -1 on failure), and its size. bob removes the file once the picture shows.
struct PictureTransfer {
    double ms = -1;
    qint64 bytes = 0;
};

PictureTransfer pictureTransfer(DemoCall& call)
{
    DrivenCopy& alice = call.caller();
    DrivenCopy& bob = call.answerer();
    // Watched, not polled: the whole picture may be written, shown and removed between polls.
    const int watch = ::inotify_init1(IN_NONBLOCK);
    const QString bobsFolder = bench::privateFolderOf(bob);
    if (watch < 0 || ::inotify_add_watch(watch, QFile::encodeName(bobsFolder).constData(),
                                         IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE) < 0)
        return {};
    if (!alice.click(QStringLiteral("Scribble/Send!"))) {
        ::close(watch);
        return {};
    }
    QElapsedTimer limit;
    limit.start();
    const QString arrived = QDir(bobsFolder).filePath(QStringLiteral("temp1.bmp"));
    qint64 first = 0, last = 0, size = 0;
    bool done = false;
    alignas(inotify_event) char buffer[4096];
    while (!done && limit.elapsed() < 20000) {
        pollfd p{watch, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const qint64 at = steadyNs();
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        for (ssize_t i = 0; i < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + i);
            i += ssize_t(sizeof(inotify_event) + e->len);
            if (e->len == 0 || std::strcmp(e->name, "temp1.bmp") != 0)
                continue;
            if (e->mask & IN_MODIFY) {
                first = first ? first : at;
                last = at;
                size = std::max(size, QFileInfo(arrived).size());
            }
            if ((e->mask & (IN_CLOSE_WRITE | IN_DELETE)) && first) {
                last = (e->mask & IN_CLOSE_WRITE) ? at : last; // the file done, as the raw one's
                done = true;
            }
        }
    }
    ::close(watch);
    if (!done || size <= 0)
        return {};
    if (bob.waitFor(QStringLiteral("Scribble/StatusBar1"),
                    {{QStringLiteral("equals"), QStringLiteral("Idle")}})
            .isEmpty() ||
        alice
            .waitFor(QStringLiteral("Scribble/StatusBar1"),
                     {{QStringLiteral("equals"), QStringLiteral("Idle")}})
            .isEmpty())
        return {};
    return {double(last - first) / 1e6, size};
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int lines = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const double megabytes = argc > 3 ? std::max(0.1, std::atof(argv[3])) : 4.0;
    const bool privateNet = enterPrivateLoopback();
    std::printf(
        "method: two started copies driven through their windows (QT_QPA_PLATFORM=%s), %s, in a plain call "
        "(bob has no key pair and answers alice's offer as an older copy); the "
        "greeting timed from the press of Record Message to the last byte in alice's folder (its size "
        "polled every 0.1 ms), the picture from its first write in bob's folder until it is closed (watched "
        "with inotify); each against a raw transfer of the same file run right after it: a connected "
        "loopback pair with 64000-byte buffers set each way, as the program's channels have, a process "
        "that reads the file 64 kB at a time and sends it on a press, a process that writes what "
        "arrives into a file, watched the same way; greeting ratios pair by pair, picture ratios "
        "group by group (the sum of 5 pictures sent back to back, each followed by its raw transfer, "
        "against the sum of those raw transfers; 20 pictures a call); their median and quartiles; "
        "too noisy to count when the quartiles lie further apart than a quarter of the median\n",
        qgetenv("QT_QPA_PLATFORM").constData(),
        privateNet ? "a private network namespace" : "this machine's loopback");

    const QString speech = QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/speech.wav");
    QTemporaryDir scratch;
    const QString greeting = scratch.filePath(QStringLiteral("greeting.wav"));
    if (!SoundCompare::writeRepeated(speech, greeting, megabytes)) {
        std::fprintf(stderr, "bench_demo: cannot write %s\n", qPrintable(greeting));
        return 1;
    }
    QFile greetingFile(greeting);
    greetingFile.open(QIODevice::ReadOnly);
    const QByteArray greetingBytes = greetingFile.readAll();

    std::vector<double> setup, chat, transfer, pressToLast, raw, picture, pictureRaw;
    std::vector<double> greetingRatio, pictureRatio; // the raw time over the program's, pair by pair
    qint64 pictureBytes = 0;
    for (int i = 0; i < calls; ++i) {
        const QString work = scratch.filePath(QStringLiteral("call%1").arg(i));
        bench::withoutKeyPair(QDir(work).filePath(QStringLiteral("bob")));
        DemoCall call({QStringLiteral(VELNARO_BIN_DIR), work, speech, greeting});
        const QList<DemoCall::Step> steps = call.steps();
        for (int s = 0; s < 2; ++s) { // the call, then the chat windows
            const DemoStep step = steps[s].run();
            if (step.result == DemoStep::Result::Failed) {
                std::fprintf(stderr, "bench_demo: %s: %s\n", qPrintable(steps[s].name),
                             qPrintable(step.seen));
                return 1;
            }
            if (s == 0 && call.caller()
                              .waitFor(QStringLiteral("MainForm/SecurityPanel"),
                                       {{QStringLiteral("contains"), QStringLiteral("Not encrypted")}}, 20000)
                              .isEmpty()) {
                std::fprintf(stderr, "bench_demo: the call did not settle as plain\n");
                return 1;
            }
        }
        setup.push_back(call.setupMs());
        for (int n = 0; n < lines; ++n) {
            const double ms = call.chatLine(n % 2 == 0, QStringLiteral("line %1 of %2 #").arg(n).arg(i));
            if (ms >= 0)
                chat.push_back(ms);
        }
        QString why;
        const bench::GreetingTransfer t = bench::greetingTransfer(call, greetingBytes.size(), &why);
        if (!why.isEmpty())
            std::fprintf(stderr, "bench_demo: %s\n", qPrintable(why));
        const RawTransfer rt = rawTransfer(greeting, scratch.path(), false);
        if (t.fromFirstByte > 0 && rt.fromPress > 0) {
            transfer.push_back(t.fromFirstByte);
            pressToLast.push_back(t.fromPress);
            raw.push_back(rt.fromPress);
            greetingRatio.push_back(rt.fromPress / t.fromPress);
        }

        // The whiteboard, then its board sent as a picture a few times.
        const QList<DemoCall::Step> all = call.steps();
        for (const DemoCall::Step& step : all) {
            if (step.name == QLatin1String("whiteboard") && step.run().result != DemoStep::Result::Passed) {
                std::fprintf(stderr, "bench_demo: the whiteboard did not open\n");
                return 1;
            }
        }
        // A picture of 0.1 MB moves in tens of microseconds, about what waking the watcher costs:
        // each figure is the sum of a group of pictures sent back to back against the sum of as
        // many raw transfers, so the wake-ups spread over the group.
        double groupProgram = 0, groupRaw = 0;
        int inGroup = 0;
        for (int n = 0; n < PicturesPerCall; ++n) {
            const PictureTransfer p = pictureTransfer(call);
            if (p.ms <= 0)
                continue;
            const QString same = scratch.filePath(QStringLiteral("picture.bin"));
            if (QFile f(same); !f.open(QIODevice::WriteOnly) || f.write(QByteArray(p.bytes, 'x')) != p.bytes)
                continue;
            const RawTransfer rp = rawTransfer(same, scratch.path(), true);
            if (rp.firstToLast <= 0)
                continue;
            picture.push_back(p.ms);
            pictureBytes = p.bytes;
            pictureRaw.push_back(rp.firstToLast);
            groupProgram += p.ms;
            groupRaw += rp.firstToLast;
            if (++inGroup == PictureGroup) {
                pictureRatio.push_back(groupRaw / groupProgram);
                groupProgram = groupRaw = 0;
                inGroup = 0;
            }
        }
        call.stop();
    }

    const double mb = double(greetingBytes.size()) / 1e6;
    std::printf("call set-up, --call until both windows show the peer: median %.0f ms over %d calls\n",
                median(setup), calls);
    std::printf(
        "chat line, Enter until it shows on the other side: median %.2f ms, worst %.2f ms over %zu lines\n",
        median(chat), chat.empty() ? 0.0 : *std::max_element(chat.begin(), chat.end()), chat.size());
    if (transfer.empty()) {
        std::printf("greeting transfer: FAILED\n");
        return 1;
    }
    std::printf("greeting, %.1f MB: %.1f ms from the press to the last byte in alice's folder (%.1f ms from "
                "the first), raw %.1f ms from the press\n",
                mb, median(pressToLast), median(transfer), median(raw));
    if (picture.empty()) {
        std::printf("picture transfer: FAILED\n");
        return 1;
    }
    std::printf(
        "picture, %.2f MB: %.3f ms from the first byte in bob's folder until it is closed, raw %.3f ms\n",
        double(pictureBytes) / 1e6, median(picture), median(pictureRaw));
    bench::report("greeting from the press, speed against raw", bench::spread(greetingRatio),
                  bench::Goal::AtLeast, 0.8);
    bench::report("picture, speed against raw", bench::spread(pictureRatio), bench::Goal::AtLeast, 0.8);
    std::fflush(stdout);
    return 0;
}
