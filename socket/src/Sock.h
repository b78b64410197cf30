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

protected:
    void OnReceive(int nErrorCode) override;
    void OnSend(int nErrorCode) override;
    void OnOutOfBandData(int nErrorCode) override;
    void OnAccept(int nErrorCode) override;
    void OnConnect(int nErrorCode) override;
    void OnClose(int nErrorCode) override;

private:
    CWireletCtrl* m_pOwner; // not owned
};

} // namespace wirelet
