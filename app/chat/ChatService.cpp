// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChatService.h"

#include "CallCore.h"
#include "CallView.h"
#include "ChatWindow.h"
#include "Help.h"
#include "SendQueue.h"
#include "SettingsStore.h"
#include "WireletControl.h"

ChatService::ChatService(CallCore& core, SettingsStore& settings, LogSink& systemLog, QObject* parent)
    : QObject(parent), m_core(core), m_settings(settings), m_systemLog(systemLog)
{
    m_core.windows().attach(ServiceWindows::Window::Chat, this);
    if (WireletControl* sock3 = m_core.sockets().Sock3) {
        connect(sock3, &WireletControl::OnReceive, this, &ChatService::Sock3_OnReceive);
        // ChatTail belongs to one connection: a record cut off by the end of the last one must
        // not be glued to the first text of the next, even when the window stayed open between.
        // These run after the call logic's own handlers (connected first), which open the window.
        connect(sock3, &WireletControl::ConnectionRequest, this, &ChatService::newConnection);
        connect(sock3, &WireletControl::Connected, this, &ChatService::newConnection);
    }
}

ChatService::~ChatService()
{
    m_core.windows().attach(ServiceWindows::Window::Chat, nullptr);
}

void ChatService::open()
{
    if (!m_window) {
        m_window = std::make_unique<ChatWindow>(static_cast<ChatChannel&>(*this), m_systemLog);
        // Queued: the read may wait for the rest of a record, which is no thing to do inside
        // the window's own handlers.
        connect(
            m_window.get(), &ChatWindow::backlogDone, this,
            [this] {
                if (std::exchange(m_readDeferred, false))
                    Sock3_OnReceive();
            },
            Qt::QueuedConnection);
    }
    m_window->open();
}

void ChatService::close()
{
    if (isOpen())
        m_window->close();
}

bool ChatService::isOpen() const
{
    return m_window && m_window->isLoaded();
}

void ChatService::callEnded()
{
    if (isOpen())
        m_window->callEnded();
}

void ChatService::newConnection()
{
    // A notice left unread belonged to the connection before.
    m_readDeferred = false;
    if (m_window)
        m_window->clearChatTail();
}

void ChatService::Sock3_OnReceive()
{
    WireletControl* sock3 = m_core.sockets().Sock3;
    if (!sock3)
        return;
    // While the window works through what came before, the data waits in the socket: the
    // peer then meets a full window instead of this side holding all it sends.
    if (isOpen() && m_window->backlogged()) {
        m_readDeferred = true;
        return;
    }
    // Read even while the window is closed: the read re-arms the notice. Records that arrive
    // then are dropped; they reopen nothing.
    const QString text = sock3->ReceiveText();
    if (isOpen())
        m_window->Receive(text);
}

void ChatService::sendRecord(const QString& record)
{
    if (WireletControl* sock3 = m_core.sockets().Sock3)
        m_core.sends().SendText(*sock3, record);
}

void ChatService::sendCommand(const QString& body)
{
    // With no control connection there is nobody to tell: the close word or an echo could only
    // fail and reset a call that is already over (the chat closed after hanging up, or while
    // the program shuts down), with a box saying the peer cannot be reached.
    WireletControl* control = m_core.controlSocket();
    if (!control || !control->IsConnected())
        return;
    m_core.SendCommand(body, true);
}

void ChatService::closeChatSocket()
{
    if (WireletControl* sock3 = m_core.sockets().Sock3)
        sock3->CloseSocket();
}

void ChatService::enableChatButton()
{
    m_core.lifecycle().enableServiceButton(CallView::Control::Chat);
}

void ChatService::showHelpTopic(const QString& topic)
{
    ShowHelpTopic(topic);
}

const ProgramState& ChatService::callState() const
{
    return m_core.state();
}

bool ChatService::unicode() const
{
    return m_core.lifecycle().unicodeChat();
}

void ChatService::lineFinished(bool mine, const QString& text)
{
    const QString peerAddress = m_core.view().ipAddressText();
    QString peer = m_core.lifecycle().peerName();
    if (peer.isEmpty())
        peer = peerAddress;
    const QString sender = mine ? m_settings.GetSetting(QStringLiteral("Startup"), QStringLiteral("usernm"),
                                                        QStringLiteral("user"))
                                : peer;
    m_log.append(peer, sender, text);
    if (!mine)
        m_core.view().attention(QStringLiteral("Chat from %1: %2").arg(peer, text));
}
