// SPDX-License-Identifier: GPL-3.0-or-later
#include "AsyncSocket.h"

#include "WsaErrors.h"

#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wirelet {
namespace {

// A notifier that calls its socket's handler straight from the activation event. The stock
// notifier emits two signals per activation (the descriptor-typed one and the old int one)
// through the meta-object system, which cost more than the handler on a busy connection.
class Notifier final : public QSocketNotifier {
public:
    using Handler = void (AsyncSocket::*)();
    Notifier(int fd, Type type, AsyncSocket* owner, Handler handler)
        : QSocketNotifier(fd, type), m_owner(owner), m_handler(handler)
    {}
    // No call reaches the socket afterwards (the notifier may outlive it until deleted later).
    void detach() { m_owner = nullptr; }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::SockAct && e->type() != QEvent::SockClose)
            return QSocketNotifier::event(e);
        if (m_owner)
            (m_owner->*m_handler)();
        return true;
    }

private:
    AsyncSocket* m_owner;
    Handler m_handler;
};

// A call's peer can vanish without a word (power cut, cable pulled): probe an idle connection
// after 20 s, every 5 s, and give it up once 30 s pass without an answer to a probe or to data
// we sent. The failure then arrives as the close notice with WSAETIMEDOUT. Accepted sockets
// inherit these from their listener; they are set again there anyway.
void detectDeadPeers(int fd)
{
    const int on = 1, idle = 20, interval = 5, probes = 3;
    const unsigned userTimeoutMs = 30000;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

} // namespace

AsyncSocket::AsyncSocket() = default;

AsyncSocket::~AsyncSocket()
{
    *m_alive = false;
    Close();
}

std::vector<AsyncSocket::Endpoint> AsyncSocket::resolve(const QString& address, uint16_t port)
{
    std::vector<Endpoint> found;
    QByteArray name = address.trimmed().toLatin1();
    if (name.startsWith('[') && name.endsWith(']'))
        name = name.mid(1, name.size() - 2);
    if (name.isEmpty())
        return found;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Not AI_ADDRCONFIG: it hides the IPv6 addresses of a machine that has only ::1, and an
    // address that cannot be reached fails its connect and the next one is tried.
    addrinfo* list = nullptr;
    const QByteArray service = QByteArray::number(port);
    if (getaddrinfo(name.constData(), service.constData(), &hints, &list) != 0)
        return found;
    for (addrinfo* i = list; i; i = i->ai_next) {
        if ((i->ai_family != AF_INET && i->ai_family != AF_INET6) || i->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        Endpoint e{};
        std::memcpy(&e.address, i->ai_addr, i->ai_addrlen);
        e.length = i->ai_addrlen;
        found.push_back(e);
    }
    freeaddrinfo(list);
    return found;
}

QString AsyncSocket::numericText(const sockaddr_storage& address)
{
    char text[NI_MAXHOST] = {};
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
        return QString::fromLatin1(text);
    }
    if (address.ss_family != AF_INET6)
        return QString();
    const auto& six = reinterpret_cast<const sockaddr_in6&>(address);
    if (IN6_IS_ADDR_V4MAPPED(&six.sin6_addr)) {
        inet_ntop(AF_INET, six.sin6_addr.s6_addr + 12, text, sizeof text);
        return QString::fromLatin1(text);
    }
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&six), sizeof six, text, sizeof text, nullptr, 0,
                      NI_NUMERICHOST) != 0)
        return QString();
    return QString::fromLatin1(text);
}

namespace {

// A stream socket of the family, non-blocking; an IPv6 one takes IPv4 peers as well.
int newStreamSocket(int family)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0 && family == AF_INET6) {
        const int off = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    return fd;
}

// An address in the form a socket of the family connects to: IPv4 on an IPv6 socket becomes
// ::ffff:a.b.c.d.
AsyncSocket::Endpoint forFamily(const AsyncSocket::Endpoint& e, int family)
{
    if (family != AF_INET6 || e.address.ss_family != AF_INET)
        return e;
    const auto& four = reinterpret_cast<const sockaddr_in&>(e.address);
    AsyncSocket::Endpoint mapped{};
    auto& six = reinterpret_cast<sockaddr_in6&>(mapped.address);
    six.sin6_family = AF_INET6;
    six.sin6_port = four.sin_port;
    six.sin6_addr.s6_addr[10] = 0xff;
    six.sin6_addr.s6_addr[11] = 0xff;
    std::memcpy(six.sin6_addr.s6_addr + 12, &four.sin_addr, 4);
    mapped.length = sizeof six;
    return mapped;
}

} // namespace

