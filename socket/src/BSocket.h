// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Archive.h"
#include "BlockingSocket.h"
#include "CMsg.h"

#include <memory>

namespace wirelet {

class CWireletCtrl;

// The blocking socket of a control, with its socket file and record archives (made once a
// connection exists). It reports data arrived, connection waiting and peer closed; never
// ready-to-send or out-of-band data.
class BSocket : public BlockingSocket {
public:
    explicit BSocket(CWireletCtrl* owner) : m_pOwner(owner) {}
    ~BSocket() override;
    void Detach() { m_pOwner = nullptr; }

    void AttachArchives();
    bool SendRecord(const CMsg& msg);
    Archive::ReadResult ReceiveRecord(CMsg& msg);
    // True while bytes not yet read as records wait in the loading archive, or have arrived at
    // the socket: what arrived before a Receive comes back in it, however it was cut.
    bool HasBufferedInput() const
    {
        return m_pArchiveIn && (!m_pArchiveIn->IsBufferEmpty() || hasPendingInput());
    }
    bool HasArchives() const { return m_pArchiveIn && m_pArchiveOut; }

protected:
    void OnReceive(int nErrorCode) override;
    void OnAccept(int nErrorCode) override;
    void OnClose(int nErrorCode) override;

private:
    std::unique_ptr<SocketFile> m_pFile;
    std::unique_ptr<Archive> m_pArchiveIn;
    std::unique_ptr<Archive> m_pArchiveOut;
    CWireletCtrl* m_pOwner; // not owned
    // A record call nested inside another on this socket (from a handler run by its wait)
    // fails at once rather than touch the archive buffer the outer call is using.
    bool m_inSend = false;
    bool m_inReceive = false;
};

} // namespace wirelet
