// SPDX-License-Identifier: GPL-3.0-or-later
#include "CWireletCtrl.h"

#include "AboutDlg.h"
#include "ErrorTable.h"
#include "LocalAddress.h"
#include "Module.h"
#include "WsaErrors.h"

#include <algorithm>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wirelet {
namespace {

// The hosts' sockets report buffer sizes as set; Linux reports twice what was set.
constexpr int kBufferFactor = 2;

// Both ends count as valid, 0 included. Callers test this before casting to uint16_t, because the
// cast would wrap: 70000 would turn into port 4464.
bool validPort(int32_t port)
{
    return port >= 0 && port <= 65535;
}

// Takes the member itself by reference, so the member is null afterwards. The socket is detached
// before it is closed, so that closing cannot raise a notice in a control that is letting go of
// it. A blocking call that holds its own shared_ptr keeps the object alive and finds it closed
// when its wait looks again. An empty pointer is left alone.
template <class T> void destroy(std::shared_ptr<T>& sock)
{
    if (!sock)
        return;
    sock->Detach();
    sock->Close();
    sock.reset();
}

} // namespace

// The reference count starts at 1, so whoever creates the control already owns a reference and
// ends it with Release.
CWireletCtrl::CWireletCtrl()
{
    ObjectCreated();
}

CWireletCtrl::~CWireletCtrl()
{
    // With the sink gone Fire returns at once, so nothing done during the teardown can call into
    // the host.
    m_sink = nullptr;
    ResetState();
    ObjectDestroyed();
}

// Deletes the control at zero only when no Hold is active. If the host drops its last reference
// inside an event, m_refs is 0 and m_busy at least 1: the sockets are closed here and the
// outermost Hold deletes the object later. A surplus call returns 0 instead of wrapping the
// unsigned count.
uint32_t CWireletCtrl::Release()
{
    if (m_refs == 0)
        return 0;
    // The count is copied to a local because the members may be gone after the delete below, and
    // the return still needs it.
    const uint32_t refs = --m_refs;
    if (refs == 0) {
        if (m_busy == 0) {
            delete this;
        } else {
            m_sink = nullptr;
            ResetState();
        }
    }
    return refs;
}

void CWireletCtrl::Fire(int32_t eventId, std::initializer_list<Variant> args)
{
    // Every caller holds the control (Invoke and the notice handlers do), so a host that lets
    // go of it inside the handler does not pull it away under the caller.
    if (!m_sink)
        return;
    // The span looks into the caller's temporary list, so the arguments are valid only until
    // OnEvent returns.
    m_sink->OnEvent(eventId, std::span<const Variant>(args.begin(), args.size()));
}

void CWireletCtrl::ReportError(int32_t code)
{
    // Only the first error since the last ResetState reaches the host; later ones are dropped
    // until the state is reset. Codes below 1, such as a -1, are never reported.
    if (m_nReportedError != 0 || code < 1)
        return;
    const QString errMsg = QStringLiteral("Error: ") + LoadText(code);
    // Stored before the event, for two reasons: an error raised inside the handler is then not
    // reported in turn, and a handler that calls CloseSocket sets this back to 0, which a later
    // store would undo.
    m_nReportedError = code;
    Fire(EVENTID_OnError, {Variant(code), Variant(errMsg)});
}

void CWireletCtrl::ReportLastError()
{
    ReportError(lastSocketError());
}

// Brings both modes back to the unconnected state and allows an error to be reported again. The
// urgent flag is cleared too, so the host has to set it anew, while the blocking mode and the last
// byte count survive.
void CWireletCtrl::ResetState()
{
    m_bConnected = false;
    m_bListening = false;
    m_bUrgent = false;
    m_bLastUrgent = false;
    destroy(m_pSock);
    destroy(m_pListenSock);
    destroy(m_pBlockSock);
    destroy(m_pBlockListen);
    m_nReportedError = 0;
}