bool AsyncSocket::Create(uint16_t port)
{
    if (m_fd >= 0) {
        setLastSocketError(WSAEINVAL);
        return false;
    }
    int family = AF_INET6;
    int fd = newStreamSocket(family);
    if (fd < 0 && errno == EAFNOSUPPORT) // a kernel without IPv6
        fd = newStreamSocket(family = AF_INET);
    if (fd < 0) {
        setLastSocketErrorFromErrno();
        return false;
    }
    detectDeadPeers(fd);
    if (port != 0) {
        // Lets a listener come back on its port while old connections linger in TIME_WAIT, as
        // the hosts expect; it does not let two listeners share a port.
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_storage any{};
        socklen_t length = sizeof(sockaddr_in);
        if (family == AF_INET6) {
            auto& six = reinterpret_cast<sockaddr_in6&>(any);
            six.sin6_family = AF_INET6;
            six.sin6_port = htons(port);
            six.sin6_addr = in6addr_any;
            length = sizeof six;
        } else {
            auto& four = reinterpret_cast<sockaddr_in&>(any);
            four.sin_family = AF_INET;
            four.sin_port = htons(port);
            four.sin_addr.s_addr = htonl(INADDR_ANY);
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&any), length) != 0) {
            setLastSocketErrorFromErrno();
            ::close(fd);
            return false;
        }
    }
    m_family = family;
    attach(fd, Kind::Idle);
    return true;
}

void AsyncSocket::attach(int fd, Kind kind)
{
    m_fd = fd;
    m_kind = kind;
    m_closeNoticed = false;
    m_eofSeen = false;
    m_wantRead = m_wantWrite = m_wantOob = false;
    m_aheadPos = m_aheadEnd = 0;
    m_aheadFull = false;
    m_aheadError = 0;
    m_read = new Notifier(fd, QSocketNotifier::Read, this, &AsyncSocket::readActivated);
    m_write = new Notifier(fd, QSocketNotifier::Write, this, &AsyncSocket::writeActivated);
    m_oob = new Notifier(fd, QSocketNotifier::Exception, this, &AsyncSocket::oobActivated);
    m_read->setEnabled(false);
    m_write->setEnabled(false);
    m_oob->setEnabled(false);
    if (kind == Kind::Connected) {
        watchClose();
        armRead();
        armOob();
        armWrite();
    }
}

// The peer's close must be noticed even while data it sent lies unread (the host may not
// read on every notice), and readability cannot tell the two apart: an epoll set watching for
// the read side's hang-up, itself watched by a notifier, can.
void AsyncSocket::watchClose()
{
    if (m_closeWatch >= 0 || m_fd < 0)
        return;
    m_closeWatch = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_closeWatch < 0)
        return; // the read path still reports a close once the data is read
    epoll_event ev{};
    ev.events = EPOLLRDHUP;
    if (::epoll_ctl(m_closeWatch, EPOLL_CTL_ADD, m_fd, &ev) != 0) {
        ::close(m_closeWatch);
        m_closeWatch = -1;
        return;
    }
    m_closeNotifier = new Notifier(m_closeWatch, QSocketNotifier::Read, this, &AsyncSocket::closeActivated);
    m_closeNotifier->setEnabled(false); // settle() turns it on once the host leaves data unread
}

void AsyncSocket::closeActivated()
{
    const auto keep = weak_from_this().lock();
    if (!m_closeNotifier)
        return;
    m_closeNotifier->setEnabled(false); // level-triggered and reported once
    if (m_closeNoticed || m_kind != Kind::Connected || m_waiters[WaitRead] > 0)
        return; // a waiting read sees the end itself
    if (m_aheadPos < m_aheadEnd && m_wantRead)
        return; // the host is reading what was read ahead: the close follows from the read path
    char byte;
    const ssize_t n = m_aheadError ? -1 : ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    const int err = m_aheadError ? m_aheadError : errno;
    m_aheadError = 0;
    if (n > 0 && m_wantRead)
        return; // the host is reading: the close follows its data, from the read path
    if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK || err == EINTR))
        return;
    m_closeNoticed = true;
    OnClose(n >= 0 ? 0 : wsaFromErrno(err));
}

