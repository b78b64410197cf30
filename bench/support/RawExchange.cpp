// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawExchange.h"

#include <BenchSupport.h>
#include <DrivenCopy.h>

#include <QFile>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A connected loopback pair; buffer > 0 sets both ends' buffers each way.
bool connectedPair(int& a, int& b, int buffer)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
        ::close(listener);
        return false;
    }
    a = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(a, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        ::close(listener);
        return false;
    }
    b = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    // Set once connected on both ends, as the program's channels set theirs.
    for (int fd : {a, b}) {
        if (buffer > 0) {
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        }
    }
    // Control lines go out as they are written, as the program's control channel sends them.
    const int one = 1;
    ::setsockopt(a, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(b, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return b >= 0;
}

bool writeAll(int fd, const char* bytes, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::send(fd, bytes, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        bytes += w;
        n -= size_t(w);
    }
    return true;
}

// One line (without its '\n') from fd into line; the peer sends one line at a time and waits.
bool readLine(int fd, char* line, size_t room)
{
    size_t got = 0;
    while (got + 1 < room) {
        const ssize_t n = ::read(fd, line + got, room - 1 - got);
        if (n <= 0)
            return false;
        got += size_t(n);
        if (line[got - 1] == '\n') {
            line[got - 1] = '\0';
            return true;
        }
    }
    return false;
}

pid_t forkOn(const std::vector<int>& cpus)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        return 0;
    }
    bench::moveTo(pid, cpus);
    return pid;
}

// The sending side: "size PATH" is answered with the file's length, "go PATH" with its bytes.
[[noreturn]] void sender(int control, int data)
{
    static char line[4096];
    static char block[65536];
    while (readLine(control, line, sizeof line)) {
        const char* path = std::strchr(line, ' ');
        if (!path)
            ::_exit(1);
        ++path;
        if (std::strncmp(line, "size ", 5) == 0) {
            struct stat st {};
            char answer[32];
            const int n = std::snprintf(answer, sizeof answer, "%lld\n",
                                        ::stat(path, &st) == 0 ? (long long)st.st_size : 0LL);
            if (!writeAll(control, answer, size_t(n)))
                ::_exit(1);
            continue;
        }
        const int file = ::open(path, O_RDONLY | O_CLOEXEC);
        for (ssize_t n; file >= 0 && (n = ::read(file, block, sizeof block)) > 0;) {
            if (!writeAll(data, block, size_t(n)))
                ::_exit(1);
        }
        if (file >= 0)
            ::close(file);
    }
    ::_exit(0);
}

// The fetching side: "KIND SIZE SOURCE TARGET" on the press pipe; its press time back on the
// result pipe once the file is closed (0 on failure).
[[noreturn]] void fetcher(int press, int result, int control, int data)
{
    static char line[8192];
    static char request[4200];
    static char chunk[65536];
    while (readLine(press, line, sizeof line)) {
        qint64 pressed = steadyNs();
        char kind = 0;
        long long size = 0;
        int at = 0;
        if (std::sscanf(line, "%c %lld %n", &kind, &size, &at) < 2)
            ::_exit(1);
        char* source = line + at;
        char* target = std::strchr(source, '\t');
        if (!target)
            ::_exit(1);
        *target++ = '\0';
        if (kind == 'g') {
            // Asked by a one-line request, answered with the length.
            const int n = std::snprintf(request, sizeof request, "size %s\n", source);
            char answer[64];
            if (!writeAll(control, request, size_t(n)) || !readLine(control, answer, sizeof answer))
                ::_exit(1);
            size = std::atoll(answer);
        }
        ::unlink(target);
        const int out = ::open(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const int n = std::snprintf(request, sizeof request, "go %s\n", source);
        if (!writeAll(control, request, size_t(n)))
            ::_exit(1);
        for (long long got = 0; got < size;) {
            const ssize_t r = ::recv(data, chunk, sizeof chunk, 0);
            if (r <= 0)
                ::_exit(1);
            if (out >= 0 && ::write(out, chunk, size_t(r)) != r)
                pressed = 0;
            got += r;
        }
        if (out < 0 || ::close(out) != 0)
            pressed = 0;
        if (::write(result, &pressed, sizeof pressed) != ssize_t(sizeof pressed))
            ::_exit(1);
    }
    ::_exit(0);
}

} // namespace

RawExchange::RawExchange(const std::vector<int>& fetcherCpus, const std::vector<int>& senderCpus)
{
    int controlA = -1, controlB = -1, dataA = -1, dataB = -1;
    int press[2] = {-1, -1}, result[2] = {-1, -1};
    if (!connectedPair(controlA, controlB, 0) || !connectedPair(dataA, dataB, ChannelBuffer) ||
        ::pipe2(press, O_CLOEXEC) != 0 || ::pipe2(result, O_CLOEXEC) != 0)
        return;
    // Each side keeps only its own ends: the fetcher ends when the press pipe closes, and the
    // sender when the fetcher's sockets do.
    m_sender = forkOn(senderCpus);
    if (m_sender == 0) {
        for (int fd : {controlA, dataA, press[0], press[1], result[0], result[1]})
            ::close(fd);
        sender(controlB, dataB);
    }
    m_fetcher = forkOn(fetcherCpus);
    if (m_fetcher == 0) {
        for (int fd : {controlB, dataB, press[1], result[0]})
            ::close(fd);
        fetcher(press[0], result[1], controlA, dataA);
    }
    for (int fd : {controlA, controlB, dataA, dataB, press[0], result[1]})
        ::close(fd);
    m_press = press[1];
    m_result = result[0];
}

RawExchange::~RawExchange()
{
    if (m_press >= 0)
        ::close(m_press); // the fetcher ends, and with its sockets the sender
    if (m_result >= 0)
        ::close(m_result);
    for (pid_t pid : {m_fetcher, m_sender}) {
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }
}

bool RawExchange::press(Kind kind, const QString& source, const QString& target, qint64 size)
{
    const QByteArray line = QByteArray(kind == Kind::Greeting ? "g " : "p ") + QByteArray::number(size) +
                            ' ' + QFile::encodeName(source) + '\t' + QFile::encodeName(target) + '\n';
    return valid() && ::write(m_press, line.constData(), size_t(line.size())) == line.size();
}

qint64 RawExchange::pressedAt()
{
    qint64 pressed = 0;
    if (!valid() || ::read(m_result, &pressed, sizeof pressed) != ssize_t(sizeof pressed))
        return 0;
    return pressed;
}