// Follows the mode in force now and gives null when that mode has no data socket. The pointer is
// borrowed: a handler that resets the control can destroy the socket behind it. The cast gives
// both branches a common type.
AsyncSocket* CWireletCtrl::dataSocket() const
{
    return m_bBlocking ? static_cast<AsyncSocket*>(m_pBlockSock.get()) : m_pSock.get();
}

// ---- Connections ----

bool CWireletCtrl::Connect(const QString& Address, int32_t Port)
{
    // Used by both modes: a socket that cannot be created is told by a message box and a false
    // result, not by the error event.
    const auto cannotCreate = [] {
        ShowMessageBox(QStringLiteral("Cannot Create Socket"), QStringLiteral("Warning"),
                       MessageBoxHandler::Icon::Information);
        return false;
    };
    if (m_bBlocking) {
        // An earlier data socket takes the whole state with it, listeners included. Without one, a
        // listener stays as it is.
        if (m_pBlockSock) {
            m_pBlockSock->Close();
            ResetState();
        }
        // The local copy keeps the socket alive through the wait in ConnectBlocking, where a
        // handler may reset the control, and serves afterwards to tell whether the member still
        // means this socket.
        auto sock = std::make_shared<BSocket>(this);
        m_pBlockSock = sock;
        if (!sock->Create(0)) {
            destroy(m_pBlockSock);
            return cannotCreate();
        }
        // The port test comes first, so an invalid port never reaches the cast and ends in the
        // same message as a refused connection.
        const bool ok = validPort(Port) && sock->ConnectBlocking(Address, uint16_t(Port));
        if (m_pBlockSock != sock) // a handler run by the wait closed or replaced it
            return false;
        if (!ok) {
            destroy(m_pBlockSock);
            ShowMessageBox(QStringLiteral("Cannot Connect to Remote Host"), QStringLiteral("Warning"),
                           MessageBoxHandler::Icon::Information);
            return false;
        }
        sock->AttachArchives();
        // Archives and flag must be ready before the event, since its handler may call Send or
        // Receive at once and both turn away while the flag is false.
        m_bConnected = true;
        Fire(EVENTID_Connected);
        return true;
    }
    if (m_pSock) {
        m_pSock->Close();
        ResetState();
    }
    auto sock = std::make_shared<Sock>(this);
    m_pSock = sock;
    if (!sock->Create(0)) {
        destroy(m_pSock);
        return cannotCreate();
    }
    // The outcome arrives as a notice; an address that cannot be found starts nothing.
    if (validPort(Port))
        sock->Connect(Address, uint16_t(Port));
    // True says only that the socket was created. The connected flag is set later, in
    // OnSockConnect.
    return true;
}

bool CWireletCtrl::Listen(int32_t Port)
{
    // The 0 is only a filler: Create below is reached only when the port is valid.
    const uint16_t port = validPort(Port) ? uint16_t(Port) : 0;
    if (m_bBlocking) {
        if (m_pBlockListen) {
            m_pBlockListen->Close();
            if (m_pBlockSock)
                m_pBlockSock->Close();
            ResetState();
        }
        auto sock = std::make_shared<BSocket>(this);
        m_pBlockListen = sock;
        if (validPort(Port) && sock->Create(port))
            sock->Listen(5);
    } else {
        // Listening again drops the data connection as well, through ResetState. If there was no
        // listener, an existing connection is kept.
        if (m_pListenSock) {
            m_pListenSock->Close();
            if (m_pSock)
                m_pSock->Close();
            ResetState();
        }
        auto sock = std::make_shared<Sock>(this);
        m_pListenSock = sock;
        if (validPort(Port) && sock->Create(port))
            sock->Listen(1);
    }
    // A listener that could not be made stays in place, unreported; a later Accept fails.
    m_bListening = true;
    return true;
}