bool AsyncSocket::Connect(const QString& address, uint16_t port)
{
    if (m_fd < 0 || m_kind != Kind::Idle) {
        setLastSocketError(m_fd < 0 ? WSAENOTSOCK : WSAEISCONN);
        return false;
    }
    m_dial = resolve(address, port);
    m_dialNext = 0;
    if (m_dial.empty()) {
        setLastSocketError(WSAHOST_NOT_FOUND);
        return false;
    }
    m_kind = Kind::Connecting;
    const int code = dialNext();
    if (code == WSAEWOULDBLOCK) {
        setLastSocketError(WSAEWOULDBLOCK);
        return false;
    }
    setLastSocketError(code);
    m_kind = Kind::Failed;
    m_connectError = code;
    // A failure known at once still arrives as the connect notice, as a deferred one would.
    QTimer::singleShot(0, this, [this, code] { OnConnect(code); });
    return false;
}

int AsyncSocket::dialNext()
{
    int code = WSAEFAULT;
    while (m_dialNext < m_dial.size()) {
        const Endpoint e = forFamily(m_dial[m_dialNext], m_family);
        if (m_dialNext++ > 0) {
            // A socket whose connect failed is not used again: a fresh one takes its number,
            // so the notifiers watching it stay.
            const int fresh = newStreamSocket(m_family);
            if (fresh < 0 || ::dup3(fresh, m_fd, O_CLOEXEC) < 0) {
                code = wsaFromErrno(errno);
                if (fresh >= 0)
                    ::close(fresh);
                break;
            }
            ::close(fresh);
            detectDeadPeers(m_fd);
        }
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&e.address), e.length) == 0 ||
            errno == EINPROGRESS) {
            // Completion (even an immediate one) is reported by the write notifier.
            armWrite();
            return WSAEWOULDBLOCK;
        }
        code = wsaFromErrno(errno);
    }
    m_dial.clear();
    return code;
}

bool AsyncSocket::Listen(int backlog)
{
    if (m_fd < 0) {
        setLastSocketError(WSAENOTSOCK);
        return false;
    }
    if (::listen(m_fd, backlog) != 0) {
        setLastSocketErrorFromErrno();
        return false;
    }
    m_kind = Kind::Listening;
    armRead();
    return true;
}

bool AsyncSocket::Accept(AsyncSocket& into)
{
    if (m_fd < 0 || m_kind != Kind::Listening || into.m_fd >= 0) {
        setLastSocketError(m_fd < 0 ? WSAENOTSOCK : WSAEINVAL);
        return false;
    }
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    const int err = errno;
    armRead(); // an accept call re-arms the connection-waiting notice
    if (fd < 0) {
        setLastSocketError(wsaFromErrno(err));
        return false;
    }
    detectDeadPeers(fd);
    into.attach(fd, Kind::Connected);
    return true;
}

bool AsyncSocket::hasPendingInput() const
{
    if (m_aheadPos < m_aheadEnd)
        return true;
    int waiting = 0;
    return m_fd >= 0 && m_kind == Kind::Connected && ::ioctl(m_fd, FIONREAD, &waiting) == 0 && waiting > 0;
}

int AsyncSocket::Send(const void* data, int length, int flags)
{
    if (m_fd < 0) {
        setLastSocketError(WSAENOTSOCK);
        return -1;
    }
    if (m_kind != Kind::Connected) {
        setLastSocketError(WSAENOTCONN);
        return -1;
    }
    if (length <= 0)
        return 0;
    const ssize_t n = ::send(m_fd, data, size_t(length), flags | MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
        const int err = errno;
        setLastSocketError(wsaFromErrno(err));
        if (err == EAGAIN || err == EWOULDBLOCK)
            armWrite();
        return -1;
    }
    if (n < length)
        armWrite();
    return int(n);
}

