// SPDX-License-Identifier: GPL-3.0-or-later
// A socket whose connect, accept, send and receive wait until done. While one waits it keeps
// dispatching the thread's events, so any handler (this socket's owner's among them) can run
// inside the call. Such a handler may close this socket: every wait then ends with failure.
// The caller must keep the object alive across the call (the owner holds it by shared_ptr).
#pragma once

#include "AsyncSocket.h"

namespace wirelet {

class BlockingSocket : public AsyncSocket {
public:
    BlockingSocket() { withoutOutOfBandNotice(); }
    // Waits for the connection to be made or to fail; the name lookup waits too.
    bool ConnectBlocking(const QString& address, uint16_t port);
    // Waits for a connection when none is waiting.
    bool Accept(AsyncSocket& into) override;
    // Hands every byte to the transport, waiting as needed; length or -1.
    int Send(const void* data, int length, int flags = 0) override;
    // Waits until at least one byte (or the peer's close: 0) arrives; count or -1.
    int Receive(void* data, int length, int flags = 0) override;

private:
    // False when the socket was closed while waiting.
    bool waitFor(Wait w);

    // A handler running inside a wait may call again on this socket. A second send or receive
    // nested in one that is still in progress would interleave bytes mid-record, so it fails
    // with WSAEINPROGRESS instead, as a second blocking call did on the old socket layer.
    bool m_sending = false;
    bool m_receiving = false;
};

} // namespace wirelet