// The result is the listening flag, not success: after a caller is accepted it is false, and after
// a failed try on a listening control it is still true.
bool CWireletCtrl::Accept()
{
    if (m_bBlocking) {
        destroy(m_pBlockSock);
        auto sock = std::make_shared<BSocket>(this);
        m_pBlockSock = sock;
        // A copy, so that the listener outlives its own wait even when a handler resets the
        // control and clears the member.
        const auto listener = m_pBlockListen;
        const bool ok = listener && listener->Accept(*sock);
        // The members now belong to whatever the handler did, perhaps a newer Accept, so neither
        // the flags nor the socket may be touched here.
        if (m_pBlockSock != sock) // reset while waiting for a caller
            return m_bListening;
        if (ok) {
            m_bListening = false;
            m_bConnected = true;
            sock->AttachArchives();
        } else {
            destroy(m_pBlockSock);
        }
        return m_bListening;
    }
    destroy(m_pSock);
    auto sock = std::make_shared<Sock>(this);
    m_pSock = sock;
    if (m_pListenSock && m_pListenSock->Accept(*sock)) {
        // Only the flag goes down. The listening socket stays open, which is what lets
        // ReuseAddress return to it without a new Listen.
        m_bListening = false;
        m_bConnected = true;
    } else {
        destroy(m_pSock);
    }
    return m_bListening;
}

void CWireletCtrl::CloseSocket()
{
    if (m_bConnected) {
        if (AsyncSocket* data = dataSocket())
            data->Close();
    }
    if (m_bListening) {
        AsyncSocket* listener =
            m_bBlocking ? static_cast<AsyncSocket*>(m_pBlockListen.get()) : m_pListenSock.get();
        if (listener)
            listener->Close();
    }
    // Also covers what the tests above pass over, such as a socket still connecting or one made in
    // the other mode.
    ResetState();
}

void CWireletCtrl::ReuseAddress()
{
    // Cleared before the listener is rearmed below, because OnSockAccept ignores callers while
    // this flag is set.
    m_bConnected = false;
    m_bListening = true;
    destroy(m_pSock);
    // A blocking connection is dropped too: a control back to listening holds no caller.
    if (m_bBlocking)
        destroy(m_pBlockSock);
    // A caller that arrived while we were connected was passed over in silence; announce it
    // now, or the listener would stay deaf to every later caller.
    AsyncSocket* listener =
        m_bBlocking ? static_cast<AsyncSocket*>(m_pBlockListen.get()) : m_pListenSock.get();
    if (listener)
        listener->RearmAccept();
}

// ---- Data ----

int32_t CWireletCtrl::Send(const Variant& Buffer, int32_t Length)
{
    // Stays -1 on each path that reaches no socket: not connected, no socket in place, or a buffer
    // that is neither text nor bytes.
    int32_t result = -1;
    const Variant& buffer = Buffer.deref(); // a reference to a variant sends what it refers to
    // Never read past the data, whatever Length says.
    const auto clampTo = [](int64_t want, qsizetype have) { return int(std::clamp<int64_t>(want, 0, have)); };
    if (m_bConnected) {
        if (buffer.type() == Variant::Type::Text) {
            if (m_bBlocking) {
                // The copy keeps the socket alive while SendRecord waits. A blocking text goes out
                // as one whole record; Length and the urgent flag play no part.
                const auto sock = m_pBlockSock;
                const CMsg msg{buffer.toText()};
                // One byte per character on the wire.
                if (sock && sock->SendRecord(msg))
                    result = int32_t(msg.m_strText.size());
            } else if (const auto sock = m_pSock) {
                // Latin-1 gives one byte per character. For "abcd" with Length 10, a plain send
                // passes 4 bytes and an urgent one min(11, 5) = 5, the fifth being the zero that
                // QByteArray keeps after its data. A negative Length is raised to 0, and adding
                // the 1 in 64 bits keeps the largest Length from overflowing.
                const QByteArray text = buffer.toText().toLatin1();
                if (m_bUrgent) // the text and its terminating zero, out of band
                    result =
                        sock->Send(text.constData(), clampTo(int64_t(Length) + 1, text.size() + 1), MSG_OOB);
                else
                    result = sock->Send(text.constData(), clampTo(Length, text.size()));
            }
        } else if (buffer.type() == Variant::Type::Bytes) {
            // Bytes go through the non-blocking socket and, unlike text, get no terminating zero
            // when urgent.
            const QByteArray bytes = buffer.toBytes();
            if (const auto sock = m_pSock)
                result =
                    sock->Send(bytes.constData(), clampTo(Length, bytes.size()), m_bUrgent ? MSG_OOB : 0);
        }
    }
    // The host gets this one code whatever the cause was, and only if no earlier error is still on
    // record.
    if (result == -1)
        ReportError(WSAENOSENDBUF);
    return result;
}