int AsyncSocket::Receive(void* data, int length, int flags)
{
    if (m_fd < 0) {
        setLastSocketError(WSAENOTSOCK);
        return -1;
    }
    if (m_kind != Kind::Connected) {
        setLastSocketError(WSAENOTCONN);
        return -1;
    }
    if (!(flags & MSG_OOB) && m_aheadPos < m_aheadEnd)
        return takeAhead(static_cast<char*>(data), std::max(length, 0), flags);
    if (!(flags & MSG_OOB) && m_aheadError) {
        setLastSocketError(wsaFromErrno(m_aheadError));
        m_aheadError = 0;
        armRead();
        return -1;
    }
    const ssize_t n = ::recv(m_fd, data, size_t(std::max(length, 0)), flags | MSG_DONTWAIT);
    const int err = errno;
    if (flags & MSG_OOB)
        armOob();
    else
        armRead();
    if (n < 0) {
        setLastSocketError(wsaFromErrno(err));
        if (err == EAGAIN || err == EWOULDBLOCK)
            m_mayHaveData = false;
        return -1;
    }
    if (!(flags & MSG_OOB))
        m_mayHaveData = n == 0 || n >= length;
    return int(n);
}

// Serves a receive from the bytes read ahead. When that read filled its buffer the socket may
// hold more, read straight into the caller's buffer, so one receive still drains as much as it
// asks for. Always counts as the receive that re-arms the data notice.
int AsyncSocket::takeAhead(char* data, int length, int flags)
{
    int got = std::min(length, m_aheadEnd - m_aheadPos);
    std::memcpy(data, m_ahead.data() + m_aheadPos, size_t(got));
    m_aheadPos += got;
    bool drained = !m_aheadFull;
    if (m_aheadPos == m_aheadEnd && m_aheadFull && got < length) {
        const ssize_t n = ::recv(m_fd, data + got, size_t(length - got), flags | MSG_DONTWAIT);
        const int err = errno;
        if (n > 0) {
            drained = got + int(n) < length;
            got += int(n);
        } else {
            drained = true;
            // These bytes are the host's; the failure goes to the next receive or read notice,
            // whichever comes first, as it would have without the read ahead. The socket
            // stays readable after it, so that notice comes.
            if (n < 0 && err != EAGAIN && err != EWOULDBLOCK && err != EINTR)
                m_aheadError = err;
        }
        // n == 0: the peer's close, seen by the next read like any other.
    }
    armRead();
    if (m_aheadPos < m_aheadEnd) {
        m_mayHaveData = true;
        postAhead();
    } else {
        m_mayHaveData = !drained;
    }
    return got;
}

// Bytes left read ahead after a short receive would get no notice from the socket, which may
// be empty by now: announce them as a notifier would.
void AsyncSocket::postAhead()
{
    if (m_aheadPosted)
        return;
    m_aheadPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_aheadPosted = false;
            if (m_read && m_aheadPos < m_aheadEnd && (m_wantRead || m_waiters[WaitRead] > 0))
                readActivated();
        },
        Qt::QueuedConnection);
}

// The read a data-arrived notice needs to tell data from the peer's close, kept for the host.
ssize_t AsyncSocket::fillAhead(int* err)
{
    if (m_aheadError) {
        *err = m_aheadError;
        m_aheadError = 0;
        return -1;
    }
    if (m_ahead.empty())
        m_ahead.resize(ReadAheadSize);
    const ssize_t n = ::recv(m_fd, m_ahead.data(), m_ahead.size(), MSG_DONTWAIT);
    *err = n < 0 ? errno : 0; // a close (0) leaves errno as an earlier call set it
    if (n > 0) {
        m_aheadPos = 0;
        m_aheadEnd = int(n);
        m_aheadFull = size_t(n) == m_ahead.size();
    }
    return n;
}

void AsyncSocket::dropNotifiers()
{
    // The notifiers may be mid-emission (Close called from a notice handler): let the event loop
    // delete them.
    for (QSocketNotifier** n : {&m_read, &m_write, &m_oob, &m_closeNotifier}) {
        if (*n) {
            (*n)->setEnabled(false);
            static_cast<Notifier*>(*n)->detach();
            (*n)->deleteLater();
            *n = nullptr;
        }
    }
}

