// SPDX-License-Identifier: GPL-3.0-or-later
#include "TalkService.h"

#include "TalkWindow.h"

#include <CallCore.h>
#include <CallLifecycle.h>
#include <CallView.h>
#include <ConversationEngine.h>
#include <Help.h>
#include <ProgramState.h>
#include <WaveStream.h>
#include <WireletControl.h>

TalkService::TalkService(CallCore& core, WaveStream& engine, ConversationEngine& conversation,
                         QObject* parent)
    : QObject(parent), m_core(core), m_state(core.state()), m_engine(engine), m_conversation(conversation)
{
    m_core.windows().attach(ServiceWindows::Window::Talk, this);
    if (WireletControl* sock5 = m_core.sockets().Sock5) {
        connect(sock5, &WireletControl::ConnectionRequest, this, &TalkService::newConnection);
        connect(sock5, &WireletControl::Connected, this, &TalkService::newConnection);
        connect(sock5, &WireletControl::Closed, this, &TalkService::connectionClosed);
    }
    connect(&m_conversation, &ConversationEngine::streamBroken, this, [this] {
        m_conversation.stop();
        closeVoiceChannel();
    });
}

bool TalkService::conversationMode() const
{
    return m_core.lifecycle().conversationVoice();
}

void TalkService::conversationData(const QByteArray& bytes)
{
    m_conversation.receive(bytes);
}

void TalkService::startConversation()
{
    WireletControl* sock5 = m_core.sockets().Sock5;
    if (!isOpen() || !m_window->inConversation() || m_window->hasCallEnded() || !sock5 ||
        !sock5->IsConnected())
        return;
    m_conversation.setFrameMs(m_core.lifecycle().conversationFrameMs());
    m_conversation.start();
}

void TalkService::connectionClosed()
{
    m_conversation.stop();
}

TalkService::~TalkService()
{
    m_core.windows().attach(ServiceWindows::Window::Talk, nullptr);
}

void TalkService::open()
{
    if (!m_window)
        m_window = std::make_unique<TalkWindow>(static_cast<TalkChannel&>(*this), m_state, m_engine);
    const bool loading = !m_window->isLoaded();
    if (loading)
        m_window->setConversation(conversationMode() ? &m_conversation : nullptr);
    m_window->open();
    if (loading)
        emit opened();
    startConversation();
}

void TalkService::close()
{
    if (isOpen())
        m_window->close();
    m_conversation.stop();
}

bool TalkService::isOpen() const
{
    return m_window && m_window->isLoaded();
}

void TalkService::notify(Notice notice, const QString&)
{
    // A peer's word for a window that is not open changes nothing (RemoteStopped is reset
    // when the window loads).
    if (!isOpen())
        return;
    if (notice == Notice::StartTalk)
        m_window->RemoteStartTalk();
    else if (notice == Notice::StopTalk)
        m_window->RemoteStopTalk();
}

void TalkService::callEnded()
{
    m_conversation.stop();
    if (isOpen())
        m_window->callEnded();
}

void TalkService::newConnection()
{
    // The bytes short of a chunk belong to the connection that ended: glued to the first bytes
    // of this one they would set every chunk off its codec blocks. The receiver drops them
    // when the count is 0.
    m_state.PendingVoiceBytes = 0;
    m_conversation.connectionStarted();
    startConversation();
}

void TalkService::sendCommand(const QString& body)
{
    // With no control connection there is nobody to tell, and a send could only fail and reset
    // a call that is already over.
    WireletControl* control = m_core.controlSocket();
    if (!control || !control->IsConnected())
        return;
    m_core.SendCommand(body, true);
}

void TalkService::closeVoiceChannel()
{
    if (WireletControl* sock5 = m_core.sockets().Sock5)
        sock5->CloseSocket();
}

void TalkService::enableTalkButton()
{
    m_core.lifecycle().enableServiceButton(CallView::Control::TalkBut);
}

void TalkService::showHelpTopic(const QString& topic)
{
    ShowHelpTopic(topic);
}
