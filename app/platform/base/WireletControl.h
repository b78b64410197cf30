// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <wirelet/wirelet.h>

#include <QObject>
#include <QString>

#include <memory>

class ChannelSecurity;

// One Wirelet socket control as the program uses it: typed calls by dispatch number, and its
// events as Qt signals. Signals are emitted synchronously from inside the control's notice
// handling, so a slot may run inside a blocking call of this or another control. Closed also
// follows an OnError that says a connected control's connection is gone (isConnectionLost):
// every user of the control ends a reset or a silent peer as it ends a close.
class WireletControl : public QObject, private wirelet::EventSink {
    Q_OBJECT
public:
    // Adopts one reference of control (may be null: every call then does nothing and returns
    // false, 0 or empty, so a program without its component still runs).
    explicit WireletControl(wirelet::Control* control, const QString& name, QObject* parent = nullptr);
    ~WireletControl() override;

    // Creates a control through the component registry ("WIRELET.WireletCtrl.1").
    static WireletControl* create(const QString& name, QObject* parent, QString* error = nullptr);

    const QString& name() const { return m_name; }
    bool isValid() const { return m_control != nullptr; }
    // Which connection the control holds: changes whenever it closes, accepts or dials, so what
    // was meant for one connection (a send still waiting, a queue) is never sent on the next.
    quint64 connection() const { return m_connection; }

    bool Connect(const QString& address, int port);
    bool IsConnected();
    void CloseSocket();
    int GetSendBuffer();
    bool SetSendBuffer(int size);
    int GetReceiveBuffer();
    bool SetReceiveBuffer(int size);
    QString HostAddress();
    QString HostName();
    QString RemoteName();
    QString RemoteAddress();
    int BytesReceived();
    int Send(const QString& text, int length);
    int Send(const QByteArray& bytes, int length);
    QString ReceiveText();     // Receive(0)
    QByteArray ReceiveBytes(); // Receive(1)
    // What ReceiveText gives (the bytes read up to the first nul), as the bytes themselves, so
    // a reader that frames bytes pays no conversion. A blocking control answers every receive
    // with a text: that comes back as its bytes, one per character.
    QByteArray ReceiveTextBytes();
    bool Listen(int port);
    bool Accept();
    void ReuseAddress();
    bool IsListening();
    bool GetStreamOption();
    bool SetStreamOption();
    bool SocketDebug(bool option);
    void SetUrgent(bool flag);
    void Blocking(bool isBlocking);
    void AboutBox();

    // Whether an OnError code says the connection itself is gone (reset, aborted, timed out,
    // network down or unreachable): on a connected control, that error is how the peer's
    // close arrives when it was not a clean one, and Closed follows it.
    static bool isConnectionLost(int err);

    // The channel security of the current connection (an encrypted call), made on first use
    // and gone with the connection. While a connection has one, every send and receive passes
    // through it: a send takes its bytes whole (the wire bytes the socket cannot take yet go
    // out as it takes them; one more send is sealed meanwhile, and later ones wait), a receive
    // gives the bytes the program may read (maybe none; about 64 KiB at most of packed text, with
    // a notice for the rest from the event loop), BytesReceived counts those, and out-of-band
    // notices are dropped (no call connection uses out-of-band data). A connection whose bytes
    // fail their check says securityFailed and then, from the event loop, Closed.
    ChannelSecurity& security();
    bool isSecured() const { return m_security != nullptr; }
    // The security was set up or released: sends the wire bytes it gives, and lets the reader
    // know (from the event loop) when bytes wait to be read.
    void securityChanged(const QByteArray& wire = {});
    // The connection settled plain: the security goes once what it holds is out (the wire bytes
    // the socket has not taken) and read (bytes let through but not yet read), and reads and
    // sends then go straight to the socket. Does nothing once anything went encrypted.
    void releaseSecurity();

    // Raw call, for members the typed ones do not cover.
    wirelet::Variant invoke(int32_t dispId, std::initializer_list<wirelet::Variant> args = {});

signals:
    void Connected();
    void Closed();
    void OnError(int err, const QString& errMsg);
    void OnSend();
    void ConnectionRequest();
    void OnReceive(int daraLength, bool urgent);
    // The connection's bytes failed their check (changed on the way, or not of this call).
    void securityFailed();

private:
    void OnEvent(int32_t eventId, std::span<const wirelet::Variant> args) override;

    void newConnection();
    void dropSecurity();
    void dropSecurityIfDone();
    int sendSecured(const QByteArray& plain);
    bool flushWire();
    QByteArray receiveSecured();
    void secureFailed();

    wirelet::Control* m_control = nullptr;
    QString m_name;
    quint64 m_connection = 0;
    bool m_blocking = false;
    std::unique_ptr<ChannelSecurity> m_security;
    QByteArray m_pendingWire; // sealed bytes the socket has not taken yet, from m_pendingAt
    qsizetype m_pendingAt = 0;
    QByteArray m_nextWire;    // sealed while m_pendingWire goes out, to follow it
    QByteArray m_plainReady;  // opened bytes not yet read
    bool m_rawNotice = false; // the socket announced data that has not been read yet
    int m_plainReceived = 0;
    bool m_failReported = false;
    bool m_releasing = false;    // releaseSecurity waits for the held bytes to go
    bool m_countIsPlain = false; // BytesReceived counts the last read the security gave
    bool m_readQueued = false;   // a notice for opened text still waiting is on its way
};