void AsyncSocket::Close()
{
    if (m_fd < 0)
        return;
    dropNotifiers();
    if (m_closeWatch >= 0)
        ::close(m_closeWatch);
    m_closeWatch = -1;
    ::close(m_fd);
    m_fd = -1;
    m_kind = Kind::Idle;
    m_aheadPos = m_aheadEnd = 0;
    m_aheadFull = false;
    m_aheadError = 0;
}

bool AsyncSocket::GetSockOpt(int level, int name, int* value)
{
    if (m_fd < 0) {
        setLastSocketError(WSAENOTSOCK);
        return false;
    }
    socklen_t len = sizeof *value;
    if (::getsockopt(m_fd, level, name, value, &len) != 0) {
        setLastSocketErrorFromErrno();
        return false;
    }
    return true;
}

bool AsyncSocket::SetSockOpt(int level, int name, int value)
{
    if (m_fd < 0) {
        setLastSocketError(WSAENOTSOCK);
        return false;
    }
    if (::setsockopt(m_fd, level, name, &value, sizeof value) != 0) {
        setLastSocketErrorFromErrno();
        return false;
    }
    return true;
}

QString AsyncSocket::PeerAddress() const
{
    if (m_fd < 0)
        return QString();
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return QString();
    return numericText(sa);
}

// A notice is re-armed by the call that consumes it. The notifiers are left enabled while armed
// (level-triggered, so unconsumed readiness is announced again), and switched off only when a
// notice was handled without being re-armed: that keeps the common path (the handler reads
// what arrived) free of notifier churn.
void AsyncSocket::armRead()
{
    m_wantRead = true;
    if (m_read && !m_eofSeen && (m_kind == Kind::Connected || m_kind == Kind::Listening))
        m_read->setEnabled(true);
}

void AsyncSocket::armWrite()
{
    m_wantWrite = true;
    if (m_write && (m_kind == Kind::Connected || m_kind == Kind::Connecting))
        m_write->setEnabled(true);
}

void AsyncSocket::armOob()
{
    m_wantOob = true;
    if (m_oob && m_oobNotice && m_kind == Kind::Connected)
        m_oob->setEnabled(true);
}

void AsyncSocket::settle()
{
    if (m_read && (m_eofSeen || (!m_wantRead && m_waiters[WaitRead] == 0)))
        m_read->setEnabled(false);
    if (m_write && !m_wantWrite && m_waiters[WaitWrite] == 0)
        m_write->setEnabled(false);
    if (m_oob && !m_wantOob)
        m_oob->setEnabled(false);
    // While the host leaves data unread, only the close watcher can still announce the close;
    // while it reads, the read notice does, and the watcher stays out of every poll.
    if (m_closeNotifier && !m_closeNoticed)
        m_closeNotifier->setEnabled(!m_wantRead);
}

void AsyncSocket::beginWait(Wait w)
{
    ++m_waiters[w];
    m_ready[w] = false;
    QSocketNotifier* n = w == WaitRead ? m_read : m_write;
    if (n && !(w == WaitRead && m_eofSeen))
        n->setEnabled(true);
}

void AsyncSocket::endWait(Wait w)
{
    if (m_waiters[w] > 0)
        --m_waiters[w];
    // A read wait is followed by the read, which re-arms; only the write side needs settling.
    if (w == WaitWrite)
        settle();
}

// The waiter normally runs next and consumes the readiness, so the notifier stays on. If it
// fires again first, the waiter is stuck under a handler that waits on something else: switch
// the notifier off until the waiter's own call re-arms it, or that inner wait would spin.
void AsyncSocket::signalWaiter(Wait w, QSocketNotifier* n)
{
    if (m_ready[w])
        n->setEnabled(false);
    m_ready[w] = true;
}

