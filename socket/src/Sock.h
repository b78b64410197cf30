// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AsyncSocket.h"

namespace wirelet {

class CWireletCtrl;

// The non-blocking socket of a control: passes each notice to its owner.
class Sock : public AsyncSocket {
public:
    explicit Sock(CWireletCtrl* owner) : m_pOwner(owner) {}
    // Called when the owner lets go; no notice reaches it afterwards.
    void Detach() { m_pOwner = nullptr; }

    // The receive-buffer size as last read; -1 while not known. A size the host set is fixed
    // (the kernel no longer tunes it). One left to the kernel may grow, so the getter reads it
    // every time; a receive, which it limits, needs it again only after a read filled it.
    int cachedReceiveBuffer() const { return m_receiveBufferSet ? m_receiveBuffer : -1; }
    int receiveLimit() const { return m_receiveBuffer; }
    void receiveBufferRead(int size) { m_receiveBuffer = size; }
    void receiveBufferFilled()
    {
        if (!m_receiveBufferSet)
            m_receiveBuffer = -1;
    }
    void receiveBufferSet()
    {
        m_receiveBufferSet = true;
        m_receiveBuffer = -1;
    }

protected:
    void OnReceive(int nErrorCode) override;
    void OnSend(int nErrorCode) override;
    void OnOutOfBandData(int nErrorCode) override;
    void OnAccept(int nErrorCode) override;
    void OnConnect(int nErrorCode) override;
    void OnClose(int nErrorCode) override;

private:
    CWireletCtrl* m_pOwner; // not owned
    bool m_receiveBufferSet = false;
    int m_receiveBuffer = -1;
};

} // namespace wirelet
