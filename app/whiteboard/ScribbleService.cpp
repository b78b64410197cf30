// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScribbleService.h"

#include "CallCore.h"
#include "CallLifecycle.h"
#include "CallView.h"
#include "Help.h"
#include "JoinedFileSend.h"
#include "LogSink.h"
#include "ProgramState.h"
#include "SendQueue.h"
#include "WhiteboardWindow.h"
#include "WireletControl.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace {
// Sock6 as the record sender sees it. A handler run inside a wait may end the call; the control
// itself may go with the session, and then it counts as not connected.
class WhiteboardSocket : public ScribbleSocket {
public:
    explicit WhiteboardSocket(WireletControl& socket) : m_socket(&socket) {}
    int Send(const QByteArray& bytes, int length) override
    {
        return m_socket ? m_socket->Send(bytes, length) : -1;
    }
    bool IsConnected() override { return m_socket && m_socket->IsConnected(); }
    // As the other senders wait: until the control says it can take data, or the pause is over.
    void waitForRoom(std::chrono::microseconds upTo) override
    {
        if (!m_socket)
            return;
        bool ready = false;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&ready] { ready = true; });
        const auto connection =
            QObject::connect(m_socket, &WireletControl::OnSend, [&ready] { ready = true; });
        timer.start(
            std::max<int>(1, int(std::chrono::duration_cast<std::chrono::milliseconds>(upTo).count())));
        while (!ready)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (m_socket)
            QObject::disconnect(connection);
    }

private:
    QPointer<WireletControl> m_socket;
};
} // namespace

ScribbleService::ScribbleService(CallCore& core, Dialogs& dialogs, LogSink& log, QObject* parent)
    : QObject(parent), m_core(core), m_dialogs(dialogs), m_log(log),
      m_sender({[this] { m_core.showBlockingStatus(); }, [this] { m_core.ResetConnection(true); }})
{
    m_core.windows().attach(ServiceWindows::Window::Whiteboard, this);
    if (WireletControl* sock6 = m_core.sockets().Sock6) {
        connect(sock6, &WireletControl::OnReceive, this, &ScribbleService::Sock6_OnReceive);
        // A record cut off by the end of one connection must not be glued to the next one.
        // These run after the call logic's own handlers (connected first), which open the window.
        connect(sock6, &WireletControl::ConnectionRequest, this, &ScribbleService::newConnection);
        connect(sock6, &WireletControl::Connected, this, &ScribbleService::newConnection);
        connect(sock6, &WireletControl::Closed, this, &ScribbleService::channelClosed);
    }
}

ScribbleService::~ScribbleService()
{
    m_core.windows().attach(ServiceWindows::Window::Whiteboard, nullptr);
}

ProgramState& ScribbleService::programState() const
{
    return m_core.state();
}

void ScribbleService::open()
{
    if (!m_window)
        m_window = std::make_unique<WhiteboardWindow>(static_cast<ScribbleChannel&>(*this), m_dialogs);
    m_window->open();
    if (std::exchange(m_callEnded, false))
        m_window->statusPanel()->setText(QStringLiteral("Idle"));
}

void ScribbleService::callEnded()
{
    if (!isOpen() || m_callEnded)
        return;
    // The board stays for the user to look at, save or copy; what is drawn now goes nowhere.
    m_callEnded = true;
    m_window->abortPicture();
    m_window->statusPanel()->setText(QStringLiteral("The call has ended; drawing here is not sent"));
}

void ScribbleService::close()
{
    if (isOpen())
        m_window->close();
}

bool ScribbleService::isOpen() const
{
    return m_window && m_window->isLoaded();
}

void ScribbleService::newConnection()
{
    if (m_window) {
        m_window->abortPicture();
        m_window->board().dropReceived();
    }
}

void ScribbleService::channelClosed()
{
    // A picture cut off by the end of the channel: no file stays open, the window is not busy.
    if (m_window)
        m_window->abortPicture();
}

