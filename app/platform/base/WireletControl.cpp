// SPDX-License-Identifier: GPL-3.0-or-later
#include "WireletControl.h"

#include "ChannelSecurity.h"

#include <QPointer>

#include <wirelet/host.h>

using wirelet::Variant;

namespace {

// About what one read of a plain connection gives: packed text opened past this waits.
constexpr qsizetype ReadPlain = 65536;

} // namespace

// Wraps a socket control so that typed methods become numbered calls and its notices become Qt
// signals. Calls go out through invoke, which packs the arguments as Variants and converts the
// result; notices come back through OnEvent, because the constructor registers this object as the
// control's sink. The control pointer may be null, and invoke is where that is caught, so the
// typed methods need no check of their own. The reference passed in is owned from here on and
// released by the destructor.
WireletControl::WireletControl(wirelet::Control* control, const QString& name, QObject* parent)
    : QObject(parent), m_control(control), m_name(name)
{
    setObjectName(name);
    if (m_control)
        m_control->Advise(this);
}

WireletControl::~WireletControl()
{
    m_security.reset();
    if (m_control) {
        m_control->Advise(nullptr);
        m_control->Release();
    }
}

WireletControl* WireletControl::create(const QString& name, QObject* parent, QString* error)
{
    // A wrapper is returned even when no control could be created; callers tell by isValid() and
    // the text in error.
    return new WireletControl(wirelet::host::createControl(QStringLiteral("WIRELET.WireletCtrl.1"), error),
                              name, parent);
}

Variant WireletControl::invoke(int32_t dispId, std::initializer_list<Variant> args)
{
    Variant result;
    // The default Variant returned here is what the typed methods convert to false, 0 or empty
    // text.
    if (!m_control)
        return result;
    // The span only points into the caller's argument list, which lives until this call returns.
    m_control->Invoke(dispId, std::span<const Variant>(args.begin(), args.size()), &result);
    return result;
}

bool WireletControl::Connect(const QString& address, int port)
{
    newConnection();
    return invoke(wirelet::DISPID_Connect, {Variant(address), Variant(int32_t(port))}).toBool();
}
bool WireletControl::IsConnected()
{
    return invoke(wirelet::DISPID_IsConnected).toBool();
}
void WireletControl::CloseSocket()
{
    newConnection();
    invoke(wirelet::DISPID_CloseSocket);
}
int WireletControl::GetSendBuffer()
{
    return invoke(wirelet::DISPID_GetSendBuffer).toInt();
}
bool WireletControl::SetSendBuffer(int size)
{
    return invoke(wirelet::DISPID_SetSendBuffer, {Variant(int32_t(size))}).toBool();
}
int WireletControl::GetReceiveBuffer()
{
    return invoke(wirelet::DISPID_GetReceiveBuffer).toInt();
}
bool WireletControl::SetReceiveBuffer(int size)
{
    return invoke(wirelet::DISPID_SetReceiveBuffer, {Variant(int32_t(size))}).toBool();
}
QString WireletControl::HostAddress()
{
    return invoke(wirelet::DISPID_HostAddress).toText();
}
QString WireletControl::HostName()
{
    return invoke(wirelet::DISPID_HostName).toText();
}
QString WireletControl::RemoteName()
{
    return invoke(wirelet::DISPID_RemoteName).toText();
}
QString WireletControl::RemoteAddress()
{
    return invoke(wirelet::DISPID_RemoteAddress).toText();
}
int WireletControl::BytesReceived()
{
    if (m_security || m_countIsPlain)
        return m_plainReceived;
    return invoke(wirelet::DISPID_BytesReceived).toInt();
}
int WireletControl::Send(const QString& text, int length)
{
    if (m_security) // as the control sends a text: one byte per character, all of it when blocking
        return sendSecured((m_blocking ? text : text.left(std::max(length, 0))).toLatin1());
    return invoke(wirelet::DISPID_Send, {Variant(text), Variant(int32_t(length))}).toInt();
}
int WireletControl::Send(const QByteArray& bytes, int length)
{
    if (m_security)
        return m_blocking ? -1 : sendSecured(bytes.left(std::max(length, 0)));
    return invoke(wirelet::DISPID_Send, {Variant(bytes), Variant(int32_t(length))}).toInt();
}
QString WireletControl::ReceiveText()
{
    if (m_security) { // as the control reads a text: a non-blocking read ends at a zero byte
        const QByteArray bytes = receiveSecured();
        return QString::fromLatin1(bytes.constData(),
                                   m_blocking ? bytes.size()
                                              : qsizetype(qstrnlen(bytes.constData(), bytes.size())));
    }
    m_countIsPlain = false;
    return invoke(wirelet::DISPID_Receive, {Variant(int16_t(0))}).toText();
}
QByteArray WireletControl::ReceiveBytes()
{
    if (m_security)
        return receiveSecured();
    m_countIsPlain = false;
    return invoke(wirelet::DISPID_Receive, {Variant(int16_t(1))}).toBytes();
}
QByteArray WireletControl::ReceiveTextBytes()
{
    if (m_security) { // as ReceiveText, without the conversion
        QByteArray bytes = receiveSecured();
        if (!m_blocking)
            bytes.truncate(qsizetype(qstrnlen(bytes.constData(), bytes.size())));
        return bytes;
    }
    m_countIsPlain = false;
    const Variant read = invoke(wirelet::DISPID_Receive, {Variant(int16_t(1))});
    if (read.type() == Variant::Type::Text)
        return read.toText().toLatin1();
    QByteArray bytes = read.toBytes();
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        bytes.truncate(nul);
    return bytes;
}
bool WireletControl::Listen(int port)
{
    dropSecurity(); // listening again drops the connection
    return invoke(wirelet::DISPID_Listen, {Variant(int32_t(port))}).toBool();
}
bool WireletControl::Accept()
{
    newConnection();
    return invoke(wirelet::DISPID_Accept).toBool();
}
void WireletControl::ReuseAddress()
{
    invoke(wirelet::DISPID_ReuseAddress);
}
bool WireletControl::IsListening()
{
    return invoke(wirelet::DISPID_IsListening).toBool();
}
bool WireletControl::GetStreamOption()
{
    return invoke(wirelet::DISPID_GetStreamOption).toBool();
}
bool WireletControl::SetStreamOption()
{
    return invoke(wirelet::DISPID_SetStreamOption).toBool();
}
bool WireletControl::SocketDebug(bool option)
{
    return invoke(wirelet::DISPID_SocketDebug, {Variant(option)}).toBool();
}
void WireletControl::SetUrgent(bool flag)
{
    invoke(wirelet::DISPID_SetUrgent, {Variant(flag)});
}
void WireletControl::Blocking(bool isBlocking)
{
    m_blocking = isBlocking;
    invoke(wirelet::DISPID_Blocking, {Variant(isBlocking)});
}
void WireletControl::AboutBox()
{
    invoke(wirelet::DISPID_AboutBox);
}

