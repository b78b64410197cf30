// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// A port on 127.0.0.1 that nothing listens on right now.
int freePort();

// The other end of a connection as a bare POSIX socket on loopback: it writes exactly the bytes
// a test gives it and collects exactly what arrives, so a test sees the wire, not our own code.
// It reads only when asked (drain, peerClosed), so a test can let the kernel buffers fill; await
// arrivals with QTRY_* on drain(). Its waits run the event loop, so the code under test in the
// same thread keeps working while the peer waits.
class RawPeer {
public:
    RawPeer() = default;
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port); returns the port, 0 when it cannot.
    int listen(int port = 0);
    // Takes the next caller from the listener, waiting up to timeoutMs while events run. True at
    // once when a connection is open already, so it can stand in QTRY_*.
    bool accept(int timeoutMs = 5000);
    // Connects to 127.0.0.1:port, waiting for the result while events run. A receive buffer
    // size > 0 is set before connecting (a small window makes a sender meet a full buffer).
    bool connect(int port, int receiveBuffer = 0);
    // connect() unless a connection is open already: the form for QTRY_* against a port that
    // may not listen yet.
    bool dial(int port) { return isOpen() || connect(port); }
    // Sends everything, waiting for room while events run; false on error or after 5 s stuck.
    bool send(const QByteArray& bytes, int flags = 0);
    // Reads what has arrived, without waiting, into received; returns received.
    const QByteArray& drain();
    // The pending out-of-band byte, or -1.
    int readOob();
    // Drains; true once the peer closed its end or the connection failed.
    bool peerClosed();
    bool isOpen() const { return fd >= 0; }
    // Closes the connection (the listener stays).
    void close();

    // The IPv4 address connect() calls from ("127.0.0.2": another caller on the loopback net);
    // empty: the kernel's choice.
    QByteArray source;

    // Everything read so far, oldest first; a test may clear it.
    QByteArray received;
    // The sockets, for tests that set options or close them by hand (-1: none).
    int fd = -1;
    int listenFd = -1;

private:
    void adopt(int socket);

    bool m_closed = false;
};