// An unconnected control gives an empty Variant. Blocking mode gives text whatever Type says;
// otherwise Type 0 asks for text and other values for bytes.
Variant CWireletCtrl::Receive(int16_t Type)
{
    if (!m_bConnected)
        return Variant();
    if (m_bBlocking) {
        const auto sock = m_pBlockSock;
        if (!sock)
            return Variant();
        QString s;
        // Waits for the first record, then goes on only while input is already buffered. Records
        // are joined without a separator: "ab" and "cd" come out as "abcd".
        do {
            CMsg msg;
            const Archive::ReadResult r = sock->ReceiveRecord(msg);
            if (r == Archive::ReadResult::TooLong) {
                // The stream cannot be read past such a record: give the connection up.
                sock->Close();
                ReportError(WSAECONNABORTED);
                break;
            }
            // Ends the loop without an error event; records gathered before the failure are still
            // returned.
            if (r != Archive::ReadResult::Ok)
                break;
            s += msg.m_strText;
        } while (sock->isOpen() && sock->HasBufferedInput());
        return Variant(s);
    }
    const auto sock = m_pSock;
    if (!sock)
        return Variant();
    const int known = sock->receiveLimit();
    // A limit of -1 means the size was never read, or was dropped after a read that filled it.
    // GetReceiveBuffer then stores the fresh size in the socket, so the next read can skip the
    // system call.
    const int32_t n = known >= 0 ? known : GetReceiveBuffer();
    if (m_pSock != sock) // its error handler closed the control
        return Variant();
    // One read buffer for the life of the control, grown to the receive-buffer size: a buffer
    // left to the kernel may be megabytes, and allocating that for every read costs more than
    // the read. A text is converted from the bytes read; bytes are handed out as the buffer
    // itself, cut to what was read, and one still held is left to its holder.
    const qsizetype want = qsizetype(std::max(n, 0));
    // When the host still holds the last byte result, the memory is shared, and writing to it
    // would first copy the old contents. Starting from an empty array avoids that copy and leaves
    // the host's data alone.
    if (!m_readBuffer.isDetached())
        m_readBuffer = QByteArray();
    if (m_readBuffer.capacity() < want)
        m_readBuffer.reserve(want);
    m_readBuffer.resize(want);
    // The flag was set by the latest receive notice, so a read made in an urgent event's handler
    // fetches the out-of-band data.
    const int got = sock->Receive(m_readBuffer.data(), int(want), m_bLastUrgent ? MSG_OOB : 0);
    // Kept as returned, so BytesReceived shows a negative value after a failed read.
    m_nBytesReceived = got;
    if (got >= n)
        sock->receiveBufferFilled(); // the kernel may have let the buffer grow meanwhile
    // A failed read gives an empty result of the kind asked for.
    m_readBuffer.resize(std::max(got, 0));
    // Text ends at the first zero byte: reading 'a', 'b', 0, 'c' gives "ab", though BytesReceived
    // says 4.
    if (Type == 0)
        return Variant(
            QString::fromLatin1(m_readBuffer.constData(),
                                qsizetype(qstrnlen(m_readBuffer.constData(), size_t(m_readBuffer.size())))));
    return Variant(m_readBuffer);
}

