// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawPeer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Drives plain IPv4 stream sockets with direct system calls. accept() and connect() both end in
// adopt(), which makes a finished socket the current connection; send(), drain() and readOob()
// work on that descriptor until close(). The peer's sockets are non-blocking, so a step that has
// to wait goes through waitFor(), which runs the Qt event loop instead of stalling the thread. The
// listener has its own descriptor, which close() leaves alone.
sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Asks the kernel for the port, since a socket bound to port 0 learns its real number only this
// way.
int boundPort(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Waits until fd is ready for reading (a caller, data) or writing, or the time is up. Ready at
// once returns without running events; otherwise the loop sleeps until the notifier or the
// deadline wakes it.
bool waitFor(int fd, QSocketNotifier::Type type, int timeoutMs)
{
    // poll also reports errors and hang-ups unasked, so "ready" can mean failed; the caller's next
    // system call tells which.
    pollfd p{fd, short(type == QSocketNotifier::Read ? POLLIN : POLLOUT), 0};
    if (::poll(&p, 1, 0) > 0)
        return true;
    if (timeoutMs <= 0)
        return false;
    bool ready = false;
    bool expired = false;
    QSocketNotifier notifier(fd, type);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&ready] { ready = true; });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&expired] { expired = true; });
    deadline.start(timeoutMs);
    while (!ready && !expired)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Readiness wins when both flags were set in the same round of events.
    return ready;
}

} // namespace

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopback(0);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    const int port = boundPort(fd);
    ::close(fd);
    return port;
}

RawPeer::~RawPeer()
{
    close();
    if (listenFd >= 0)
        ::close(listenFd);
}

int RawPeer::listen(int port)
{
    if (listenFd >= 0)
        ::close(listenFd);
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    // Lets a port be bound again while old connections on it still linger in TIME_WAIT.
    const int one = 1;
    ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = loopback(port);
    if (::bind(listenFd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listenFd, 5) != 0) {
        ::close(listenFd);
        listenFd = -1;
        return 0;
    }
    return boundPort(listenFd);
}

bool RawPeer::accept(int timeoutMs)
{
    if (isOpen())
        return true;
    if (listenFd < 0 || !waitFor(listenFd, QSocketNotifier::Read, timeoutMs))
        return false;
    // Accepted sockets do not inherit the listener's non-blocking mode on Linux, so it is asked
    // for again.
    const int s = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK);
    if (s < 0)
        return false;
    adopt(s);
    return true;
}

bool RawPeer::connect(int port, int receiveBuffer)
{
    close();
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (receiveBuffer > 0)
        ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (!source.isEmpty()) {
        sockaddr_in from = loopback(0);
        if (::inet_pton(AF_INET, source.constData(), &from.sin_addr) != 1 ||
            ::bind(s, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
            ::close(s);
            return false;
        }
    }
    const sockaddr_in a = loopback(port);
    int err = 0;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect, not a failure.
        err = errno == EINPROGRESS ? 0 : errno;
        if (err == 0 && !waitFor(s, QSocketNotifier::Write, 5000))
            err = ETIMEDOUT;
        // Becoming writable says only that the attempt ended; SO_ERROR says how, 0 for connected
        // or a code such as ECONNREFUSED.
        socklen_t len = sizeof err;
        if (err == 0)
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
    }
    if (err != 0) {
        ::close(s);
        return false;
    }
    adopt(s);
    return true;
}

// Does not close an earlier socket: accept() returns early when one is open and connect() closes
// it first. Clearing here rather than in close() keeps received readable after a close.
void RawPeer::adopt(int socket)
{
    fd = socket;
    received.clear();
    m_closed = false;
}

bool RawPeer::send(const QByteArray& bytes, int flags)
{
    qsizetype done = 0;
    // fd is tested on each turn because events run by waitFor() may close the connection.
    while (fd >= 0 && done < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), flags | MSG_NOSIGNAL);
        if (n > 0) {
            // The kernel may take only part: if 60 of 100 bytes go, the next turn sends 40 from
            // offset 60.
            done += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The 5 s start afresh at each stall, so they do not bound the whole send.
            if (!waitFor(fd, QSocketNotifier::Write, 5000))
                return false;
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return done == bytes.size();
}

const QByteArray& RawPeer::drain()
{
    char buf[65536];
    while (fd >= 0 && !m_closed) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            received.append(buf, n);
            continue;
        }
        // 0 is the peer's orderly end; the three excepted errors leave the connection open for a
        // later drain().
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            m_closed = true;
        break;
    }
    return received;
}

int RawPeer::readOob()
{
    char c = 0;
    // The unsigned cast keeps byte 0xFF as 255, distinct from -1.
    return fd >= 0 && ::recv(fd, &c, 1, MSG_OOB | MSG_DONTWAIT) == 1 ? static_cast<unsigned char>(c) : -1;
}

bool RawPeer::peerClosed()
{
    drain();
    return m_closed;
}

void RawPeer::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
