// SPDX-License-Identifier: GPL-3.0-or-later
// The demo call's figures, between two copies of the program binary worked through their
// windows: call set-up (alice started with --call until both windows show the peer's name),
// chat line latency (Enter on one side until the line shows on the other), and the greeting and
// picture transfers, each beside a raw TCP fetch of the same file doing the same work (RawExchange)
// on the same CPUs, one after the other in turn. The copies bind the fixed ports, so the
// benchmark moves itself into a private network namespace when it may (as root), else it uses
// the machine's loopback.
//
//   bench_demo [calls] [chat lines] [greeting megabytes]
#include <BenchSupport.h>
#include <DemoCall.h>
#include <DemoTransfers.h>
#include <FileWatch.h>
#include <PrivateLoopback.h>
#include <RawExchange.h>
#include <SoundCompare.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Per call: the first transfers of each kind warm the copies (caches, first-use paths) and are
// not counted; then each timed transfer is paired with a raw one, the two in turn first.
constexpr int WarmUps = 2;
constexpr int GreetingsPerCall = 15;
constexpr int PicturesPerCall = 30;
// What a copy does once a transfer is over (playing a greeting, a progress text still due)
// is let pass before the next one.
constexpr int SettleMs = 60;
// A figure is the ratio over a group of pairs that ran one after the other (the raw times'
// median over the program's): one pair swings with what else the machine does.
constexpr int PairsPerGroup = 5;

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The program's and the baseline's times of one kind of transfer, pair by pair.
struct Pairs {
    std::vector<double> ratio; // the raw time over the program's, group by group
    std::vector<double> program, raw, programToFirst, rawToFirst, programRest, rawRest;
    std::vector<double> groupProgram, groupRaw;

    void add(double p, double r, double pFirst, double rFirst)
    {
        groupProgram.push_back(p);
        groupRaw.push_back(r);
        if (groupProgram.size() == size_t(PairsPerGroup)) {
            ratio.push_back(median(groupRaw) / median(groupProgram));
            callEnded();
        }
        program.push_back(p);
        raw.push_back(r);
        programToFirst.push_back(pFirst);
        rawToFirst.push_back(rFirst);
        programRest.push_back(p - pFirst);
        rawRest.push_back(r - rFirst);
    }
    // A group is never split over two calls.
    void callEnded()
    {
        groupProgram.clear();
        groupRaw.clear();
    }
    void print(const char* what, const char* from) const
    {
        std::printf(
            "%s: %.3f ms %s until the file is closed (to the first write %.3f, then %.3f), raw %.3f ms "
            "(%.3f, then %.3f); medians of %zu pairs\n",
            what, median(program), from, median(programToFirst), median(programRest), median(raw),
            median(rawToFirst), median(rawRest), program.size());
    }
};

bench::TransferTimes rawFetch(RawExchange& raw, FileWatch& watch, RawExchange::Kind kind,
                              const QString& source, const QString& target, qint64 size)
{
    watch.arm();
    if (!raw.press(kind, source, target, size))
        return {};
    const FileWatch::Seen seen = watch.waitClosed();
    const qint64 pressed = raw.pressedAt();
    return {pressed, seen.created, seen.firstWrite, seen.closed};
}

