// SPDX-License-Identifier: GPL-3.0-or-later
// A non-blocking TCP socket (IPv4 and IPv6) whose readiness arrives as six notices on the owning thread,
// through QSocketNotifier. Notices follow the asynchronous-select rules hosts were written for:
// each is re-armed only by the call that consumes it (data arrived by a receive, out-of-band
// data by an out-of-band receive, connection waiting by an accept); ready-to-send comes once
// after a connection is made and again only after a send that could not take everything;
// connect finished and peer closed come once.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <sys/socket.h>
#include <sys/types.h>
#include <vector>

class QSocketNotifier;

namespace wirelet {

class AsyncSocket : public QObject, public std::enable_shared_from_this<AsyncSocket> {
public:
    AsyncSocket();
    ~AsyncSocket() override;
    AsyncSocket(const AsyncSocket&) = delete;
    AsyncSocket& operator=(const AsyncSocket&) = delete;

    // Creates the socket, bound to port on any local address of both families (0: no fixed
    // port): one IPv6 socket that takes IPv4 too, or an IPv4 one where the machine has no IPv6.
    bool Create(uint16_t port = 0);
    // Starts connecting; the outcome arrives as the connect notice. Returns false with
    // WSAEWOULDBLOCK while in progress, or with the failure (which is also noticed). A name
    // with several addresses is tried address by address until one connects; the notice
    // tells of the last. The name lookup waits.
    bool Connect(const QString& address, uint16_t port);
    bool Listen(int backlog);
    // Takes a waiting connection into `into`, which must not hold a socket yet.
    virtual bool Accept(AsyncSocket& into);
    // Both return the byte count or -1 with the last error set. Never raise SIGPIPE.
    virtual int Send(const void* data, int length, int flags = 0);
    virtual int Receive(void* data, int length, int flags = 0);
    void Close();
    // Announces again a connection that waits on this listener unaccepted, if one does.
    void RearmAccept() { armRead(); }

    bool GetSockOpt(int level, int name, int* value);
    bool SetSockOpt(int level, int name, int value);
    // The peer's address, or empty: dotted for IPv4 (an IPv4 peer of the IPv6 socket too),
    // else IPv6 text without brackets ("2001:db8::1", "fe80::1%eth0").
    QString PeerAddress() const;

    bool isOpen() const { return m_fd >= 0; }
    int handle() const { return m_fd; }
    // True when a receive now would find data without waiting: bytes read ahead or waiting in
    // the socket. Never waits.
    bool hasPendingInput() const;

    struct Endpoint {
        sockaddr_storage address;
        socklen_t length;
    };
    // The addresses of a dotted address, an IPv6 address (bare or in brackets) or a host name,
    // in the order to try them (the resolver's); empty when none is found. Waits.
    static std::vector<Endpoint> resolve(const QString& address, uint16_t port);
    // An address as PeerAddress shows it; empty for one of neither family.
    static QString numericText(const sockaddr_storage& address);

protected:
    // Notice handlers, with the notice's error code (0 = success).
    virtual void OnReceive(int) {}
    virtual void OnSend(int) {}
    virtual void OnOutOfBandData(int) {}
    virtual void OnAccept(int) {}
    virtual void OnConnect(int) {}
    virtual void OnClose(int) {}

    enum class Kind { Idle, Connecting, Connected, Listening, Failed };
    Kind kind() const { return m_kind; }
    // The failure of the last connect attempt (0 while none failed).
    int connectError() const { return m_connectError; }

    // Readiness a blocking caller waits for; while one waits, the matching notice only marks
    // it ready and is not dispatched.
    enum Wait { WaitRead = 0, WaitWrite = 1 };
    void beginWait(Wait w);
    void endWait(Wait w);
    bool waitReady(Wait w) const { return m_ready[w]; }
    // False when the last read took less than it asked for (the socket was drained) and no
    // readiness was seen since: a read now would only find nothing.
    bool mayHaveData() const { return m_mayHaveData || m_aheadPos < m_aheadEnd; }
    // Blocking sockets never report out-of-band data: no notifier is kept for it.
    void withoutOutOfBandNotice() { m_oobNotice = false; }

    // Shared with every pending call: false once this object is gone.
    std::shared_ptr<bool> aliveToken() const { return m_alive; }

private:
    void attach(int fd, Kind kind);
    // Starts the next address of m_dial on a fresh socket; the error when none could start.
    int dialNext();
    void armRead();
    void armWrite();
    void armOob();
    void readActivated();
    void writeActivated();
    void oobActivated();
    void dropNotifiers();
    void watchClose();
    void closeActivated();
    void settle();
    void signalWaiter(Wait w, QSocketNotifier* n);
    class NoticeScope;
    enum { NoticeRead = 0, NoticeWrite = 1, NoticeOob = 2 };
    bool refire(int kind, bool wanted, QSocketNotifier* n);
    ssize_t fillAhead(int* err);
    int takeAhead(char* data, int length, int flags);
    void postAhead();

    int m_fd = -1;
    int m_family = 0;
    Kind m_kind = Kind::Idle;
    std::vector<Endpoint> m_dial; // the addresses of a connect still to try
    size_t m_dialNext = 0;
    QSocketNotifier* m_read = nullptr;
    QSocketNotifier* m_write = nullptr;
    QSocketNotifier* m_oob = nullptr;
    QSocketNotifier* m_closeNotifier = nullptr;
    int m_closeWatch = -1;       // epoll set watching m_fd for the peer's close
    bool m_closeNoticed = false; // the close notice was given
    bool m_eofSeen = false;      // nothing more can be read
    bool m_wantRead = false;
    bool m_wantWrite = false;
    bool m_wantOob = false;
    bool m_mayHaveData = true;
    int m_connectError = 0;
    int m_waiters[2] = {0, 0};
    bool m_inNotice[3] = {false, false, false};
    bool m_ready[2] = {false, false};
    bool m_oobNotice = true;
    // Bytes read when a data-arrived notice was told apart from a close: that read is the one
    // the notice costs, and the host's receive takes from here first instead of reading again.
    // Large enough for a run of messages, so a busy connection still costs one read per notice.
    static constexpr int ReadAheadSize = 65536;
    std::vector<char> m_ahead;
    int m_aheadPos = 0;
    int m_aheadEnd = 0;
    bool m_aheadFull = false;   // the read filled the buffer: more may wait in the socket
    int m_aheadError = 0;       // a failure met by a receive, left for the read notice to report
    bool m_aheadPosted = false; // a notice for bytes left here is on its way
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace wirelet
