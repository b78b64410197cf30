// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceChannels.h"

#include "CallCore.h"
#include "CallView.h"
#include "ProgramState.h"

#include <Dialogs.h>
#include <WireletControl.h>

using Control = CallView::Control;
using Window = ServiceWindows::Window;

namespace {

void setBuffers(WireletControl& socket)
{
    socket.SetSendBuffer(ServiceChannels::ServiceBufferSize);
    socket.SetReceiveBuffer(ServiceChannels::ServiceBufferSize);
}

} // namespace

void ServiceChannels::Chat_Click()
{
    CallView& view = m_core.view();
    if (state().WhatsThisMode) {
        view.showItemHelp(Control::Chat);
        return;
    }
    view.setControlEnabled(Control::Chat, false);
    m_core.SendCommand(QStringLiteral("Chat"));
}

void ServiceChannels::TalkBut_Click()
{
    CallView& view = m_core.view();
    if (state().WhatsThisMode) {
        view.showItemHelp(Control::TalkBut);
        return;
    }
    view.setControlEnabled(Control::TalkBut, false);
    m_core.SendCommand(QStringLiteral("Talk"));
}

void ServiceChannels::Scribble_But_Click()
{
    CallView& view = m_core.view();
    if (state().WhatsThisMode) {
        view.showItemHelp(Control::Scribble_But);
        return;
    }
    view.setControlEnabled(Control::Scribble_But, false);
    m_core.SendCommand(QStringLiteral("Scribble"));
}

void ServiceChannels::AMachine_Click()
{
    if (state().WhatsThisMode) {
        m_core.view().showItemHelp(Control::AMachine);
        return;
    }
    if (state().MyRole == 1)
        m_core.SendCommand(QStringLiteral("Message"));
    else
        Dialogs::current().messageBox(QStringLiteral("Option not applicable to Server mode"),
                                      QStringLiteral("Warning"), Dialogs::Icon::Warning);
}

void ServiceChannels::Delay_Click()
{
    if (state().WhatsThisMode) {
        m_core.view().showItemHelp(Control::Delay);
        return;
    }
    m_core.windows().open(Window::Delay);
}

void ServiceChannels::listenAll()
{
    const Sockets& s = m_core.sockets();
    if (s.Sock3)
        s.Sock3->Listen(ports::Chat);
    if (s.Sock4)
        s.Sock4->Listen(ports::Message);
    if (s.Sock5)
        s.Sock5->Listen(ports::Talk);
    if (s.Sock6)
        s.Sock6->Listen(ports::Scribble);
}

void ServiceChannels::Sock3_ConnectionRequest()
{
    m_core.sockets().Sock3->Accept();
    m_core.windows().open(Window::Chat);
    state().ChatDialing = false;
}

void ServiceChannels::Sock4_ConnectionRequest()
{
    WireletControl& sock4 = *m_core.sockets().Sock4;
    sock4.Accept();
    sock4.SetStreamOption();
}

void ServiceChannels::Sock5_ConnectionRequest()
{
    WireletControl& sock5 = *m_core.sockets().Sock5;
    sock5.Accept();
    setBuffers(sock5);
    m_core.windows().open(Window::Talk);
    state().TalkDialing = false;
}

void ServiceChannels::Sock6_ConnectionRequest()
{
    WireletControl& sock6 = *m_core.sockets().Sock6;
    sock6.Accept();
    setBuffers(sock6);
    sock6.SetStreamOption();
    m_core.windows().open(Window::Whiteboard);
    state().ScribbleDialing = false;
}

void ServiceChannels::Sock3_Connected()
{
    m_core.windows().open(Window::Chat);
    state().ChatDialing = false;
}

void ServiceChannels::Sock4_Connected()
{
    m_core.sockets().Sock4->SetStreamOption();
    if (state().MyRole == 1)
        m_core.windows().open(Window::LeaveMessage);
}

void ServiceChannels::Sock5_Connected()
{
    setBuffers(*m_core.sockets().Sock5);
    m_core.windows().open(Window::Talk);
    state().TalkDialing = false;
}

void ServiceChannels::Sock6_Connected()
{
    WireletControl& sock6 = *m_core.sockets().Sock6;
    setBuffers(sock6);
    sock6.SetStreamOption();
    m_core.windows().open(Window::Whiteboard);
    state().ScribbleDialing = false;
}

void ServiceChannels::Sock3_Closed()
{
    m_core.view().setControlEnabled(Control::Chat, true);
    WireletControl& sock3 = *m_core.sockets().Sock3;
    sock3.CloseSocket();
    if (state().MyRole == 2)
        sock3.Listen(ports::Chat);
    if (state().ControlDown)
        m_core.windows().close(Window::Chat);
}

void ServiceChannels::Sock4_Closed()
{
    WireletControl& sock4 = *m_core.sockets().Sock4;
    sock4.CloseSocket();
    if (state().MyRole == 2)
        sock4.Listen(ports::Message);
}

void ServiceChannels::Sock5_Closed()
{
    m_core.view().setControlEnabled(Control::TalkBut, true);
    WireletControl& sock5 = *m_core.sockets().Sock5;
    if (state().MyRole == 2)
        sock5.Listen(ports::Talk);
    else
        sock5.CloseSocket();
}

void ServiceChannels::Sock6_Closed()
{
    m_core.view().setControlEnabled(Control::Scribble_But, true);
    WireletControl& sock6 = *m_core.sockets().Sock6;
    if (state().MyRole == 2)
        sock6.Listen(ports::Scribble);
    else
        sock6.CloseSocket();
}
