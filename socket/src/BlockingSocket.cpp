// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockingSocket.h"

#include "WsaErrors.h"

#include <QCoreApplication>

#include <sys/socket.h>

namespace wirelet {

bool BlockingSocket::waitFor(Wait w)
{
    auto alive = aliveToken();
    beginWait(w);
    // Each pass sleeps until some event arrives; our own notifier's is one of them. Whatever
    // handler ran may have closed or destroyed this socket, so look before touching it.
    while (*alive && isOpen() && !waitReady(w))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!*alive)
        return false;
    endWait(w);
    if (!isOpen()) {
        setLastSocketError(WSAENOTSOCK);
        return false;
    }
    return true;
}

bool BlockingSocket::ConnectBlocking(const QString& address, uint16_t port)
{
    if (Connect(address, port))
        return true;
    if (lastSocketError() != WSAEWOULDBLOCK)
        return false;
    while (kind() == Kind::Connecting) {
        if (!waitFor(WaitWrite))
            return false;
    }
    if (kind() != Kind::Connected) {
        setLastSocketError(connectError());
        return false;
    }
    return true;
}

bool BlockingSocket::Accept(AsyncSocket& into)
{
    for (;;) {
        if (AsyncSocket::Accept(into))
            return true;
        if (lastSocketError() != WSAEWOULDBLOCK || !isOpen() || kind() != Kind::Listening)
            return false;
        if (!waitFor(WaitRead))
            return false;
    }
}

namespace {
// Sets a busy flag for the length of a call; the flag lives in the socket, which the caller
// keeps alive until the call returns.
struct Busy {
    explicit Busy(bool& flag) : m_flag(flag) { m_flag = true; }
    ~Busy() { m_flag = false; }
    bool& m_flag;
};
} // namespace

int BlockingSocket::Send(const void* data, int length, int flags)
{
    if (m_sending) {
        setLastSocketError(WSAEINPROGRESS);
        return -1;
    }
    Busy busy(m_sending);
    auto* bytes = static_cast<const char*>(data);
    int sent = 0;
    while (sent < length) {
        const int n = AsyncSocket::Send(bytes + sent, length - sent, flags);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n == 0 || lastSocketError() != WSAEWOULDBLOCK)
            return -1;
        if (!waitFor(WaitWrite))
            return -1;
    }
    return sent;
}

int BlockingSocket::Receive(void* data, int length, int flags)
{
    if (m_receiving) {
        setLastSocketError(WSAEINPROGRESS);
        return -1;
    }
    Busy busy(m_receiving);
    // Skips a read that could only come back empty; the wait below finds out soon enough.
    if (!mayHaveData() && !waitFor(WaitRead))
        return -1;
    for (;;) {
        const int n = AsyncSocket::Receive(data, length, flags);
        if (n >= 0)
            return n;
        if (lastSocketError() != WSAEWOULDBLOCK)
            return -1;
        if (!waitFor(WaitRead))
            return -1;
    }
}

} // namespace wirelet