// Marks a notice as being handled for the length of a scope. Its handler may wait and so run
// the event loop; a second fire of the same notice meanwhile, not re-armed by the handler, is
// the notice still unconsumed: the notifier goes quiet until re-armed instead of firing on
// every pass.
class AsyncSocket::NoticeScope {
public:
    NoticeScope(AsyncSocket& s, int kind)
        : m_s(s), m_kind(kind), m_was(s.m_inNotice[kind]), m_alive(s.m_alive)
    {
        m_s.m_inNotice[m_kind] = true;
    }
    ~NoticeScope()
    {
        if (*m_alive)
            m_s.m_inNotice[m_kind] = m_was;
    }
    NoticeScope(const NoticeScope&) = delete;
    NoticeScope& operator=(const NoticeScope&) = delete;

private:
    AsyncSocket& m_s;
    int m_kind;
    bool m_was;
    std::shared_ptr<bool> m_alive;
};

bool AsyncSocket::refire(int kind, bool wanted, QSocketNotifier* n)
{
    if (!m_inNotice[kind] || wanted)
        return false;
    n->setEnabled(false);
    return true;
}

void AsyncSocket::readActivated()
{
    // A handler may let go of this socket; it lives until the notice is handled.
    const auto keep = weak_from_this().lock();
    const auto alive = m_alive;
    if (!m_read)
        return;
    m_mayHaveData = true;
    if (m_waiters[WaitRead] > 0) {
        signalWaiter(WaitRead, m_read);
        return;
    }
    if (refire(NoticeRead, m_wantRead, m_read))
        return;
    const NoticeScope scope(*this, NoticeRead);
    m_wantRead = false;
    if (m_kind == Kind::Listening) {
        OnAccept(0);
    } else if (m_kind == Kind::Connected) {
        // Readable means data, the peer's close, or a reset: a read tells them apart, and what
        // it took waits for the host's receive. Bytes still waiting from before are data.
        int err = 0;
        const ssize_t n = m_aheadPos < m_aheadEnd ? 1 : fillAhead(&err);
        if (n > 0) {
            OnReceive(0);
        } else if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) {
            m_wantRead = true;
        } else {
            m_eofSeen = true;
            if (!m_closeNoticed) {
                m_closeNoticed = true;
                OnClose(n == 0 ? 0 : wsaFromErrno(err));
            }
        }
    }
    if (*alive)
        settle();
}

void AsyncSocket::writeActivated()
{
    const auto keep = weak_from_this().lock();
    const auto alive = m_alive;
    if (!m_write)
        return;
    if (m_kind != Kind::Connecting && m_waiters[WaitWrite] > 0) {
        signalWaiter(WaitWrite, m_write);
        return;
    }
    if (refire(NoticeWrite, m_wantWrite, m_write))
        return;
    const NoticeScope scope(*this, NoticeWrite);
    if (m_kind == Kind::Connecting) {
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            err = errno;
        m_wantWrite = false;
        int code = wsaFromErrno(err);
        if (code != 0 && m_dialNext < m_dial.size()) {
            code = dialNext(); // the next address of the name
            if (code == WSAEWOULDBLOCK)
                return;
        }
        if (code != 0) {
            m_connectError = code;
            m_kind = Kind::Failed;
            m_write->setEnabled(false);
            if (m_waiters[WaitWrite] > 0)
                m_ready[WaitWrite] = true;
            else
                OnConnect(m_connectError);
            return;
        }
        m_kind = Kind::Connected;
        m_dial.clear();
        watchClose();
        armRead();
        armOob();
        if (m_waiters[WaitWrite] > 0) {
            m_ready[WaitWrite] = true;
            return;
        }
        OnConnect(0);
        if (!*alive || m_fd < 0)
            return;
        OnSend(0); // a fresh connection can take data
        if (*alive)
            settle();
        return;
    }
    m_wantWrite = false;
    if (m_kind == Kind::Connected)
        OnSend(0);
    if (*alive)
        settle();
}

void AsyncSocket::oobActivated()
{
    const auto keep = weak_from_this().lock();
    const auto alive = m_alive;
    if (!m_oob || refire(NoticeOob, m_wantOob, m_oob))
        return;
    const NoticeScope scope(*this, NoticeOob);
    m_wantOob = false;
    if (m_kind == Kind::Connected)
        OnOutOfBandData(0);
    if (*alive)
        settle();
}

} // namespace wirelet
