// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnsweringService.h"

#include "ANForm.h"
#include "GreetingPlayer.h"
#include "LMessage.h"

#include <AudioBackend.h>
#include <CallCore.h>
#include <CallView.h>
#include <FormSetup.h>
#include <Help.h>
#include <JoinedFileSend.h>
#include <ProgramState.h>
#include <SendQueue.h>
#include <SettingsStore.h>
#include <SystemMessages.h>
#include <WaveStream.h>
#include <WireletControl.h>

#include <QDir>

using Window = ServiceWindows::Window;
using Notice = ServiceWindow::Notice;

AnsweringService::AnsweringService(CallCore& core, WaveStream& messageEngine, QObject* parent)
    : QObject(parent), m_core(core), m_engine(messageEngine),
      m_transfer(core.state(),
                 [this](const QString& body, bool withFiller) { sendCommand(body, withFiller); }),
      m_loop(messageEngine), m_machineRole(*this, Window::AnsweringMachine),
      m_leaveRole(*this, Window::LeaveMessage), m_leavePanel([this](const QString& text) {
          if (m_leave && m_leave->isLoaded())
              m_leave->setStatusText(text);
      })
{
    m_core.windows().attach(Window::AnsweringMachine, &m_machineRole);
    m_core.windows().attach(Window::LeaveMessage, &m_leaveRole);
    if (WireletControl* sock4 = m_core.sockets().Sock4) {
        connect(sock4, &WireletControl::OnReceive, this, [this](int, bool urgent) {
            if (!urgent) // the message channel carries no out-of-band data
                Sock4_OnReceive();
        });
        // After the call logic's own handler (connected first), which closes the socket.
        connect(sock4, &WireletControl::Closed, this, &AnsweringService::Sock4_Closed);
    }
    m_engine.setMessageChannel([this](const QByteArray& bytes, int count) { sendBytes(bytes, count); });
    connect(&m_engine, &WaveStream::messageStatusChanged, this, [this](const QString& text) {
        if (m_leave && m_leave->isLoaded())
            m_leave->setStatusText(text);
    });

    connect(&m_transfer, &MessageTransfer::machineStatus, this,
            [this](const QString& text) { machine().setStatusText(text); });
    connect(&m_transfer, &MessageTransfer::leaveStatus, this, [this](const QString& text) {
        if (text.startsWith(QLatin1String("Bytes Remaining ")))
            m_leavePanel.progress(text);
        else
            m_leavePanel.show(text);
    });
    connect(&m_transfer, &MessageTransfer::greetingComplete, this, &AnsweringService::playGreeting);
    connect(&m_transfer, &MessageTransfer::messageStored, this,
            [this](int number, const MessageEntry& caller) {
                LogMessage(QStringLiteral("Message %1 left by %2").arg(number).arg(caller.Name));
                m_core.view().attention(QStringLiteral("New message from %1").arg(caller.Name));
            });
    connect(&m_transfer, &MessageTransfer::storeFull, this, [] {
        LogMessage(QStringLiteral("The answering machine holds %1 messages: no more are taken")
                       .arg(MessageTransfer::MaxMessages));
    });
    connect(&m_transfer, &MessageTransfer::messageCapped, this, [](int number) {
        LogMessage(QStringLiteral("Message %1 reached 20 minutes: the rest is not kept").arg(number));
    });
}

AnsweringService::~AnsweringService()
{
    m_engine.Recording = false;
    m_engine.Playing = false;
    m_engine.setMessageChannel({});
    m_core.windows().attach(Window::AnsweringMachine, nullptr);
    m_core.windows().attach(Window::LeaveMessage, nullptr);
}

QString AnsweringService::greetingSetting() const
{
    return SettingsStore::instance().GetSetting(QStringLiteral("Startup"), QStringLiteral("Message"),
                                                QStringLiteral("MyMsg.wav"));
}

MessageStore AnsweringService::store() const
{
    return MessageStore(SettingsStore::instance(), m_core.state().StartDir);
}

ANForm& AnsweringService::machine()
{
    if (!m_machine) {
        ANForm::Hooks hooks;
        hooks.showHelpTopic = [](const QString& keyword) { ShowHelpTopic(keyword); };
        hooks.playOwnMessage = [this] { m_core.view().playSoundAsync(greetingSetting()); };
        hooks.closed = [this] { machineClosed(); };
        m_machine = std::make_unique<ANForm>([this] { return store(); }, m_loop, std::move(hooks));
    }
    return *m_machine;
}

