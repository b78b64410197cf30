// SPDX-License-Identifier: GPL-3.0-or-later
// The demo call's figures, between two copies of the program binary worked through their
// windows: call set-up (alice started with --call until both windows show the peer's name),
// chat line latency (Enter on one side until the line shows on the other), and the greeting and
// picture transfers against raw TCP sending as many bytes over loopback in the same run. The copies
// bind the fixed ports, so the benchmark moves itself into a private network namespace when it
// may (as root), else it uses the machine's loopback.
//
//   bench_demo [calls] [chat lines] [greeting megabytes]
#include <DemoCall.h>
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
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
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

// A greeting of about the given size: the speech file over and over, 16-bit 8 kHz mono.
bool writeGreeting(const QString& speech, const QString& path, double megabytes)
{
    const std::vector<double> said = SoundCompare::samplesOf(speech);
    if (said.empty())
        return false;
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f)
        return false;
    const auto wanted = sf_count_t(megabytes * 1e6 / 2);
    for (sf_count_t written = 0; written < wanted; written += sf_count_t(said.size()))
        sf_write_double(f, said.data(), sf_count_t(said.size()));
    sf_close(f);
    return true;
}

// The same bytes from one socket to another over loopback, plainly: ms for all of them.
double rawTcpMs(const QByteArray& bytes)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return -1;
    QElapsedTimer t;
    t.start();
    std::thread sender([&a, &bytes] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
            for (qsizetype sent = 0; sent < bytes.size();) {
                const ssize_t n =
                    ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
        }
        ::close(fd);
    });
    const int peer = ::accept(listener, nullptr, nullptr);
    std::vector<char> buffer(65536);
    qsizetype got = 0;
    for (ssize_t n; got < bytes.size() && (n = ::recv(peer, buffer.data(), buffer.size(), 0)) > 0;)
        got += n;
    const double ms = double(t.nsecsElapsed()) / 1e6;
    sender.join();
    ::close(peer);
    ::close(listener);
    return got == bytes.size() ? ms : -1;
}

// alice asks for bob's greeting: from the press, and from the first byte in her folder, until
// the last (ms; {-1, -1} on failure).
struct Transfer {
    double fromPress = -1;
    double fromFirstByte = -1;
};

