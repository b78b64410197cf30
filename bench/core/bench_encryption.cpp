// SPDX-License-Identifier: GPL-3.0-or-later
// Encrypted against plain, in one run, over the program's own socket wrapper on loopback: two
// connected controls, once as an encrypted call's connection (the records of ChannelSecurity)
// and once as today's, alternating run by run. Figures, each plain's cost over encrypted's (goal
// at least 0.9): a control round trip ("Delay" with its 1400-byte filler, answered in kind), a
// chat line (a short text answered with a short echo), a greeting transfer (4 MiB one way in
// 16 KiB sends, as a file goes), and the CPU a voice stream costs (GSM packets of 65 bytes,
// sent and read one by one).
//
//   bench_encryption [runs]
#include <BenchSupport.h>

#include <ChannelSecurity.h>
#include <WireletControl.h>
#include <wirelet/host.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Processes events until done holds; false after 30 s.
bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 30000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

double processCpu()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Pair {
    std::unique_ptr<WireletControl> listener{WireletControl::create(QStringLiteral("server"), nullptr)};
    std::unique_ptr<WireletControl> client{WireletControl::create(QStringLiteral("client"), nullptr)};
    QByteArray atServer, atClient;

    bool open(int port, bool encrypted)
    {
        bool asked = false, connected = false;
        QObject::connect(listener.get(), &WireletControl::ConnectionRequest, [&] { asked = true; });
        QObject::connect(client.get(), &WireletControl::Connected, [&] { connected = true; });
        listener->Listen(port);
        client->Connect(QStringLiteral("127.0.0.1"), port);
        if (!waitUntil([&] { return asked; }))
            return false;
        listener->Accept();
        if (!waitUntil([&] { return connected; }))
            return false;
        QObject::disconnect(listener.get(), &WireletControl::ConnectionRequest, nullptr, nullptr);
        QObject::disconnect(client.get(), &WireletControl::Connected, nullptr, nullptr);
        for (WireletControl* c : {listener.get(), client.get()}) {
            QByteArray& into = c == listener.get() ? atServer : atClient;
            QObject::connect(c, &WireletControl::OnReceive, [c, &into] { into += c->ReceiveBytes(); });
        }
        if (encrypted) {
            ChannelSecurity::Key a, b;
            a.fill(1), b.fill(2);
            for (auto [c, send, read] : {std::tuple{listener.get(), a, b}, std::tuple{client.get(), b, a}}) {
                c->security().sendEncrypted(send);
                c->security().receiveEncrypted();
                c->security().setReceiveKey(read);
                c->securityChanged(c->security().outgoing({}));
            }
        }
        return true;
    }
    bool send(WireletControl& c, const QByteArray& bytes)
    {
        qsizetype at = 0;
        while (at < bytes.size()) {
            const int n = c.Send(bytes.mid(at), int(bytes.size() - at));
            if (n > 0)
                at += n;
            else // refused: room comes as an event
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        }
        return true;
    }
};

// Seconds for count exchanges of request and answer, each sent once the previous answer is in.
double exchanges(bool encrypted, int port, const QByteArray& request, const QByteArray& answer, int count)
{
    Pair p;
    if (!p.open(port, encrypted))
        return -1;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        p.send(*p.client, request);
        if (!waitUntil([&] { return p.atServer.size() >= request.size(); }))
            return -1;
        p.atServer.clear();
        p.send(*p.listener, answer);
        if (!waitUntil([&] { return p.atClient.size() >= answer.size(); }))
            return -1;
        p.atClient.clear();
    }
    return t.nsecsElapsed() / 1e9;
}

// Seconds (wall, or CPU) to move total bytes one way in sends of chunk bytes.
double oneWay(bool encrypted, int port, qsizetype total, qsizetype chunk, bool cpu)
{
    Pair p;
    if (!p.open(port, encrypted))
        return -1;
    const QByteArray piece(chunk, 'g');
    QElapsedTimer t;
    t.start();
    const double cpu0 = processCpu();
    qsizetype arrived = 0;
    for (qsizetype sent = 0; sent < total; sent += chunk) {
        p.send(*p.client, piece);
        arrived += p.atServer.size();
        p.atServer.clear();
        QCoreApplication::processEvents();
    }
    if (!waitUntil([&] {
            arrived += p.atServer.size();
            p.atServer.clear();
            return arrived >= total;
        }))
        return -1;
    return cpu ? processCpu() - cpu0 : t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 7;
    QString error;
    if (!wirelet::host::registerLibrary(QStringLiteral(VELNARO_BIN_DIR "/libwirelet.so"), &error)) {
        fprintf(stderr, "cannot load the socket component: %s\n", qPrintable(error));
        return 1;
    }
    const QByteArray filler = "$$XX$$" + QByteArray(1400, '1') + "$$ZZ$$";
    struct Figure {
        const char* name;
        std::function<double(bool, int)> measure;
        std::vector<double> ratios;
    };
    std::vector<Figure> figures = {
        {"control round trip, plain/encrypted",
         [&](bool e, int port) {
             return exchanges(e, port, "Delay123" + filler, "TimeReturn123" + filler, 2000);
         },
         {}},
        {"chat line, plain/encrypted",
         [&](bool e, int port) {
             return exchanges(e, port,
                              "\x0e"
                              "1: hello there",
                              "ECHO: 1: hello there$$XX$$$$ZZ$$", 2000);
         },
         {}},
        {"greeting transfer, plain/encrypted",
         [&](bool e, int port) { return oneWay(e, port, 4 << 20, 16384, false); },
         {}},
        {"voice CPU, plain/encrypted",
         [&](bool e, int port) { return oneWay(e, port, 65 * 20000, 65, true); },
         {}},
    };
    int port = 17100;
    for (int run = 0; run < runs; ++run) {
        for (Figure& f : figures) {
            // Alternating which goes first, so that neither always meets a warmer machine.
            const bool encryptedFirst = run % 2 == 1;
            const double first = f.measure(encryptedFirst, port++);
            const double second = f.measure(!encryptedFirst, port++);
            const double plain = encryptedFirst ? second : first;
            const double encrypted = encryptedFirst ? first : second;
            if (plain > 0 && encrypted > 0)
                f.ratios.push_back(encrypted / plain > 0 ? plain / encrypted : 0);
        }
    }
    bool all = true;
    for (const Figure& f : figures)
        all = bench::report(f.name, bench::spread(f.ratios), bench::Goal::AtLeast, 0.9) && all;
    return all ? 0 : 1;
}