void WireletControl::newConnection()
{
    ++m_connection;
    dropSecurity();
}

void WireletControl::dropSecurity()
{
    m_security.reset();
    m_pendingWire.clear();
    m_pendingAt = 0;
    m_nextWire.clear();
    m_plainReady.clear();
    m_rawNotice = false;
    m_plainReceived = 0;
    m_failReported = false;
    m_releasing = false;
    m_countIsPlain = false;
}

void WireletControl::releaseSecurity()
{
    if (!m_security || !m_security->plainSoFar())
        return;
    m_releasing = true;
    dropSecurityIfDone();
}

void WireletControl::dropSecurityIfDone()
{
    if (!m_releasing || !m_security || !m_security->plainSoFar() || m_security->holding() ||
        m_security->waiting() || !m_pendingWire.isEmpty() || !m_nextWire.isEmpty() || !m_plainReady.isEmpty())
        return;
    // An arrival announced but not read yet stays in the socket for the reader's next read.
    m_security.reset();
    m_releasing = false;
    m_countIsPlain = true; // the last read's count stays that of what it gave, until the next read
}

ChannelSecurity& WireletControl::security()
{
    if (!m_security)
        m_security = std::make_unique<ChannelSecurity>();
    return *m_security;
}

void WireletControl::securityChanged(const QByteArray& wire)
{
    if (!m_security)
        return;
    (m_nextWire.isEmpty() ? m_pendingWire : m_nextWire) += wire;
    flushWire();
    QMetaObject::invokeMethod(
        this,
        [this, connection = m_connection] {
            if (connection == m_connection && m_security && !m_security->failed() &&
                (!m_plainReady.isEmpty() || m_security->waiting()))
                emit OnReceive(int(m_plainReady.size()), false);
        },
        Qt::QueuedConnection);
}

bool WireletControl::flushWire()
{
    for (;;) {
        // Sent from where the socket stopped, over the same memory; emptied (its room kept) once out.
        while (m_pendingAt < m_pendingWire.size()) {
            const int32_t size = int32_t(m_pendingWire.size() - m_pendingAt);
            const char* rest = m_pendingWire.constData() + m_pendingAt;
            const int sent =
                m_blocking
                    ? invoke(wirelet::DISPID_Send, {Variant(QString::fromLatin1(rest, size)), Variant(size)})
                          .toInt()
                    : invoke(wirelet::DISPID_Send,
                             {Variant(QByteArray::fromRawData(rest, size)), Variant(size)})
                          .toInt();
            if (sent <= 0)
                return false; // the control announces room (OnSend) once it has some
            m_pendingAt += sent;
        }
        m_pendingWire.resize(0);
        m_pendingAt = 0;
        if (m_nextWire.isEmpty())
            return true;
        std::swap(m_pendingWire, m_nextWire);
    }
}

