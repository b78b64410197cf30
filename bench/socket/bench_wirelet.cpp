// SPDX-License-Identifier: GPL-3.0-or-later
// Two figures, each against a raw POSIX loop doing the same work in the same run:
//  1. non-blocking Send/Receive of 64 KB blocks over loopback (MB/s);
//  2. blocking-mode record round trips of a 100-character text (round trips/s, best of
//     alternating batches).
#include <WireletTestSupport.h>
#include <wirelet/wirelet.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace wirelet;

namespace {

constexpr int kBlock = 64 * 1024;
constexpr int kBuffer = 64000; // the buffer size the program sets on its bulk channels

void waitUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A control from the module's factory that keeps no record of its events.
struct Ctrl : test::Ctrl {
    Ctrl() { probe.keep = false; }
};

// A connected pair of plain sockets on loopback.
void rawPair(int* a, int* b, bool nonBlocking)
{
    const int l = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(l, 1);
    socklen_t len = sizeof sa;
    ::getsockname(l, reinterpret_cast<sockaddr*>(&sa), &len);
    *a = ::socket(AF_INET, SOCK_STREAM | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    ::connect(*a, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    *b = ::accept4(l, nullptr, nullptr, nonBlocking ? SOCK_NONBLOCK : 0);
    ::close(l);
    for (int fd : {*a, *b}) {
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kBuffer, sizeof kBuffer);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kBuffer, sizeof kBuffer);
    }
}

double rawStream(qint64 total)
{
    int tx, rx;
    rawPair(&tx, &rx, true);
    std::vector<char> out(kBlock, 'x');
    std::vector<char> in(kBuffer + 1);
    qint64 sent = 0, got = 0;
    int offset = 0;
    QElapsedTimer t;
    t.start();
    while (got < total) {
        pollfd fds[2] = {{tx, short(sent < total ? POLLOUT : 0), 0}, {rx, POLLIN, 0}};
        ::poll(fds, 2, -1);
        if (fds[0].revents & POLLOUT) {
            const ssize_t n = ::send(tx, out.data() + offset, size_t(kBlock - offset), MSG_NOSIGNAL);
            if (n > 0) {
                sent += n;
                offset = int((offset + n) % kBlock);
            }
        }
        if (fds[1].revents & POLLIN) {
            // Like the control: one buffer of the receive-buffer size, kept from read to read.
            const ssize_t n = ::recv(rx, in.data(), kBuffer, 0);
            if (n > 0)
                got += n;
        }
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    ::close(tx);
    ::close(rx);
    return double(total) / 1e6 / seconds;
}

double controlStream(qint64 total)
{
    Ctrl server, client;
    const int port = freePort();
    server.probe.hooks[EVENTID_ConnectionRequest] = [&](const test::Probe::Event&) {
        server.call(DISPID_Accept);
    };
    server.call(DISPID_Listen, {Variant(int32_t(port))});
    client.call(DISPID_Connect, {Variant("127.0.0.1"), Variant(int32_t(port))});
    waitUntil(
        [&] { return client.call(DISPID_IsConnected).toBool() && server.call(DISPID_IsConnected).toBool(); });
    for (Ctrl* c : {&server, &client}) {
        c->call(DISPID_SetSendBuffer, {Variant(int32_t(kBuffer))});
        c->call(DISPID_SetReceiveBuffer, {Variant(int32_t(kBuffer))});
    }

    const QByteArray block(kBlock, 'x');
    qint64 sent = 0, got = 0;
    int offset = 0;
    // Sends until the socket takes no more; OnSend says when to go on.
    const auto pump = [&] {
        while (sent < total) {
            const QByteArray rest = offset ? block.mid(offset) : block;
            const int n = client.call(DISPID_Send, {Variant(rest), Variant(int32_t(rest.size()))}).toInt();
            if (n <= 0)
                break;
            sent += n;
            offset = (offset + n) % kBlock;
            if (offset != 0)
                break; // partial: the socket is full
        }
    };
    client.probe.hooks[EVENTID_OnSend] = [&](const test::Probe::Event&) { pump(); };
    server.probe.hooks[EVENTID_OnReceive] = [&](const test::Probe::Event&) {
        got += server.call(DISPID_Receive, {Variant(int16_t(1))}).toBytes().size();
    };
    QElapsedTimer t;
    t.start();
    pump();
    waitUntil([&] { return got >= total; });
    return double(total) / 1e6 / (double(t.nsecsElapsed()) / 1e9);
}

QByteArray recordOf(const QByteArray& text)
{
    return char(text.size()) + text;
}

// Both ends in one thread, so like the controls the loop waits for readiness (poll) before each
// read; `ordered` instead reads with blocking calls in the known order, the floor for this work.
double rawRoundTrips(int count, const QByteArray& text, bool ordered)
{
    int a, b;
    rawPair(&a, &b, !ordered);
    const QByteArray rec = recordOf(text);
    std::vector<char> buf(8192);
    const auto readRecord = [&](int fd) {
        int have = 0;
        while (have < 1 || have < 1 + static_cast<unsigned char>(buf[0])) {
            if (!ordered) {
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, -1);
            }
            const ssize_t n = ::recv(fd, buf.data() + have, buf.size() - size_t(have), 0);
            if (n <= 0)
                return;
            have += int(n);
        }
    };
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        ::send(a, rec.constData(), size_t(rec.size()), MSG_NOSIGNAL);
        readRecord(b);
        ::send(b, rec.constData(), size_t(rec.size()), MSG_NOSIGNAL);
        readRecord(a);
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    ::close(a);
    ::close(b);
    return count / seconds;
}

double controlRoundTrips(int count, const QByteArray& text)
{
    Ctrl server, client;
    server.call(DISPID_Blocking, {Variant(true)});
    client.call(DISPID_Blocking, {Variant(true)});
    const int port = freePort();
    server.probe.hooks[EVENTID_ConnectionRequest] = [&](const test::Probe::Event&) {
        server.call(DISPID_Accept);
    };
    server.probe.hooks[EVENTID_OnReceive] = [&](const test::Probe::Event&) {
        const QString s = server.call(DISPID_Receive, {Variant(int16_t(0))}).toText();
        server.call(DISPID_Send, {Variant(s), Variant(int32_t(0))});
    };
    server.call(DISPID_Listen, {Variant(int32_t(port))});
    client.call(DISPID_Connect, {Variant("127.0.0.1"), Variant(int32_t(port))});
    waitUntil([&] { return server.call(DISPID_IsConnected).toBool(); });
    const QString s = QString::fromLatin1(text);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        client.call(DISPID_Send, {Variant(s), Variant(int32_t(0))});
        // Waits for the echo; the server's handler runs inside this wait.
        client.call(DISPID_Receive, {Variant(int16_t(0))});
    }
    return count / (double(t.nsecsElapsed()) / 1e9);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? atoll(argv[1]) : 512;
    const int trips = argc > 2 ? atoi(argv[2]) : 20000;
    const qint64 total = megabytes * 1024 * 1024;
    const QByteArray text(100, 'r');

    const double raw = rawStream(total);
    const double ctl = controlStream(total);
    std::printf("non-blocking 64 KB blocks: control %.0f MB/s, raw %.0f MB/s, ratio %.2f\n", ctl, raw,
                ctl / raw);
    // Batches alternate, so all three see the same machine; the best batch of each counts (the
    // machine is shared, and other load only ever makes a batch slower).
    constexpr int Batches = 8;
    const int perBatch = std::max(1, trips / Batches);
    double rawTrips = 0, floorTrips = 0, ctlTrips = 0;
    for (int b = 0; b < Batches; ++b) {
        rawTrips = std::max(rawTrips, rawRoundTrips(perBatch, text, false));
        floorTrips = std::max(floorTrips, rawRoundTrips(perBatch, text, true));
        ctlTrips = std::max(ctlTrips, controlRoundTrips(perBatch, text));
    }
    std::printf("blocking record round trips: control %.0f/s, raw poll loop %.0f/s, ratio %.2f"
                " (raw fixed-order blocking calls %.0f/s, ratio %.2f)\n",
                ctlTrips, rawTrips, ctlTrips / rawTrips, floorTrips, ctlTrips / floorTrips);
    return 0;
}
