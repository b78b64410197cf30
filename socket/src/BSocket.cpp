// SPDX-License-Identifier: GPL-3.0-or-later
#include "BSocket.h"

#include "CWireletCtrl.h"

namespace wirelet {

// The archives were built on *m_pFile, so they are destroyed first and the file last.
BSocket::~BSocket()
{
    m_pArchiveOut.reset();
    m_pArchiveIn.reset();
    m_pFile.reset();
}

// Call once the connection is made: SendRecord and ReceiveRecord refuse until both archives exist.
void BSocket::AttachArchives()
{
    m_pFile = std::make_unique<SocketFile>(*this);
    m_pArchiveIn = std::make_unique<Archive>(*m_pFile, Archive::Mode::Load);
    m_pArchiveOut = std::make_unique<Archive>(*m_pFile, Archive::Mode::Store);
}

bool BSocket::SendRecord(const CMsg& msg)
{
    if (!HasArchives() || m_inSend)
        return false;
    m_inSend = true;
    // A failed write skips the flush, so true means that both steps succeeded.
    const bool ok = m_pArchiveOut->WriteString(msg.m_strText.toLatin1()) && m_pArchiveOut->Flush();
    m_inSend = false;
    return ok;
}

Archive::ReadResult BSocket::ReceiveRecord(CMsg& msg)
{
    if (!HasArchives() || m_inReceive)
        return Archive::ReadResult::Closed;
    QByteArray text;
    m_inReceive = true;
    const Archive::ReadResult r = m_pArchiveIn->ReadString(&text);
    m_inReceive = false;
    // The text is replaced whatever the result, so callers check the result first; a call refused
    // above leaves msg untouched.
    msg.m_strText = QString::fromLatin1(text);
    return r;
}

void BSocket::OnReceive(int nErrorCode)
{
    // The base handler runs before the owner's; after Detach the notice ends here.
    BlockingSocket::OnReceive(nErrorCode);
    if (m_pOwner)
        m_pOwner->OnSockReceive(nErrorCode);
}
void BSocket::OnAccept(int nErrorCode)
{
    BlockingSocket::OnAccept(nErrorCode);
    if (m_pOwner)
        m_pOwner->OnSockAccept(nErrorCode);
}
void BSocket::OnClose(int nErrorCode)
{
    BlockingSocket::OnClose(nErrorCode);
    if (m_pOwner)
        m_pOwner->OnSockClose(nErrorCode);
}

} // namespace wirelet
