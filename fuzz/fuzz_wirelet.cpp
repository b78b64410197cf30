// SPDX-License-Identifier: GPL-3.0-or-later
// The socket component against a peer that writes any bytes on a real loopback connection, in
// either mode, then closes cleanly or resets: every notice is handled, a non-blocking receiver
// gets exactly the bytes sent, and a blocking one gets the text of exactly the whole records the
// bytes hold (its record archive), in order.
#include "FuzzInput.h"

#include <WireletTestSupport.h>

#include <Archive.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <sys/socket.h>

using namespace wirelet;
using namespace wirelet::test;

extern "C" void WireletSetMessageBoxHandler(wirelet::MessageBoxHandler* handler);

namespace {

// The records a blocking receiver must see in these bytes: complete ones, up to one it refuses.
QString records(const QByteArray& wire)
{
    QString text;
    qsizetype at = 0;
    const auto byte = [&](qsizetype i) { return uint32_t(uint8_t(wire[i])); };
    for (;;) {
        if (at >= wire.size())
            return text;
        uint32_t length = byte(at);
        qsizetype head = 1;
        if (length == 0xFF) {
            if (at + 3 > wire.size())
                return text;
            length = byte(at + 1) | byte(at + 2) << 8;
            head = 3;
            if (length == 0xFFFF) {
                if (at + 7 > wire.size())
                    return text;
                length = byte(at + 3) | byte(at + 4) << 8 | byte(at + 5) << 16 | byte(at + 6) << 24;
                head = 7;
            }
        }
        if (length > Archive::MaxTextLength || at + head + qsizetype(length) > wire.size())
            return text;
        text += QString::fromLatin1(wire.constData() + at + head, qsizetype(length));
        at += head + qsizetype(length);
    }
}

bool waitFor(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(5000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    static BoxRecorder boxes;
    WireletSetMessageBoxHandler(&boxes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool blocking = data[0] & 1;
    const bool resetAtEnd = data[0] & 2;
    const QByteArray wire = fuzz::bytes(data + 1, size - 1);

    Ctrl server;
    server.Blocking(blocking);
    const int port = freePort();
    QByteArray bytes;
    QString text;
    server.probe.hooks[EVENTID_ConnectionRequest] = [&](const Probe::Event&) { server.Accept(); };
    server.probe.hooks[EVENTID_OnReceive] = [&](const Probe::Event&) {
        const Variant got = server.Receive(1);
        if (blocking)
            text += got.toText();
        else
            bytes += got.toBytes();
    };
    server.Listen(port);
    RawPeer peer;
    if (!peer.connect(port) || !waitFor([&] { return server.IsConnected(); }))
        fuzz::fail("a loopback connection comes up");
    // Everything, then the end, before the receiver runs: a blocking receive waits for whole
    // records, and only the end can release it from a cut one.
    peer.send(wire);
    if (resetAtEnd) {
        const linger hard{1, 0};
        ::setsockopt(peer.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    } else {
        ::shutdown(peer.fd, SHUT_WR);
    }
    if (resetAtEnd)
        peer.close();
    const auto ended = [&] {
        return server.probe.count(EVENTID_Closed) > 0 || server.probe.count(EVENTID_OnError) > 0;
    };
    if (!waitFor(ended))
        fuzz::fail("the end of the connection is noticed");
    if (!resetAtEnd) {
        if (blocking)
            fuzz::check(text == records(wire), "a blocking receiver gets exactly the whole records");
        else
            fuzz::check(bytes == wire, "a non-blocking receiver gets exactly the bytes");
    }
    server.CloseSocket();
    return 0;
}