// ---- Options ----

int32_t CWireletCtrl::GetSendBuffer()
{
    int value = 0;
    if (!m_pSock)
        return 0;
    if (!m_pSock->GetSockOpt(SOL_SOCKET, SO_SNDBUF, &value)) {
        ReportLastError();
        return 0;
    }
    // After setting 8192, Linux reports 16384 and the host sees 8192 again.
    return value / kBufferFactor;
}

bool CWireletCtrl::SetSendBuffer(int32_t Size)
{
    return m_pSock && m_pSock->SetSockOpt(SOL_SOCKET, SO_SNDBUF, Size);
}

int32_t CWireletCtrl::GetReceiveBuffer()
{
    int value = 0;
    if (!m_pSock)
        return 0;
    if (const int known = m_pSock->cachedReceiveBuffer(); known >= 0)
        return known; // every non-blocking Receive asks; spare it the system call
    if (!m_pSock->GetSockOpt(SOL_SOCKET, SO_RCVBUF, &value)) {
        ReportLastError();
        return 0;
    }
    // Stored already halved, so the cached size and the fresh one are in the same unit.
    m_pSock->receiveBufferRead(value / kBufferFactor);
    return value / kBufferFactor;
}

bool CWireletCtrl::SetReceiveBuffer(int32_t Size)
{
    if (!m_pSock || !m_pSock->SetSockOpt(SOL_SOCKET, SO_RCVBUF, Size))
        return false;
    // Marks the size as fixed but not yet known: the kernel may limit what was asked for, so the
    // next getter reads the real value instead of trusting Size.
    m_pSock->receiveBufferSet();
    return true;
}

bool CWireletCtrl::GetStreamOption()
{
    int value = 0;
    if (!m_pSock)
        return false;
    if (!m_pSock->GetSockOpt(IPPROTO_TCP, TCP_NODELAY, &value)) {
        ReportLastError();
        return false;
    }
    return value != 0;
}

// Turns off the delay that gathers small writes into fewer packets. It takes no argument, so the
// option can only be switched on here.
bool CWireletCtrl::SetStreamOption()
{
    return m_pSock && m_pSock->SetSockOpt(IPPROTO_TCP, TCP_NODELAY, 1);
}

bool CWireletCtrl::SocketDebug(bool Option)
{
    // Linux allows this option only to privileged processes, so an ordinary one gets false.
    return m_pSock && m_pSock->SetSockOpt(SOL_SOCKET, SO_DEBUG, Option ? 1 : 0);
}

// ---- Names ----

QString CWireletCtrl::HostName()
{
    // The zeroed array and the size less one keep the name terminated even if gethostname cuts it
    // short.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return QString();
    // Read into 50 bytes: a longer name cannot be read and gives the empty text, never a cut one.
    if (std::strlen(name) > 49)
        return QString();
    return QString::fromLatin1(name);
}

QString CWireletCtrl::HostAddress()
{
    return LocalAddress::find(HostName());
}

QString CWireletCtrl::RemoteAddress()
{
    if (!m_bConnected)
        return QString();
    AsyncSocket* data = dataSocket();
    return data ? data->PeerAddress() : QString();
}

QString CWireletCtrl::RemoteName()
{
    const QString error = QStringLiteral("Error");
    AsyncSocket* data = dataSocket();
    const QString address = data ? data->PeerAddress() : QString();
    addrinfo hints{};
    // The address is only parsed, never looked up; the one name query is the reverse lookup below,
    // which holds up the thread in either mode.
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* numeric = nullptr;
    if (address.isEmpty() || ::getaddrinfo(address.toLatin1().constData(), nullptr, &hints, &numeric) != 0)
        return error;
    // NI_NAMEREQD makes an address without a name fail, where getnameinfo would otherwise hand
    // back the number as text.
    char host[NI_MAXHOST] = {};
    const int failed =
        ::getnameinfo(numeric->ai_addr, numeric->ai_addrlen, host, sizeof host, nullptr, 0, NI_NAMEREQD);
    ::freeaddrinfo(numeric);
    if (failed)
        return error;
    return QString::fromLatin1(host);
}