int WireletControl::sendSecured(const QByteArray& plain)
{
    if (m_security->failed())
        return -1;
    // While the socket moves what was sealed, the next send is sealed to follow it: the sealing
    // overlaps the transfer. One beyond that is refused, as a full socket refuses: the sender
    // tries again.
    if (!flushWire() && !m_nextWire.isEmpty())
        return -1;
    m_security->outgoing(plain, m_pendingWire.isEmpty() ? m_pendingWire : m_nextWire);
    flushWire();
    dropSecurityIfDone();
    return int(plain.size());
}

QByteArray WireletControl::receiveSecured()
{
    QByteArray wire;
    // Only an announced arrival is read: a blocking control would wait for one. While opened
    // text waits from the last read, the socket's bytes wait there too: TCP then slows the peer.
    if (m_rawNotice && !(m_security && m_security->moreToRead())) {
        m_rawNotice = false;
        wire = m_blocking ? invoke(wirelet::DISPID_Receive, {Variant(int16_t(0))}).toText().toLatin1()
                          : invoke(wirelet::DISPID_Receive, {Variant(int16_t(1))}).toBytes();
    }
    if (!m_security || !m_security->incoming(wire, m_plainReady, ReadPlain)) {
        secureFailed();
        return {};
    }
    m_plainReceived = int(m_plainReady.size());
    if ((m_security->moreToRead() || m_rawNotice) && !m_readQueued) {
        m_readQueued = true; // the reader comes back for the rest from the event loop
        QMetaObject::invokeMethod(
            this,
            [this, connection = m_connection] {
                m_readQueued = false;
                if (connection == m_connection && m_security && !m_security->failed())
                    emit OnReceive(0, false);
            },
            Qt::QueuedConnection);
    }
    QByteArray plain = std::exchange(m_plainReady, {});
    dropSecurityIfDone();
    return plain;
}

void WireletControl::secureFailed()
{
    m_plainReceived = 0;
    if (m_failReported)
        return;
    m_failReported = true;
    QPointer<WireletControl> alive(this);
    emit securityFailed();
    if (!alive)
        return;
    // From the event loop: the reader that found it is still running.
    QMetaObject::invokeMethod(
        this,
        [this, connection = m_connection] {
            if (connection == m_connection && IsConnected())
                emit Closed();
        },
        Qt::QueuedConnection);
}

bool WireletControl::isConnectionLost(int err)
{
    // These are Winsock error numbers. Codes outside the list, such as 10061 for a refused
    // connection, leave the connection state alone, and OnEvent then emits no Closed for them.
    switch (err) {
    case 10050: // network down
    case 10051: // network unreachable
    case 10052: // dropped on a network reset
    case 10053: // connection aborted
    case 10054: // connection reset by the peer
    case 10058: // shut down
    case 10060: // timed out: the peer stopped answering (keepalive, user time-out)
    case 10064: // host down
    case 10065: // host unreachable
        return true;
    default:
        return false;
    }
}

void WireletControl::OnEvent(int32_t eventId, std::span<const Variant> args)
{
    auto arg = [&](size_t i) { return i < args.size() ? args[i] : Variant(); };
    switch (eventId) {
    case wirelet::EVENTID_Connected:
        emit Connected();
        break;
    case wirelet::EVENTID_Closed:
        emit Closed();
        break;
    case wirelet::EVENTID_OnError: {
        const int err = arg(0).toInt();
        QPointer<WireletControl> alive(this);
        emit OnError(err, arg(1).toText());
        // A connection that ends with a reset or goes silent is reported as this error, not as
        // Closed: the program ends it as a close all the same, or a call would stay up for
        // good. A failed dial (never connected) is no close.
        if (alive && isConnectionLost(err) && IsConnected())
            emit Closed();
        break;
    }
    case wirelet::EVENTID_OnSend:
        if (m_security && !flushWire() && !m_nextWire.isEmpty())
            break; // sealed bytes still wait: the sender hears once it may seal more
        dropSecurityIfDone();
        emit OnSend();
        break;
    case wirelet::EVENTID_ConnectionRequest:
        emit ConnectionRequest();
        break;
    case wirelet::EVENTID_OnReceive:
        if (m_security) {
            if (arg(1).toBool())
                break; // out-of-band bytes are never read on a secured connection
            m_rawNotice = true;
        }
        emit OnReceive(arg(0).toInt(), arg(1).toBool());
        break;
    default:
        break;
    }
}
