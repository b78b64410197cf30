// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawPeer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs a plain loopback TCP connection on the thread that also runs the program under test.
// Connecting, accepting and writing wait by polling without blocking and running Qt events in
// between, so the other end can make progress meanwhile. Once a connection stands, watch() clears
// the old results and attaches a read notifier, and arriving bytes collect in received whenever
// events run. The listening descriptor is kept apart from the connected one, so a listener can
// take several callers in turn, each replacing the last.
sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Runs events until fd is ready for the given poll events or the time is up.
bool waitFor(int fd, short events, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        pollfd p{fd, events, 0};
        if (::poll(&p, 1, 0) > 0)
            return true;
        // The one-shot timer guarantees an event after about 5 ms, so WaitForMoreEvents cannot
        // sleep on and the descriptor is polled again even when nothing else happens.
        QTimer tick;
        tick.setSingleShot(true);
        bool fired = false;
        QObject::connect(&tick, &QTimer::timeout, [&fired] { fired = true; });
        tick.start(5);
        while (!fired)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return false;
}

} // namespace

RawPeer::RawPeer() = default;

RawPeer::~RawPeer()
{
    close();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

bool RawPeer::connectTo(int port, int receiveBuffer)
{
    close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (receiveBuffer > 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const sockaddr_in a = loopback(port);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)
        return false;
    if (!waitFor(m_fd, POLLOUT, 5000))
        return false;
    // Readiness for writing only says that the attempt has ended; a refused connection wakes the
    // poll too, and SO_ERROR tells the two apart.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0)
        return false;
    watch();
    return true;
}

bool RawPeer::listen(int port)
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = loopback(port);
    return ::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
           ::listen(m_listenFd, 4) == 0;
}

bool RawPeer::accept(int timeoutMs)
{
    if (m_listenFd < 0 || !waitFor(m_listenFd, POLLIN, timeoutMs))
        return false;
    close();
    m_fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK);
    if (m_fd < 0)
        return false;
    watch();
    return true;
}

void RawPeer::watch()
{
    received.clear();
    peerClosed = false;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &RawPeer::readAvailable);
}

void RawPeer::readAvailable()
{
    char buf[65536];
    // Reads until the socket is drained. A negative result, normally EAGAIN, ends the pass and
    // leaves peerClosed alone.
    for (;;) {
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n > 0) {
            received.append(buf, n);
            continue;
        }
        if (n == 0) {
            peerClosed = true;
            // At end of stream the descriptor stays readable, so an enabled notifier would fire
            // without end.
            m_notifier->setEnabled(false);
        }
        return;
    }
}

bool RawPeer::write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(m_fd, POLLOUT, 5000))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

void RawPeer::stopReading()
{
    if (m_notifier)
        m_notifier->setEnabled(false);
}

void RawPeer::close()
{
    // The notifier goes before the descriptor it watches, since the system may hand the same
    // number out again once it is closed.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
