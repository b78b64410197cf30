// SPDX-License-Identifier: GPL-3.0-or-later
#include "WireletTestSupport.h"

#include <QCoreApplication>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// With C linkage the symbol carries no parameter types, so the linker would not notice if this
// declaration and the definition differed.
extern "C" wirelet::HResult DllGetClassObject(const wirelet::Guid* clsid, wirelet::ClassFactory** out);

namespace wirelet::test {

// The event is stored before its hook runs, so a hook that calls count() or last() already sees
// it. The arguments are copied because a span does not own them.
void Probe::OnEvent(int32_t eventId, std::span<const Variant> args)
{
    events.push_back({eventId, std::vector<Variant>(args.begin(), args.end())});
    if (auto it = hooks.find(eventId); it != hooks.end() && it->second) {
        // A hook may cause further events, and the push_back for those can move the vector's
        // storage; the copy stays valid.
        const Event copy = events.back();
        const auto hook = it->second; // the hook may replace itself
        hook(copy);
    }
}

int Probe::count(int32_t eventId) const
{
    int n = 0;
    for (const Event& e : events)
        n += e.id == eventId;
    return n;
}

// The pointer leads into events and may dangle once another event is recorded.
const Probe::Event* Probe::last(int32_t eventId) const
{
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->id == eventId)
            return &*it;
    return nullptr;
}

// If the factory or the object cannot be had, control stays null and call() returns a default
// Variant.
Ctrl::Ctrl()
{
    ClassFactory* factory = nullptr;
    if (DllGetClassObject(&CLSID_WireletCtrl, &factory) == S_OK && factory) {
        factory->CreateInstance(&control);
        factory->Release();
    }
    if (control)
        control->Advise(&probe);
}

Ctrl::~Ctrl()
{
    release();
}

// Clearing control first makes a repeated or nested call do nothing, the one from the destructor
// included. The probe is detached before the last Release, so it gets no events from the teardown.
void Ctrl::release()
{
    if (!control)
        return;
    Control* c = control;
    control = nullptr;
    c->Advise(nullptr);
    c->Release();
}

Variant Ctrl::call(int32_t dispId, std::initializer_list<Variant> args)
{
    Variant result;
    if (control) {
        const std::vector<Variant> list(args);
        control->Invoke(dispId, list, &result);
    }
    return result;
}

bool Ctrl::Connect(int port, const QString& address)
{
    // The control takes the address first and the port second, the reverse of this helper's
    // parameters.
    return call(DISPID_Connect, {Variant(address), Variant(int32_t(port))}).toBool();
}

void drainEvents()
{
    // A notice handled in one pass may arm the next one (connect finished, then ready to send).
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::processEvents();
}

// Binding to port 0 lets the system choose. The socket is closed again, so the number is not
// reserved.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

RawPeer::~RawPeer()
{
    close();
    if (listenFd >= 0)
        ::close(listenFd);
}

int RawPeer::listen()
{
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(listenFd, 5);
    socklen_t len = sizeof sa;
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

// Does not block: false means that no connection is waiting yet, and the caller can try again.
bool RawPeer::accept()
{
    if (fd >= 0)
        return true;
    fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK);
    return fd >= 0;
}

bool RawPeer::connect(int port)
{
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connects while still blocking to get a final result; non-blocking mode is set afterwards.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return ok;
}

bool RawPeer::send(const QByteArray& bytes, int flags)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), flags | MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (errno == EAGAIN) {
            // qWait runs the event loop, without which a control in this thread could not read and
            // the buffer would stay full.
            QTest::qWait(1); // let the control under test drain its side
        } else {
            return false;
        }
    }
    return true;
}

// Returns everything received so far, not just the new bytes.
QByteArray RawPeer::drain()
{
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0)
            break;
        received.append(buf, n);
    }
    return received;
}

int RawPeer::readOob()
{
    char c = 0;
    // The cast keeps byte 0xFF at 255, apart from -1 for no urgent byte.
    return ::recv(fd, &c, 1, MSG_OOB | MSG_DONTWAIT) == 1 ? static_cast<unsigned char>(c) : -1;
}

// Peeking leaves the byte in place. Unread data counts as open, so drain() first to see a close
// behind it.
bool RawPeer::peerClosed()
{
    char c;
    const ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN);
}

void RawPeer::close()
{
    if (fd >= 0)
        ::close(fd);
    // Lets accept() take a new connection and makes a second close() harmless.
    fd = -1;
}

} // namespace wirelet::test
