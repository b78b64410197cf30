// SPDX-License-Identifier: GPL-3.0-or-later
// A peer made of plain POSIX sockets on the loopback, for tests where the bytes on the wire
// matter: it writes and checks them itself instead of trusting the program's own code. Reads
// never block, so a test awaits them with QTRY_* while the program's event loop runs.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

namespace rawpeer {

inline void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

inline sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A listening socket on 127.0.0.1:port, or -1.
inline int listenOn(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = loopback(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 5) != 0) {
        ::close(fd);
        return -1;
    }
    setNonBlocking(fd);
    return fd;
}

// A connected socket to 127.0.0.1:port, or -1 when nothing listens there.
inline int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    setNonBlocking(fd);
    return fd;
}

// One connection. Bytes read are kept in `in`, oldest first.
class Conn {
public:
    Conn() = default;
    explicit Conn(int fd) : m_fd(fd) {}
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    ~Conn() { close(); }

    void adopt(int fd)
    {
        close();
        m_fd = fd;
        in.clear();
        m_eof = false;
    }
    // Accepts one waiting connection from a listening socket; false when none waits yet.
    bool acceptFrom(int listenFd)
    {
        const int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0)
            return false;
        setNonBlocking(fd);
        adopt(fd);
        return true;
    }
    bool isOpen() const { return m_fd >= 0; }
    // Idempotent forms for QTRY_*, which evaluate their condition once more after success.
    bool dial(int port)
    {
        if (!isOpen())
            adopt(connectTo(port));
        return isOpen();
    }
    bool accepted(int listenFd) { return isOpen() || acceptFrom(listenFd); }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // Reads what has arrived, without waiting. True once the peer closed its end.
    bool pump()
    {
        char buf[65536];
        while (m_fd >= 0) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n > 0) {
                in.append(buf, n);
                continue;
            }
            if (n == 0)
                m_eof = true;
            break;
        }
        return m_eof;
    }

    void write(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (m_fd >= 0 && done < bytes.size()) {
            const ssize_t n =
                ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n > 0) {
                done += n;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{m_fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
            } else {
                break;
            }
        }
    }

    QByteArray in;

private:
    int m_fd = -1;
    bool m_eof = false;
};

// The control channel's framing: body "$$XX$$" filler "$$ZZ$$".
inline QByteArray controlFrame(const QString& body)
{
    return (body + QStringLiteral("$$XX$$") + QString(1400, QLatin1Char('1')) + QStringLiteral("$$ZZ$$"))
        .toLatin1();
}

// A control connection: sends framed bodies and collects the bodies received.
class ControlPeer : public Conn {
public:
    void send(const QString& body) { write(controlFrame(body)); }

    // Every body received so far, oldest first (complete messages only).
    QStringList bodies()
    {
        pump();
        while (true) {
            const qsizetype z = in.indexOf("$$ZZ$$", m_cut);
            if (z < 0)
                break;
            const qsizetype x = in.indexOf("$$XX$$", m_cut);
            if (x >= 0 && x < z)
                m_bodies << QString::fromLatin1(in.mid(m_cut, x - m_cut));
            m_cut = z + 6;
        }
        return m_bodies;
    }
    bool has(const QString& body) { return bodies().contains(body); }
    // The first body beginning with prefix, if any arrived.
    std::optional<QString> withPrefix(const QString& prefix)
    {
        for (const QString& b : bodies()) {
            if (b.startsWith(prefix))
                return b;
        }
        return std::nullopt;
    }
    int count(const QString& prefix)
    {
        int n = 0;
        for (const QString& b : bodies())
            n += b.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    qsizetype m_cut = 0;
    QStringList m_bodies;
};

// The blocking mode's text record: a length prefix (1, 3 or 7 bytes), then the 8-bit text.
inline QByteArray blockingRecord(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    const auto n = quint32(bytes.size());
    QByteArray out;
    if (n < 255) {
        out.append(char(n));
    } else if (n < 65534) {
        out.append(char(0xFF));
        out.append(char(n & 0xFF));
        out.append(char(n >> 8));
    } else {
        out.append(char(0xFF));
        out.append(char(0xFF));
        out.append(char(0xFF));
        for (int i = 0; i < 4; ++i)
            out.append(char((n >> (8 * i)) & 0xFF));
    }
    return out + bytes;
}

} // namespace rawpeer
