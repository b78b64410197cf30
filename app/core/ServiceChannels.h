// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CallView.h"
#include "ServiceWindows.h"
#include "Sockets.h"

#include <QObject>
#include <QString>

#include <array>
#include <optional>

class CallCore;
class ProgramState;

// The four service sockets of a call: the main window's service buttons and their request
// words, and the accept, connect and close reactions of Sock3 (chat, 5999), Sock4
// (leave-a-message, 6000), Sock5 (voice, 6002) and Sock6 (whiteboard, 6003). The server listens
// on all four while it serves a call; only the client dials, at the dispatcher's request. Each
// service is one description; one generic handler runs every description's reactions.
class ServiceChannels : public QObject {
    Q_OBJECT
public:
    static constexpr int ServiceBufferSize = 64000;

    static constexpr int ServiceCount = 4;

    // How a closed service connection is put away.
    enum class CloseRule {
        CloseThenListen, // close, then listen again on a server
        ListenOrClose,   // listen again on a server, close on a client
    };

    // The close words ("ChatClose", ...) stay with the windows that send them.
    struct Description {
        WireletControl* Sockets::*socket;
        int port;
        bool bigBuffers;   // 64000-byte send and receive buffers
        bool streamOption; // SetStreamOption on every new connection
        ServiceWindows::Window window;
        bool windowOnAccept;                     // the server opens the window when it accepts
        bool windowOnClientOnly;                 // a connection opens the window only on a client
        bool ProgramState::*dialing;             // the dialling flag cleared once connected, if any
        std::optional<CallView::Control> button; // re-enabled when the connection closes
        CloseRule closeRule;
        bool closeWindowWhenCallDown; // a close after the call ended closes the window too
    };

    static const std::array<Description, ServiceCount>& descriptions();

    explicit ServiceChannels(CallCore& core);

    void Chat_Click();
    void AMachine_Click();
    void TalkBut_Click();
    void Scribble_But_Click();
    void Delay_Click();

    // Server side: listen on the four service ports (the call was accepted), or with
    // messagesOnly on the message port alone (a call taken for the answering machine only).
    void listenAll(bool messagesOnly = false);

    // The generic reactions of one service's socket.
    void ConnectionRequest(const Description& d);
    void Connected(const Description& d);
    void Closed(const Description& d);

private:
    void connectSockets();
    void request(CallView::Control button, const QString& word);
    void newConnection(const Description& d, WireletControl& socket, bool accepted);

    CallCore& m_core;
};
