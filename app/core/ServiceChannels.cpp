// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceChannels.h"

#include "CallCore.h"
#include "ProgramState.h"

#include <Dialogs.h>
#include <WireletControl.h>

using Control = CallView::Control;
using Window = ServiceWindows::Window;
using Rule = ServiceChannels::CloseRule;

// One row per service, in the field order of Description. The table is static, so references to
// its rows stay valid for the rest of the run.
const std::array<ServiceChannels::Description, ServiceChannels::ServiceCount>& ServiceChannels::descriptions()
{
    static const std::array<Description, ServiceCount> table = {{
        {&Sockets::Sock3, ports::Chat, false, false, Window::Chat, true, false, &ProgramState::ChatDialing,
         Control::Chat, Rule::CloseThenListen, true},
        {&Sockets::Sock4, ports::Message, false, true, Window::LeaveMessage, false, true, nullptr,
         std::nullopt, Rule::CloseThenListen, false},
        {&Sockets::Sock5, ports::Talk, true, false, Window::Talk, true, false, &ProgramState::TalkDialing,
         Control::TalkBut, Rule::ListenOrClose, false},
        {&Sockets::Sock6, ports::Scribble, true, true, Window::Whiteboard, true, false,
         &ProgramState::ScribbleDialing, Control::Scribble_But, Rule::ListenOrClose, false},
    }};
    return table;
}

ServiceChannels::ServiceChannels(CallCore& core) : m_core(core)
{
    connectSockets();
}

// Runs once, from the constructor; a second run would connect every handler twice, and each accept
// or close would then be handled twice.
void ServiceChannels::connectSockets()
{
    for (const Description& d : descriptions()) {
        WireletControl* socket = m_core.sockets().*d.socket;
        if (!socket)
            continue;
        // The handlers keep a reference to the row, not a copy, which holds because descriptions
        // returns a static table.
        connect(socket, &WireletControl::ConnectionRequest, this, [this, &d] { ConnectionRequest(d); });
        connect(socket, &WireletControl::Connected, this, [this, &d] { Connected(d); });
        connect(socket, &WireletControl::Closed, this, [this, &d] { Closed(d); });
    }
}

// Shared path of the three buttons that ask for a service by word. In help mode a click only
// explains the button: nothing is disabled or sent.
void ServiceChannels::request(Control button, const QString& word)
{
    CallView& view = m_core.view();
    if (m_core.state().WhatsThisMode) {
        view.showItemHelp(button);
        return;
    }
    // Disabled before the word goes out, since a send may run events and a second click handled
    // inside it would send the word again. Closed enables the button again.
    view.setControlEnabled(button, false);
    m_core.SendCommand(word);
}

void ServiceChannels::Chat_Click()
{
    request(Control::Chat, QStringLiteral("Chat"));
}

void ServiceChannels::TalkBut_Click()
{
    request(Control::TalkBut, QStringLiteral("Talk"));
}

void ServiceChannels::Scribble_But_Click()
{
    request(Control::Scribble_But, QStringLiteral("Scribble"));
}

// Does not go through request: the message row names no button, so Closed would never enable this
// one again after request had disabled it. Only role 1 sends the word.
void ServiceChannels::AMachine_Click()
{
    if (m_core.state().WhatsThisMode) {
        m_core.view().showItemHelp(Control::AMachine);
        return;
    }
    if (m_core.state().MyRole == 1)
        m_core.SendCommand(QStringLiteral("Message"));
    else
        m_core.dialogs().messageBox(QStringLiteral("Option not applicable to Server mode"),
                                    QStringLiteral("Warning"), Dialogs::Icon::Warning);
}

void ServiceChannels::Delay_Click()
{
    if (m_core.state().WhatsThisMode) {
        m_core.view().showItemHelp(Control::Delay);
        return;
    }
    m_core.windows().open(Window::Delay);
}

// With messagesOnly just the row of port 6000 listens; otherwise every row whose socket exists
// does.
void ServiceChannels::listenAll(bool messagesOnly)
{
    for (const Description& d : descriptions())
        if (WireletControl* socket = m_core.sockets().*d.socket;
            socket && (!messagesOnly || d.port == ports::Message))
            socket->Listen(d.port);
}

// Common setup for accepted and dialled connections; accepted selects which window rule of the row
// applies.
void ServiceChannels::newConnection(const Description& d, WireletControl& socket, bool accepted)
{
    m_core.security().serviceConnected(socket, d.port); // before anything is sent or read
    if (d.bigBuffers) {
        socket.SetSendBuffer(ServiceBufferSize);
        socket.SetReceiveBuffer(ServiceBufferSize);
    }
    if (d.streamOption)
        socket.SetStreamOption();
    // For example, the message row opens no window when accepted, but does when role 1 dialled;
    // the talk row opens its window either way.
    const bool opens = accepted ? d.windowOnAccept : (!d.windowOnClientOnly || m_core.state().MyRole == 1);
    if (opens)
        m_core.windows().open(d.window);
    // The message row has a null member pointer here, as it keeps no dialling flag.
    if (d.dialing)
        m_core.state().*d.dialing = false;
}

// The socket is used without a null check: connectSockets hooks up only sockets that exist, and a
// direct caller must ensure the same.
void ServiceChannels::ConnectionRequest(const Description& d)
{
    WireletControl& socket = *(m_core.sockets().*d.socket);
    socket.Accept();
    newConnection(d, socket, true);
}

void ServiceChannels::Connected(const Description& d)
{
    newConnection(d, *(m_core.sockets().*d.socket), false);
}

// Puts the socket back for the next connection. Both close rules leave a server (role 2) listening
// and any other role closed; they differ only in whether the server calls CloseSocket before
// Listen.
void ServiceChannels::Closed(const Description& d)
{
    ProgramState& s = m_core.state();
    if (d.button)
        m_core.lifecycle().enableServiceButton(*d.button);
    WireletControl& socket = *(m_core.sockets().*d.socket);
    const bool server = s.MyRole == 2;
    switch (d.closeRule) {
    case Rule::CloseThenListen:
        socket.CloseSocket();
        if (server)
            socket.Listen(d.port);
        break;
    case Rule::ListenOrClose:
        if (server)
            socket.Listen(d.port);
        else
            socket.CloseSocket();
        break;
    }
    // Only the chat row sets this flag, so a chat connection that closes while ControlDown is
    // false leaves its window open.
    if (d.closeWindowWhenCallDown && s.ControlDown)
        m_core.windows().close(d.window);
}