Transfer greetingTransfer(DemoCall& call, qint64 size)
{
    DrivenCopy& alice = call.caller();
    DrivenCopy& bob = call.answerer();
    if (!bob.click(QStringLiteral("MainForm/AnsMachineSet")) ||
        bob.waitFor(QStringLiteral("ANForm/ListView1"), {{QStringLiteral("visible"), true}}).isEmpty() ||
        alice.waitFor(QStringLiteral("MainForm/AMachine"), {{QStringLiteral("enabled"), true}}).isEmpty() ||
        !alice.click(QStringLiteral("MainForm/AMachine")) ||
        alice.waitFor(QStringLiteral("LMessage/RMessage"), {{QStringLiteral("visible"), true}}).isEmpty()) {
        std::fprintf(stderr, "bench_demo: the leave-a-message window did not open (%s; %s)\n",
                     qPrintable(alice.lastError()), qPrintable(bob.lastError()));
        return {};
    }
    const QString arrived = QDir(alice.home()).filePath(QStringLiteral("TempMsg.wav"));
    QFile::remove(arrived);
    const QJsonObject press = alice.call({{QStringLiteral("op"), QStringLiteral("click")},
                                          {QStringLiteral("w"), QStringLiteral("LMessage/RMessage")}});
    if (!press.value(QStringLiteral("ok")).toBool())
        return {};
    // Polled finely: the figure is a transfer of tens of milliseconds.
    QElapsedTimer limit;
    limit.start();
    qint64 first = 0;
    for (qint64 got = 0; (got = QFileInfo(arrived).size()) < size;) {
        if (got > 0 && !first)
            first = steadyNs();
        if (limit.elapsed() > 60000) {
            std::fprintf(stderr, "bench_demo: %lld of %lld greeting bytes arrived\n",
                         static_cast<long long>(got), static_cast<long long>(size));
            return {};
        }
        QThread::usleep(100);
    }
    const qint64 last = steadyNs();
    return {(double(last) - press.value(QStringLiteral("at")).toDouble()) / 1e6,
            first ? double(last - first) / 1e6 : -1};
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
    if (watch < 0 || ::inotify_add_watch(watch, QFile::encodeName(bob.home()).constData(),
                                         IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE) < 0)
        return {};
    if (!alice.click(QStringLiteral("Scribble/Send!"))) {
        ::close(watch);
        return {};
    }
    QElapsedTimer limit;
    limit.start();
    const QString arrived = QDir(bob.home()).filePath(QStringLiteral("temp1.bmp"));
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
            if ((e->mask & (IN_CLOSE_WRITE | IN_DELETE)) && first)
                done = true;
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
    std::printf("network: %s\n", privateNet ? "private namespace" : "this machine's loopback");

    const QString speech = QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/speech.wav");
    QTemporaryDir scratch;
    const QString greeting = scratch.filePath(QStringLiteral("greeting.wav"));
    if (!writeGreeting(speech, greeting, megabytes)) {
        std::fprintf(stderr, "bench_demo: cannot write %s\n", qPrintable(greeting));
        return 1;
    }
    QFile greetingFile(greeting);
    greetingFile.open(QIODevice::ReadOnly);
    const QByteArray greetingBytes = greetingFile.readAll();

    std::vector<double> setup, chat, transfer, pressToLast, raw, picture, pictureRaw;
    qint64 pictureBytes = 0;
    for (int i = 0; i < calls; ++i) {
        DemoCall call({QStringLiteral(VELNARO_BIN_DIR), scratch.filePath(QStringLiteral("call%1").arg(i)),
                       speech, greeting});
        const QList<DemoCall::Step> steps = call.steps();
        for (int s = 0; s < 2; ++s) { // the call, then the chat windows
            const DemoStep step = steps[s].run();
            if (step.result == DemoStep::Result::Failed) {
                std::fprintf(stderr, "bench_demo: %s: %s\n", qPrintable(steps[s].name),
                             qPrintable(step.seen));
                return 1;
            }
        }
        setup.push_back(call.setupMs());
        for (int n = 0; n < lines; ++n) {
            const double ms = call.chatLine(n % 2 == 0, QStringLiteral("line %1 of %2 #").arg(n).arg(i));
            if (ms >= 0)
                chat.push_back(ms);
        }
        const Transfer t = greetingTransfer(call, greetingBytes.size());
        if (t.fromFirstByte > 0) {
            transfer.push_back(t.fromFirstByte);
            pressToLast.push_back(t.fromPress);
        }
        raw.push_back(rawTcpMs(greetingBytes));

        // The whiteboard, then its board sent as a picture a few times.
        const QList<DemoCall::Step> all = call.steps();
        for (const DemoCall::Step& step : all) {
            if (step.name == QLatin1String("whiteboard") && step.run().result != DemoStep::Result::Passed) {
                std::fprintf(stderr, "bench_demo: the whiteboard did not open\n");
                return 1;
            }
        }
        for (int n = 0; n < 5; ++n) {
            const PictureTransfer p = pictureTransfer(call);
            if (p.ms <= 0)
                continue;
            picture.push_back(p.ms);
            pictureBytes = p.bytes;
            pictureRaw.push_back(rawTcpMs(QByteArray(p.bytes, 'x')));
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
    const double program = mb / (median(transfer) / 1000), tcp = mb / (median(raw) / 1000);
    std::printf("greeting transfer, %.1f MB: %.1f MB/s (%.1f ms first to last byte; %.1f ms from the press); "
                "raw TCP %.1f MB/s (%.1f ms); ratio %.2f (aim: 0.8)\n",
                mb, program, median(transfer), median(pressToLast), tcp, median(raw), program / tcp);
    if (picture.empty()) {
        std::printf("picture transfer: FAILED\n");
        return 1;
    }
    const double pmb = double(pictureBytes) / 1e6;
    const double pictureRate = pmb / (median(picture) / 1000), pictureTcp = pmb / (median(pictureRaw) / 1000);
    std::printf(
        "picture transfer, %.2f MB: %.1f MB/s (%.2f ms first to last byte); raw TCP %.1f MB/s (%.2f ms); "
        "ratio %.2f (aim: 0.8)\n",
        pmb, pictureRate, median(picture), pictureTcp, median(pictureRaw), pictureRate / pictureTcp);
    std::fflush(stdout);
    return 0;
}