void CWireletCtrl::AboutBox()
{
    if (HasHostMessageBoxHandler()) {
        ShowMessageBox(QStringLiteral("Wirelet Control, Version 1.0"),
                       QStringLiteral("About Wirelet Control"), MessageBoxHandler::Icon::Information);
        return;
    }
    // exec runs its own event loop, so socket notices and the host's handlers can still run while
    // the dialog is open.
    CAboutDlg dlg;
    dlg.exec();
}

// ---- Notices ----

void CWireletCtrl::OnSockReceive(int nErrorCode)
{
    // The host may release the control inside the event. This Hold puts the deletion off until the
    // notice handler is done, so nothing may touch the control after it ends.
    Hold hold(this);
    if (nErrorCode != 0) {
        ReportError(nErrorCode);
        return;
    }
    // Set before the event because a Receive called in its handler reads this flag to choose
    // between normal and out-of-band data.
    m_bLastUrgent = false;
    Fire(EVENTID_OnReceive, {Variant(int32_t(10)), Variant(false)});
}

void CWireletCtrl::OnSockOutOfBandData(int nErrorCode)
{
    Hold hold(this);
    if (nErrorCode != 0) {
        ReportError(nErrorCode);
        return;
    }
    m_bLastUrgent = true;
    Fire(EVENTID_OnReceive, {Variant(int32_t(10)), Variant(true)});
}

void CWireletCtrl::OnSockSend(int nErrorCode)
{
    Hold hold(this);
    if (nErrorCode != 0)
        ReportError(nErrorCode);
    else
        Fire(EVENTID_OnSend);
}

void CWireletCtrl::OnSockAccept(int nErrorCode)
{
    Hold hold(this);
    // Tested before the error code, so a failed accept notice is dropped as well while connected.
    if (m_bConnected)
        return; // one caller at a time; later ones wait unannounced
    if (nErrorCode != 0)
        ReportError(nErrorCode);
    else
        Fire(EVENTID_ConnectionRequest);
}

void CWireletCtrl::OnSockConnect(int nErrorCode)
{
    Hold hold(this);
    if (nErrorCode != 0) {
        ReportError(nErrorCode);
        return;
    }
    // Set first, so that IsConnected and Send already work inside the handler. After a failed
    // connect the socket stays in place until it is replaced or the state is reset.
    m_bConnected = true;
    Fire(EVENTID_Connected);
}

void CWireletCtrl::OnSockClose(int nErrorCode)
{
    // Since the flag stays set, Receive still gets past its connected test after the peer has
    // closed.
    Hold hold(this);
    if (nErrorCode != 0)
        ReportError(nErrorCode);
    else
        Fire(EVENTID_Closed); // the connected flag stays until CloseSocket
}

// ---- Dispatch ----

namespace {

// Accepts numbers, booleans and decimal text: " 42 " gives 42, while "4x" or a number too large
// for an int fails. Failed text still writes to *out, so the value counts only when the result is
// true.
bool intArg(std::span<const Variant> args, size_t i, int32_t* out)
{
    if (i >= args.size())
        return false;
    const Variant& v = args[i].deref();
    switch (v.type()) {
    case Variant::Type::Bool:
    case Variant::Type::Int16:
    case Variant::Type::Int32:
        *out = v.toInt();
        return true;
    case Variant::Type::Text: {
        bool ok = false;
        *out = v.toText().trimmed().toInt(&ok);
        return ok;
    }
    default:
        return false;
    }
}

} // namespace

