// SPDX-License-Identifier: GPL-3.0-or-later
// The Wirelet control: one TCP data connection and one listening socket, in non-blocking or
// blocking mode, called by dispatch number and reporting through six events.
#pragma once

#include "BSocket.h"
#include "Sock.h"

#include <wirelet/wirelet.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace wirelet {

class CWireletCtrl final : public Control {
public:
    CWireletCtrl();

    HResult Invoke(int32_t dispId, std::span<const Variant> args, Variant* result) override;
    void Advise(EventSink* sink) override { m_sink = sink; }
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override;

    // Members of the dispatch interface.
    bool Connect(const QString& Address, int32_t Port);
    bool IsConnected() const { return m_bConnected; }
    void CloseSocket();
    int32_t GetSendBuffer();
    bool SetSendBuffer(int32_t Size);
    int32_t GetReceiveBuffer();
    bool SetReceiveBuffer(int32_t Size);
    QString HostAddress();
    QString HostName();
    QString RemoteName();
    QString RemoteAddress();
    int32_t BytesReceived() const { return m_nBytesReceived; }
    int32_t Send(const Variant& Buffer, int32_t Length);
    Variant Receive(int16_t Type);
    bool Listen(int32_t Port);
    bool Accept();
    void ReuseAddress();
    bool IsListening() const { return m_bListening; }
    bool GetStreamOption();
    bool SetStreamOption();
    bool SocketDebug(bool Option);
    void SetUrgent(bool Flag) { m_bUrgent = Flag; }
    void Blocking(bool IsBlocking) { m_bBlocking = IsBlocking; }
    void AboutBox();

    // Notices from the socket objects. The handlers may close or destroy the notifying socket.
    void OnSockReceive(int nErrorCode);
    void OnSockSend(int nErrorCode);
    void OnSockOutOfBandData(int nErrorCode);
    void OnSockAccept(int nErrorCode);
    void OnSockConnect(int nErrorCode);
    void OnSockClose(int nErrorCode);

private:
    ~CWireletCtrl() override;

    // Marks the control busy for the length of a scope (a member call, an event). The host may
    // release its last reference inside: the control then closes at once, so that any wait in
    // progress ends, and is deleted when the outermost busy scope is left.
    class Hold {
    public:
        explicit Hold(CWireletCtrl* c) : m_c(c) { ++m_c->m_busy; }
        ~Hold()
        {
            if (--m_c->m_busy == 0 && m_c->m_refs == 0)
                delete m_c;
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        CWireletCtrl* m_c;
    };

    void ReportError(int32_t code);
    void ReportLastError();
    void ResetState();
    void Fire(int32_t eventId, std::initializer_list<Variant> args = {});

    AsyncSocket* dataSocket() const;

    bool m_bLastUrgent = false;
    bool m_bBlocking = false;
    bool m_bUrgent = false;
    int32_t m_nReportedError = 0;
    bool m_bListening = false;
    int32_t m_nBytesReceived = 0;
    bool m_bConnected = false;
    // Shared so that a blocking call keeps its socket alive when a handler run inside its
    // wait resets the control; the control alone owns them otherwise.
    std::shared_ptr<BSocket> m_pBlockSock;
    std::shared_ptr<BSocket> m_pBlockListen;
    std::shared_ptr<Sock> m_pSock;
    std::shared_ptr<Sock> m_pListenSock;

    // What a non-blocking Receive reads into. A byte read hands it out shared; once the host
    // has let go of it, the next read fills the same memory again.
    QByteArray m_readBuffer;
    EventSink* m_sink = nullptr; // not owned
    uint32_t m_refs = 1;
    uint32_t m_busy = 0;
};

} // namespace wirelet
