// SPDX-License-Identifier: GPL-3.0-or-later
// Error codes of the socket layer, in the Windows Sockets numbering that the error table and the
// OnError event use, mapped from errno, plus the calling thread's last socket error.
#pragma once

namespace wirelet {

enum WsaError : int {
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEMSGSIZE = 10040,
    WSAEADDRINUSE = 10048,
    WSAENETUNREACH = 10051,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAEHOSTUNREACH = 10065,
    WSAHOST_NOT_FOUND = 11001,
    WSAENOSENDBUF = 10102, // the component's own "Cannot Send, Buffer is full."
};

// The Windows Sockets code for an errno value; 0 for 0. Unknown values map to WSAEFAULT.
int wsaFromErrno(int err);

// The last socket error of this thread (what WSAGetLastError would return).
int lastSocketError();
void setLastSocketError(int code);
// Sets the last error from errno and returns it.
int setLastSocketErrorFromErrno();

} // namespace wirelet