void AnsweringService::open(Window window)
{
    if (window == Window::AnsweringMachine) {
        // Each opening reads the store afresh: messages left while it was closed show up.
        const bool wasVisible = m_machine && m_machine->isVisible();
        ANForm& form = machine();
        if (!wasVisible)
            form.LoadMessageList();
        m_core.state().AnsweringOn = true;
        FormSetup::bringToFront(form);
        return;
    }
    if (!m_leave) {
        LMessage::Hooks hooks;
        hooks.sendCommand = [this](const QString& body) { sendCommand(body, true); };
        hooks.showHelpTopic = [](const QString& keyword) { ShowHelpTopic(keyword); };
        hooks.closeChannel = [this] {
            if (WireletControl* sock4 = m_core.sockets().Sock4)
                sock4->CloseSocket();
        };
        m_leave = std::make_unique<LMessage>(m_core.state(), m_engine, std::move(hooks));
    }
    m_leave->open();
}

void AnsweringService::close(Window window)
{
    if (window == Window::AnsweringMachine) {
        if (m_machine && m_machine->isVisible())
            m_machine->close();
        return;
    }
    if (m_leave && m_leave->isLoaded())
        m_leave->close();
}

bool AnsweringService::isOpen(Window window) const
{
    if (window == Window::AnsweringMachine)
        return m_machine && m_machine->isVisible();
    return m_leave && m_leave->isLoaded();
}

void AnsweringService::machineClosed()
{
    m_core.state().AnsweringOn = false;
}

void AnsweringService::notify(Notice notice, const QString& argument)
{
    (void)argument;
    switch (notice) {
    case Notice::MessageSize:
        m_transfer.MessageSize(
            QDir(m_core.state().StartDir).filePath(QString::fromLatin1(MessageTransfer::GreetingFile)));
        break;
    case Notice::MessageStart:
        sendGreeting();
        break;
    case Notice::FirstLeaveMessage:
        startMessage();
        break;
    case Notice::MessageByteRec:
        if (m_leave && m_leave->isLoaded())
            m_leave->setStatusText(QStringLiteral("Bytes Sent: ") + QString::number(m_core.state().BytesOut) +
                                   QStringLiteral(", Bytes Received: ") +
                                   QString::number(m_core.state().BytesIn));
        break;
    case Notice::FinishLeaveMessage:
        m_transfer.FinishLeaveMessage();
        machine().setStatusText(QStringLiteral("Finished Receiving Message"));
        break;
    default:
        break; // FirstLeaveMessageOK: the start timer sees CaptureStarted cleared
    }
}

void AnsweringService::sendGreeting()
{
    // The send waits with events running; a second request meanwhile would mix two copies.
    if (m_sendingGreeting)
        return;
    m_sendingGreeting = true;
    QPointer<AnsweringService> alive(this);
    ANForm& form = machine();
    QPointer<ANForm> panel(&form);
    const QString path = QDir(m_core.state().StartDir).filePath(greetingSetting());
    JoinedFileSend([this](const QByteArray& bytes, int count) { sendBytes(bytes, count); },
                   [panel](const QString& text) {
                       if (panel)
                           panel->setStatusText(text);
                   })
        .send(path);
    if (alive)
        m_sendingGreeting = false;
}

void AnsweringService::startMessage()
{
    ANForm& form = machine(); // loaded (hidden) so that its list follows the store
    CallView& view = m_core.view();
    MessageEntry caller{view.remoteNameText(), MessageStore::nowText(), view.remoteEmailText(),
                        view.hostNameText(), view.ipAddressText()};
    m_core.state().PendingVoiceBytes = 0;
    MessageStore s = store();
    if (const int number = m_transfer.FirstLeaveMessage(s, caller))
        form.Add_Entry(number);
}

void AnsweringService::playGreeting(const QString& path)
{
    QPointer<LMessage> window(m_leave.get());
    if (window)
        window->setGreetingPlaying(true);
    // The file is the peer's: only what the sound-file library reads as sound is played.
    QString why;
    if (!GreetingPlayer::play(AudioBackend::current(), path, &why))
        LogMessage(
            QStringLiteral("The greeting received is not a sound file and is not played (%1)").arg(why));
    if (window)
        window->setGreetingPlaying(false);
}

void AnsweringService::Sock4_OnReceive()
{
    WireletControl* sock4 = m_core.sockets().Sock4;
    if (!sock4)
        return;
    // Read on every notice, even with nothing to write: the read re-arms it.
    const QByteArray arrived = sock4->ReceiveBytes();
    const int count = std::clamp<int>(sock4->BytesReceived(), 0, int(arrived.size()));
    m_transfer.Receive(arrived.left(count));
}

void AnsweringService::Sock4_Closed()
{
    m_transfer.channelClosed();
}

void AnsweringService::sendCommand(const QString& body, bool withFiller)
{
    m_core.SendCommand(body, withFiller);
}

void AnsweringService::sendBytes(const QByteArray& bytes, int count)
{
    if (WireletControl* sock4 = m_core.sockets().Sock4)
        m_core.sends().SendBuffer(*sock4, bytes, count);
}
