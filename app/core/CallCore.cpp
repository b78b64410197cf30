// SPDX-License-Identifier: GPL-3.0-or-later
#include "CallCore.h"

#include "ProgramState.h"
#include "SendQueue.h"

#include <LogSink.h>
#include <WireletControl.h>

#include <QPointer>

CallCore::CallCore(const Sockets& sockets, CallView& view, ProgramState& state, SendQueue& sends,
                   SettingsStore& settings, Dialogs& dialogs, LogSink& log, QObject* parent)
    : QObject(parent), m_sockets(sockets), m_view(view), m_state(state), m_sends(sends), m_settings(settings),
      m_dialogs(dialogs), m_log(log), m_windows(log), m_incoming(settings, state, log), m_lifecycle(*this),
      m_dispatcher(*this), m_services(*this), m_security(*this)
{
    connectSockets();
    connect(&m_sends, &SendQueue::failed, this, [this] { m_lifecycle.ResetConnection(true); });
    connect(&m_sends, &SendQueue::blocking, this, &CallCore::showBlockingStatus);
}

void CallCore::showBlockingStatus()
{
    m_state.setStatusText(QStringLiteral("Blocking Operation in Progress, Please Wait..."));
    m_view.repaintStatusBar();
}

CallCore::~CallCore() = default;

void CallCore::connectSockets()
{
    auto on = [this](WireletControl* socket, auto signal, auto handler) {
        if (socket)
            connect(socket, signal, this, handler);
    };
    const Sockets& s = m_sockets;
    on(s.Sock1, &WireletControl::Connected, [this] { m_lifecycle.Sock1_Connected(); });
    on(s.Sock1, &WireletControl::Closed, [this] { m_lifecycle.Sock1_Closed(); });
    on(s.Sock2, &WireletControl::ConnectionRequest, [this] { m_lifecycle.Sock2_ConnectionRequest(); });
    on(s.Sock2, &WireletControl::Closed, [this] { m_lifecycle.Sock2_Closed(); });
    for (WireletControl* control : {s.Sock1, s.Sock2}) {
        on(control, &WireletControl::OnReceive, [this, control](int, bool urgent) {
            if (!urgent) // the control channel carries no out-of-band data
                readControl(*control);
        });
    }
    // Reads held back while replies queued are taken up again once the queue has gone down,
    // from the event loop rather than from inside the send that drained it.
    connect(&m_sends, &SendQueue::readsResumed, this, [this](WireletControl* socket) {
        if (!m_heldReads.remove(socket))
            return;
        QMetaObject::invokeMethod(
            this,
            [this, control = QPointer<WireletControl>(socket)] {
                if (control)
                    readControl(*control);
            },
            Qt::QueuedConnection);
    });
}

void CallCore::readControl(WireletControl& control)
{
    // Left unread, the data raises no further notice until it is read: TCP then slows the peer.
    if (m_sends.holdReads(control)) {
        m_heldReads.insert(&control);
        return;
    }
    // Read once per notice: the read re-arms it, and yields at most the buffer size. The text
    // is framed as the bytes it was read as.
    ReceiveCommands(control, control.ReceiveTextBytes());
}

WireletControl* CallCore::controlSocket() const
{
    return m_state.MyRole == 1 ? m_sockets.Sock1 : m_sockets.Sock2;
}

void CallCore::SendCommand(const QString& body, bool withFiller)
{
    WireletControl* socket = controlSocket();
    if (!socket)
        return;
    if (!withFiller) {
        m_sends.SendText(*socket, ControlFramer::frame(body, QString()));
        return;
    }
    if (!m_filler.madeFrom(m_state.CmdFiller))
        m_filler = ControlFramer::WireFiller(ControlFramer::Filler(m_state.CmdFiller));
    const ControlFramer::WireParts wire = ControlFramer::frameParts(body, m_filler);
    m_sends.SendWireText(*socket, {wire.body, wire.start, wire.filler, wire.end});
}

WireFramer* CallCore::framerFor(const WireletControl& socket)
{
    if (&socket == m_sockets.Sock1)
        return &m_framer1;
    if (&socket == m_sockets.Sock2)
        return &m_framer2;
    return nullptr;
}

void CallCore::clearReceiveBuffer(WireletControl& socket)
{
    m_security.callStarted(); // a control connection came up: a new call
    if (auto* framer = framerFor(socket))
        framer->clear();
    m_heldReads.remove(&socket);
}

void CallCore::ReceiveCommands(WireletControl& socket, const QByteArray& newBytes)
{
    WireFramer* framer = framerFor(socket);
    if (!framer)
        return;
    if (&socket == controlSocket())
        m_lifecycle.heartbeat().heard();
    framer->append(newBytes);
    // The replies to one arrival go out together (and at once if anything runs the loop).
    QPointer<WireletControl> replies = controlSocket();
    const bool gathering = replies && m_sends.gather(*replies);
    // A dispatch may send, and the send's wait may run this again for newer text: the inner run
    // takes the next messages from the same buffer, so everything is dispatched in arrival order.
    // One read may bring megabytes of requests: past the queue's mark the rest wait in the
    // framer, with the reads, until the replies have gone down.
    QPointer<CallCore> alive(this);
    bool held = false;
    for (;;) {
        if (replies && m_sends.holdReads(*replies)) {
            m_heldReads.insert(&socket);
            held = true;
            break;
        }
        const auto body = framer->next();
        if (!body)
            break;
        m_dispatcher.ProcessCommand(*body);
        if (!alive)
            return;
    }
    if (gathering && replies)
        m_sends.release(*replies);
    if (!held && framer->overLimit()) {
        // Text that never ends a message: a real one is under 2 kB, so this peer is broken.
        framer->clear();
        m_log.LogMessage(QStringLiteral("Control message too long: call reset"));
        m_lifecycle.ResetConnection(true);
    }
}
