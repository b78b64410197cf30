// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sock.h"

#include "CWireletCtrl.h"

namespace wirelet {

// The owner may close or destroy this socket inside any of these; nothing here touches it after.
void Sock::OnReceive(int nErrorCode)
{
    if (m_pOwner)
        m_pOwner->OnSockReceive(nErrorCode);
}
void Sock::OnSend(int nErrorCode)
{
    if (m_pOwner)
        m_pOwner->OnSockSend(nErrorCode);
}
void Sock::OnOutOfBandData(int nErrorCode)
{
    if (m_pOwner)
        m_pOwner->OnSockOutOfBandData(nErrorCode);
}
void Sock::OnAccept(int nErrorCode)
{
    if (m_pOwner)
        m_pOwner->OnSockAccept(nErrorCode);
}
void Sock::OnConnect(int nErrorCode)
{
    if (m_pOwner)
        m_pOwner->OnSockConnect(nErrorCode);
}
void Sock::OnClose(int nErrorCode)
{
    if (m_pOwner)
        m_pOwner->OnSockClose(nErrorCode);
}

} // namespace wirelet