void ScribbleService::Sock6_OnReceive()
{
    if (isOpen() && m_window->board().hasPending()) {
        m_readWaiting = true; // read once the replay has caught up
        return;
    }
    readAndReplay();
}

void ScribbleService::readAndReplay()
{
    WireletControl* sock6 = m_core.sockets().Sock6;
    if (!sock6)
        return;
    // Read even while the window is closed: the read re-arms the notice. What arrives then is
    // dropped; it reopens nothing.
    const QByteArray bytes = sock6->ReceiveBytes();
    if (!isOpen())
        return;
    if (!m_window->board().dataArrived(bytes, ReplaySlice) && !m_continuing) {
        m_continuing = true;
        QTimer::singleShot(0, this, &ScribbleService::continueReplay);
    }
}

void ScribbleService::continueReplay()
{
    m_continuing = false;
    if (!isOpen()) {
        if (std::exchange(m_readWaiting, false))
            readAndReplay(); // drops what waits and re-arms the notice
        return;
    }
    if (!m_window->board().replayPending(ReplaySlice)) {
        m_continuing = true;
        QTimer::singleShot(0, this, &ScribbleService::continueReplay);
        return;
    }
    if (std::exchange(m_readWaiting, false))
        readAndReplay();
}

void ScribbleService::sendRecord(const ScribbleRecord& record)
{
    if (m_callEnded)
        return;
    if (WireletControl* sock6 = m_core.sockets().Sock6) {
        WhiteboardSocket socket(*sock6);
        m_sender.SendScribbleRecord(socket, record);
    }
}

void ScribbleService::windowClosed()
{
    if (m_window)
        m_window->board().dropReceived();
    m_core.lifecycle().enableServiceButton(CallView::Control::Scribble_But);
    if (programState().MyRole == 1) {
        if (WireletControl* sock6 = m_core.sockets().Sock6)
            sock6->CloseSocket();
    }
    // A window left over from an ended call has no peer to tell.
    if (std::exchange(m_callEnded, false) || programState().ControlDown)
        return;
    // With no control connection there is nobody to tell: the close word could only fail and
    // reset a call that is already over.
    WireletControl* control = m_core.controlSocket();
    if (!control || !control->IsConnected())
        return;
    m_core.SendCommand(QStringLiteral("ScribbleClose"), true);
}

void ScribbleService::showHelpTopic(const QString& topic)
{
    ShowHelpTopic(topic);
}

void ScribbleService::sendFile(const QString& path, const std::function<void(const QString&)>& panel)
{
    sendOnSock6(panel, [&path](JoinedFileSend& sender) { sender.send(path); });
}

void ScribbleService::sendSavedFile(const QString& path, const QByteArray& contents,
                                    const std::function<void(const QString&)>& panel)
{
    Q_UNUSED(path);
    sendOnSock6(panel, [&contents](JoinedFileSend& sender) { sender.sendBytes(contents); });
}

void ScribbleService::sendOnSock6(const std::function<void(const QString&)>& panel,
                                  const std::function<void(JoinedFileSend&)>& run)
{
    WireletControl* sock6 = m_core.sockets().Sock6;
    if (m_callEnded || !sock6 || !sock6->IsConnected())
        return;
    QPointer<WireletControl> socket(sock6);
    JoinedFileSend sender(
        [this, socket](const QByteArray& bytes, int count) {
            // The channel may close between blocks; the rest has nowhere to go.
            if (socket && socket->IsConnected())
                m_core.sends().SendBuffer(*socket, bytes, count);
        },
        panel);
    run(sender);
}

void ScribbleService::logMessage(const QString& text)
{
    m_log.LogMessage(text);
}

QString ScribbleService::temporaryDir() const
{
    return programState().TempDir;
}

int32_t& ScribbleService::RecvBytesLeft()
{
    return programState().RecvBytesLeft;
}

bool ScribbleService::unicodeText() const
{
    return m_core.lifecycle().unicodeChat();
}

bool ScribbleService::connected() const
{
    WireletControl* sock6 = m_core.sockets().Sock6;
    return sock6 && sock6->IsConnected();
}
