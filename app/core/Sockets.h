// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class WireletControl;

// The call's six socket controls, owned by the call session (CallSession) for the whole run; the
// call logic and the windows only borrow them. Sock1 dials the control channel (6001), Sock2 answers it,
// Sock3 chat (5999), Sock4 leave-a-message (6000), Sock5 voice (6002), Sock6 whiteboard (6003).
struct Sockets {
    WireletControl* Sock1 = nullptr;
    WireletControl* Sock2 = nullptr;
    WireletControl* Sock3 = nullptr;
    WireletControl* Sock4 = nullptr;
    WireletControl* Sock5 = nullptr;
    WireletControl* Sock6 = nullptr;
};

// The fixed ports.
namespace ports {
constexpr int Chat = 5999;
constexpr int Message = 6000;
constexpr int Control = 6001;
constexpr int Talk = 6002;
constexpr int Scribble = 6003;
} // namespace ports