// alice sends her board as a picture, watched in bob's folder; returns once both are idle again.
FileWatch::Seen picture(DemoCall& call, FileWatch& watch)
{
    watch.arm();
    if (!call.caller().click(QStringLiteral("Scribble/Send!")))
        return {};
    const FileWatch::Seen seen = watch.waitClosed();
    for (DrivenCopy* copy : {&call.answerer(), &call.caller()}) {
        if (copy->waitFor(QStringLiteral("Scribble/StatusBar1"),
                          {{QStringLiteral("equals"), QStringLiteral("Idle")}})
                .isEmpty())
            return {};
    }
    return seen;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    const int lines = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const double megabytes = argc > 3 ? std::max(0.1, std::atof(argv[3])) : 4.0;
    const bool privateNet = enterPrivateLoopback();
    const bench::Cpus cpus = bench::chooseCpus();
    const bench::CallCpus callCpus(cpus);
    bench::runOn(cpus.driver);
    std::printf(
        "method: two started copies driven through their windows (QT_QPA_PLATFORM=%s), %s, in a plain call "
        "(bob has no key pair and answers alice's offer as an older copy); alice on CPUs %s, bob on %s, the "
        "driver on %d. Each transfer is paired with a raw TCP fetch of the same file doing the same work, "
        "run in turn (the two alternate which goes first): two processes pinned as alice and bob, on a "
        "control "
        "pair and a data pair connected once beforehand (64000-byte buffers each way, as the program's "
        "channels), the sender reading the file 64 kB at a time, the fetcher writing what arrives into a "
        "file; every file in memory (/dev/shm or the runtime folder). Greeting: from the press of Remote "
        "Message (alice's own time of it) until her TempMsg.wav is "
        "closed; raw: from the fetcher's wake-up on a press, a one-line request answered with the size, "
        "its file made, a one-line go-ahead answered with the bytes, until its file is closed. Picture: from "
        "bob making temp1.bmp (on alice's announcement) until he closes it; raw: from the fetcher making "
        "its file, a one-line go-ahead answered with the bytes, until it is closed. Files watched with "
        "inotify by the driver, alike for both. %d calls; per call %d warm-up transfers of each kind not "
        "counted, then %d greetings and %d pictures; each figure the median, with quartiles, of the ratios "
        "of "
        "groups of %d pairs in a row (the raw times' median over the program's), too noisy to count when the "
        "quartiles lie further apart than a "
        "quarter of the median\n",
        qgetenv("QT_QPA_PLATFORM").constData(),
        privateNet ? "a private network namespace" : "this machine's loopback",
        bench::CallCpus::text(callCpus.alice).constData(), bench::CallCpus::text(callCpus.bob).constData(),
        cpus.driver, calls, WarmUps, GreetingsPerCall, PicturesPerCall, PairsPerGroup);
    std::fflush(stdout);

    const QString speech = QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/speech.wav");
    // The copies' folders (their private folders among them, where a received greeting and
    // picture are written) in memory, as a desktop's runtime folder is: on a disk, writing back
    // what earlier transfers left swings a transfer's time by half.
    QString memory = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (memory.isEmpty() || !QFileInfo(memory).isWritable())
        memory = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                    : QDir::tempPath();
    QTemporaryDir scratch(QDir(memory).filePath(QStringLiteral("bench_demo-XXXXXX")));
    const QString greeting = scratch.filePath(QStringLiteral("greeting.wav"));
    if (!SoundCompare::writeRepeated(speech, greeting, megabytes)) {
        std::fprintf(stderr, "bench_demo: cannot write %s\n", qPrintable(greeting));
        return 1;
    }
    const qint64 greetingSize = QFileInfo(greeting).size();
    const QString rawFolder = scratch.filePath(QStringLiteral("raw"));
    QDir().mkpath(rawFolder);
    const QString rawTarget = QDir(rawFolder).filePath(QStringLiteral("fetched.bin"));
    const QString pictureSource = scratch.filePath(QStringLiteral("picture.bin"));

    std::vector<double> setup, chat;
    Pairs greetings, pictures;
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
            if (s > 0)
                continue;
            bench::moveTo(pid_t(call.caller().processId()), callCpus.alice);
            bench::moveTo(pid_t(call.answerer().processId()), callCpus.bob);
            if (call.caller()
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

        RawExchange raw(callCpus.alice, callCpus.bob);
        QString why;
        if (!raw.valid() || !bench::openLeaveMessage(call, &why)) {
            std::fprintf(stderr, "bench_demo: %s\n", raw.valid() ? qPrintable(why) : "no raw exchange");
            return 1;
        }
        FileWatch greetingWatch(bench::privateFolderOf(call.caller()), QStringLiteral("TempMsg.wav"));
        FileWatch rawWatch(rawFolder, QStringLiteral("fetched.bin"));
        for (int g = 0; g < WarmUps + GreetingsPerCall; ++g) {
            bench::TransferTimes p, r;
            for (int side = 0; side < 2; ++side) {
                if ((side + g) % 2 == 0)
                    p = bench::remoteMessage(call, greetingWatch, &why);
                else
                    r = rawFetch(raw, rawWatch, RawExchange::Kind::Greeting, greeting, rawTarget, 0);
                QThread::msleep(SettleMs);
            }
            if (!p.ok() || !r.ok())
                std::fprintf(stderr, "bench_demo: greeting %d: %s\n", g,
                             p.ok() ? "the raw fetch failed" : qPrintable(why));
            else if (g >= WarmUps)
                greetings.add(p.fromPressMs(), r.fromPressMs(), p.toFirstWriteMs(), r.toFirstWriteMs());
        }

        // The whiteboard, then its board sent as a picture again and again.
        for (const DemoCall::Step& step : call.steps()) {
            if (step.name == QLatin1String("whiteboard") && step.run().result != DemoStep::Result::Passed) {
                std::fprintf(stderr, "bench_demo: the whiteboard did not open\n");
                return 1;
            }
        }
        FileWatch pictureWatch(bench::privateFolderOf(call.answerer()), QStringLiteral("temp1.bmp"));
        for (int n = 0; n < WarmUps + PicturesPerCall; ++n) {
            FileWatch::Seen p;
            bench::TransferTimes r;
            for (int side = 0; side < 2; ++side) {
                if ((side + n) % 2 == 0) {
                    p = picture(call, pictureWatch);
                } else {
                    if (pictureBytes <= 0) { // the first one's size, learnt from the program's
                        p = picture(call, pictureWatch);
                        pictureBytes = p.size;
                        QFile f(pictureSource);
                        if (pictureBytes <= 0 || !f.open(QIODevice::WriteOnly) ||
                            f.write(QByteArray(pictureBytes, 'x')) != pictureBytes) {
                            std::fprintf(stderr, "bench_demo: no picture arrived\n");
                            return 1;
                        }
                    }
                    r = rawFetch(raw, rawWatch, RawExchange::Kind::Picture, pictureSource, rawTarget,
                                 pictureBytes);
                }
                QThread::msleep(SettleMs / 4);
            }
            if (!p.created || !p.firstWrite || !p.closed || !r.ok())
                std::fprintf(stderr, "bench_demo: picture %d: %s\n", n,
                             r.ok() ? "not seen whole" : "raw failed");
            else if (n >= WarmUps)
                pictures.add(double(p.closed - p.created) / 1e6, r.fromCreatedMs(),
                             double(p.firstWrite - p.created) / 1e6, double(r.firstWrite - r.created) / 1e6);
        }
        call.stop();
        greetings.callEnded();
        pictures.callEnded();
        QDir(work).removeRecursively(); // what the call played and received
    }

    std::printf("call set-up, --call until both windows show the peer: median %.0f ms over %d calls\n",
                median(setup), calls);
    std::printf(
        "chat line, Enter until it shows on the other side: median %.2f ms, worst %.2f ms over %zu lines\n",
        median(chat), chat.empty() ? 0.0 : *std::max_element(chat.begin(), chat.end()), chat.size());
    if (greetings.ratio.empty() || pictures.ratio.empty()) {
        std::printf("transfers: FAILED\n");
        return 1;
    }
    const QByteArray greetingName =
        QByteArray("greeting, ") + QByteArray::number(double(greetingSize) / 1e6, 'f', 1) + " MB";
    greetings.print(greetingName.constData(), "from the press");
    const QByteArray pictureName =
        QByteArray("picture, ") + QByteArray::number(double(pictureBytes) / 1e6, 'f', 2) + " MB";
    pictures.print(pictureName.constData(), "from its file made");
    bench::report("greeting from the press, speed against raw", bench::spread(greetings.ratio),
                  bench::Goal::AtLeast, 0.8);
    bench::report("picture, speed against raw", bench::spread(pictures.ratio), bench::Goal::AtLeast, 0.8);
    std::fflush(stdout);
    return 0;
}