// Runs one member by number. Arguments beyond those needed are ignored, and an early error return
// leaves *result untouched.
HResult CWireletCtrl::Invoke(int32_t dispId, std::span<const Variant> args, Variant* result)
{
    // Declared first and so destroyed last: a release by the host during the call cannot delete
    // the control before the other locals are gone.
    Hold hold(this);
    Variant out;
    int32_t a = 0;
    // Checks the count before the type and leaves the number in a, which the cases below read
    // right after a successful call.
    const auto needInt = [&](size_t i) -> HResult {
        if (i >= args.size())
            return DISP_E_BADPARAMCOUNT;
        return intArg(args, i, &a) ? S_OK : DISP_E_TYPEMISMATCH;
    };
    HResult hr = S_OK;
    switch (dispId) {
    case DISPID_Connect: {
        if (args.size() < 2)
            return DISP_E_BADPARAMCOUNT;
        if (args[0].deref().type() != Variant::Type::Text)
            return DISP_E_TYPEMISMATCH;
        if ((hr = needInt(1)) != S_OK)
            return hr;
        out = Variant(Connect(args[0].toText(), a));
        break;
    }
    case DISPID_IsConnected:
        out = Variant(IsConnected());
        break;
    // Members with no return value leave out empty, and the host then receives an empty Variant.
    case DISPID_CloseSocket:
        CloseSocket();
        break;
    case DISPID_GetSendBuffer:
        out = Variant(GetSendBuffer());
        break;
    case DISPID_SetSendBuffer:
        if ((hr = needInt(0)) != S_OK)
            return hr;
        out = Variant(SetSendBuffer(a));
        break;
    case DISPID_GetReceiveBuffer:
        out = Variant(GetReceiveBuffer());
        break;
    case DISPID_SetReceiveBuffer:
        if ((hr = needInt(0)) != S_OK)
            return hr;
        out = Variant(SetReceiveBuffer(a));
        break;
    case DISPID_HostAddress:
        out = Variant(HostAddress());
        break;
    case DISPID_HostName:
        out = Variant(HostName());
        break;
    case DISPID_RemoteName:
        out = Variant(RemoteName());
        break;
    case DISPID_RemoteAddress:
        out = Variant(RemoteAddress());
        break;
    case DISPID_BytesReceived:
        out = Variant(BytesReceived());
        break;
    case DISPID_Send:
        if (args.size() < 2)
            return DISP_E_BADPARAMCOUNT;
        if ((hr = needInt(1)) != S_OK)
            return hr;
        out = Variant(Send(args[0], a));
        break;
    case DISPID_Receive:
        if ((hr = needInt(0)) != S_OK)
            return hr;
        out = Receive(int16_t(a));
        break;
    case DISPID_Listen:
        if ((hr = needInt(0)) != S_OK)
            return hr;
        out = Variant(Listen(a));
        break;
    case DISPID_Accept:
        out = Variant(Accept());
        break;
    case DISPID_ReuseAddress:
        ReuseAddress();
        break;
    case DISPID_IsListening:
        out = Variant(IsListening());
        break;
    case DISPID_GetStreamOption:
        out = Variant(GetStreamOption());
        break;
    case DISPID_SetStreamOption:
        out = Variant(SetStreamOption());
        break;
    case DISPID_SocketDebug:
        if ((hr = needInt(0)) != S_OK)
            return hr;
        out = Variant(SocketDebug(a != 0));
        break;
    case DISPID_SetUrgent:
        if ((hr = needInt(0)) != S_OK)
            return hr;
        SetUrgent(a != 0);
        break;
    case DISPID_Blocking:
        if ((hr = needInt(0)) != S_OK)
            return hr;
        // Only later calls see the new mode; sockets that already exist are neither closed nor
        // converted.
        Blocking(a != 0);
        break;
    case DISPID_AboutBox:
        AboutBox();
        break;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
    // Written only after the member has returned, so the host's variable must outlive any events
    // fired meanwhile. Null means the host does not want the value.
    if (result)
        *result = std::move(out);
    return S_OK;
}

} // namespace wirelet
