// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class CallCore;

// The four service sockets of a call: the main window's service buttons and their request
// words, and the accept, connect and close reactions of Sock3 (chat, 5999), Sock4
// (leave-a-message, 6000), Sock5 (voice, 6002) and Sock6 (whiteboard, 6003). The server listens
// on all four while it serves a call; only the client dials, at the dispatcher's request.
class ServiceChannels : public QObject {
    Q_OBJECT
public:
    static constexpr int ServiceBufferSize = 64000;

    explicit ServiceChannels(CallCore& core) : m_core(core) {}

    void Chat_Click();
    void AMachine_Click();
    void TalkBut_Click();
    void Scribble_But_Click();
    void Delay_Click();

    // Server side: listen on the four service ports (the call was accepted).
    void listenAll();

    void Sock3_ConnectionRequest();
    void Sock4_ConnectionRequest();
    void Sock5_ConnectionRequest();
    void Sock6_ConnectionRequest();
    void Sock3_Connected();
    void Sock4_Connected();
    void Sock5_Connected();
    void Sock6_Connected();
    void Sock3_Closed();
    void Sock4_Closed();
    void Sock5_Closed();
    void Sock6_Closed();

private:
    CallCore& m_core;
};
