// SPDX-License-Identifier: GPL-3.0-or-later
#include "CallLifecycle.h"

#include "CallCore.h"
#include "CallView.h"
#include "NameLookup.h"
#include "ProgramState.h"

#include <Dialogs.h>
#include <LogSink.h>
#include <SettingsStore.h>
#include <WireletControl.h>

#include <QPointer>

#include <arpa/inet.h>

namespace {

// A dotted IPv4 or an IPv6 address (bare or in brackets), which needs no look-up.
bool isAddress(const QString& text)
{
    QByteArray bytes = text.trimmed().toLatin1();
    if (bytes.startsWith('[') && bytes.endsWith(']'))
        bytes = bytes.mid(1, bytes.size() - 2);
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, bytes.constData(), buffer) == 1 ||
           inet_pton(AF_INET6, bytes.constData(), buffer) == 1;
}

// The services dial the text of the host box, so a peer whose address has no name gets its
// address there rather than the look-up's "Error", which no service could dial.
QString peerHostText(WireletControl& socket)
{
    const QString name = socket.RemoteName();
    return name == QStringLiteral("Error") ? socket.RemoteAddress() : name;
}

// The buffers are made at least the control channel's size, never smaller than what the
// kernel already gives: a size set by hand stays fixed, while one left alone grows with the
// traffic, and a fixed 16000 bytes would keep several frames in flight waiting on every window.
void configureControlSocket(WireletControl& socket)
{
    socket.SetStreamOption();
    if (socket.GetSendBuffer() < CallLifecycle::ControlBufferSize)
        socket.SetSendBuffer(CallLifecycle::ControlBufferSize);
    if (socket.GetReceiveBuffer() < CallLifecycle::ControlBufferSize)
        socket.SetReceiveBuffer(CallLifecycle::ControlBufferSize);
}

void closeIfAny(WireletControl* socket)
{
    if (socket)
        socket->CloseSocket();
}

bool connected(WireletControl* socket)
{
    return socket && socket->IsConnected();
}

// Help contexts of ActionButton.
constexpr int PlaceCallHelp = 26;
constexpr int HangUpHelp = 27;

} // namespace

CallLifecycle::CallLifecycle(CallCore& core)
    : m_core(core),
      m_heartbeat([this](const QString& body) { m_core.SendCommand(body); }, [this] { peerGone(); })
{
    m_timer1.setSingleShot(true);
    connect(&m_timer1, &QTimer::timeout, this, &CallLifecycle::Timer1_Timer);
    m_answerDeadline.setSingleShot(true);
    m_answerDeadline.setTimerType(Qt::PreciseTimer); // a coarse one may end the wait early
    connect(&m_answerDeadline, &QTimer::timeout, this, &CallLifecycle::callerSilent);
    if (WireletControl* sock1 = m_core.sockets().Sock1)
        connect(sock1, &WireletControl::OnError, this, &CallLifecycle::dialFailed);
}

void CallLifecycle::dialFailed(int code, const QString& text)
{
    const ProgramState& s = m_core.state();
    if (!s.Connecting || s.ConnectPhase != 1)
        return;
    QString reason;
    switch (code) {
    case 10061:
        reason = QStringLiteral("connection refused");
        break;
    case 10060:
        reason = QStringLiteral("connection timed out");
        break;
    case 10065:
        reason = QStringLiteral("no route to host");
        break;
    case 10051:
        reason = QStringLiteral("network unreachable");
        break;
    default:
        reason = text;
        break;
    }
    m_core.log().LogMessage(QStringLiteral("Cannot reach %1: %2").arg(m_dialTarget, reason));
    endFailedDial(m_dialAttempt);
}

void CallLifecycle::endFailedDial(int attempt)
{
    // Nothing more can come of this attempt, so it ends now as its time-out would end it. Queued:
    // the failure is reported from inside Sock1's own event, and the reset may close Sock1.
    QTimer::singleShot(0, this, [this, attempt] {
        const ProgramState& s = m_core.state();
        if (attempt == m_dialAttempt && s.Connecting && s.ConnectPhase == 1)
            ResetConnection(false);
    });
}

void CallLifecycle::enableServiceButton(CallView::Control button)
{
    if (callIsUp() && !m_core.state().ControlDown)
        m_core.view().setControlEnabled(button, true);
}

void CallLifecycle::setTimeouts(int connectMs, int identifyMs)
{
    m_connectTimeout = connectMs;
    m_identifyTimeout = identifyMs;
}

bool CallLifecycle::callIsUp() const
{
    const ProgramState& s = m_core.state();
    const Sockets& sk = m_core.sockets();
    return s.MyRole != 0 && (s.MyRole != 1 || connected(sk.Sock1)) && (s.MyRole != 2 || connected(sk.Sock2));
}

void CallLifecycle::ActionButton_Click()
{
    CallView& view = m_core.view();
    ProgramState& s = m_core.state();
    if (s.WhatsThisMode) {
        view.showItemHelp(CallView::Control::ActionButton);
        return;
    }
    if (callIsUp() || s.Connecting) {
        ResetConnection(false);
        return;
    }
    auto trimBlanks = [](QString text) {
        qsizetype begin = 0, end = text.size();
        while (begin < end && text.at(begin) == u' ')
            ++begin;
        while (end > begin && text.at(end - 1) == u' ')
            --end;
        return text.mid(begin, end - begin);
    };
    const QString host = trimBlanks(view.hostNameText());
    const QString address = trimBlanks(view.ipAddressText());
    view.setHostNameText(host);
    view.setIPAddressText(address);
    const QString target = host.isEmpty() ? address : host;
    if (target.isEmpty()) {
        m_core.dialogs().messageBox(QStringLiteral("No system name or address specified"),
                                    QStringLiteral("Warning"), Dialogs::Icon::Warning);
        return;
    }
    s.setStatusText(QStringLiteral("Connecting to Remote Host"));
    s.Connecting = true;
    s.ConnectPhase = 1;
    m_timer1.start(m_connectTimeout);
    view.setControlEnabled(CallView::Control::ActionButton, false);
    view.setNSoundEnabled(false);
    view.setHSoundEnabled(false);
    playCallSound();
    // The result is not looked at: a failure in the transport ends as the time-out. A name
    // that does not resolve starts nothing and raises nothing, so look it up beside the dial
    // (without waiting) to say so at once.
    m_dialTarget = target;
    ++m_dialAttempt;
    if (!isAddress(target)) {
        QString why;
        if (const NameLookup* names = NameLookup::get(&why)) {
            names->lookUp(
                target, this,
                [this, target](NameLookup::Result result, const QStringList&, const QString& error) {
                    if (result == NameLookup::Result::NotFound)
                        m_core.log().LogMessage(QStringLiteral("Host not found: ") + target);
                    else if (result == NameLookup::Result::Failed)
                        m_core.log().LogMessage(QStringLiteral("Cannot look up %1: %2").arg(target, error));
                });
        } else {
            m_core.log().LogMessage(QStringLiteral("Cannot look up %1: %2").arg(target, why));
        }
    }
    if (auto* sock1 = m_core.sockets().Sock1)
        sock1->Connect(target, ports::Control);
}

void CallLifecycle::Timer1_Timer()
{
    m_timer1.stop();
    if (m_core.state().Connecting && m_core.state().ConnectPhase != 3)
        ActionButton_Click();
}

void CallLifecycle::callerSilent()
{
    const Sockets& sk = m_core.sockets();
    if (m_core.state().MyRole != 2 || !connected(sk.Sock2))
        return;
    m_core.log().LogMessage(
        QStringLiteral("The caller said nothing for %1 s: call ended").arg(m_answerTimeout / 1000.0));
    ResetConnection(false);
}

void CallLifecycle::peerGone()
{
    m_core.log().LogMessage(QStringLiteral("No answer from the peer for %1 s: call ended")
                                .arg(m_heartbeat.silenceLimit() / 1000.0));
    // As the peer's reset would have ended it.
    if (m_core.state().MyRole == 1)
        Sock1_Closed();
    else
        Sock2_Closed();
}

void CallLifecycle::sendIdentity()
{
    ProgramState& s = m_core.state();
    // Each send may wait, and the connection may end (and the next one start) meanwhile: what
    // is left was meant for the one that is over.
    QPointer<WireletControl> socket = m_core.controlSocket();
    const quint64 connection = socket ? socket->connection() : 0;
    const auto stillThere = [&] {
        return socket && socket == m_core.controlSocket() && socket->connection() == connection;
    };
    m_core.SendCommand(
        QStringLiteral("MyInfo") + startupSetting(QStringLiteral("usernm"), QStringLiteral("user")) +
        QStringLiteral("$$") + startupSetting(QStringLiteral("email"), QStringLiteral("user@localhost")));
    if (!stillThere())
        return;
    m_core.SendCommand(QStringLiteral("SoundQuality") + QString::number(s.QualityLevel));
    if (!stillThere())
        return;
    m_sentUtf8 = true; // before the send: the peer's word may arrive inside its wait
    m_core.SendCommand(CharsetWord.toString());
}

void CallLifecycle::peerCharset(QStringView charset)
{
    m_peerUtf8 = charset.trimmed().compare(u"UTF-8", Qt::CaseInsensitive) == 0;
}

void CallLifecycle::offerVoice()
{
    if (m_sentVoice || !m_core.controlSocket() || !m_core.CanConverse || !m_core.CanConverse())
        return;
    m_sentVoice = true; // before the send: the peer's word may arrive inside its wait
    m_ownFrameMs = m_core.settings().GetSetting(QStringLiteral("Voice"), QStringLiteral("FrameMs"),
                                                QStringLiteral("20")) == u"10"
                       ? 10
                       : 20;
    m_core.SendCommand(voiceWord(m_ownFrameMs));
}

QString CallLifecycle::voiceWord(int frameMs)
{
    return frameMs == 10 ? QStringLiteral("Voice opus/48000/10") : VoiceWord.toString();
}

void CallLifecycle::peerVoice(QStringView arg)
{
    // The codec and rate must be ours; a frame other than 10 ms counts as 20.
    const QStringView word = arg.trimmed();
    m_peerVoice = word.startsWith(u"opus/48000/", Qt::CaseInsensitive);
    m_peerFrameMs = m_peerVoice && word.mid(11) == u"10" ? 10 : 20;
}

void CallLifecycle::setServiceButtons(bool enabled, bool withAMachine)
{
    CallView& view = m_core.view();
    for (auto control : {CallView::Control::Chat, CallView::Control::Delay, CallView::Control::TalkBut,
                         CallView::Control::Scribble_But})
        view.setControlEnabled(control, enabled);
    view.setControlEnabled(CallView::Control::AMachine, enabled && withAMachine);
}

void CallLifecycle::Sock1_Connected()
{
    ProgramState& s = m_core.state();
    CallView& view = m_core.view();
    WireletControl& sock1 = *m_core.sockets().Sock1;
    configureControlSocket(sock1);
    m_core.clearReceiveBuffer(sock1);
    view.setHostNameText(peerHostText(sock1));
    view.setIPAddressText(sock1.RemoteAddress());
    m_timer1.stop();
    s.Connecting = false;
    s.ControlDown = false;
    // A dial that failed in an earlier call must not stop this call's services from dialling.
    s.ChatDialing = s.TalkDialing = s.ScribbleDialing = false;
    view.restoreDefaultCursor();
    view.setActionButtonHelpContext(HangUpHelp);
    view.setControlEnabled(CallView::Control::ActionButton, true);
    setServiceButtons(true, true);
    s.MyRole = 1;
    m_sentUtf8 = m_peerUtf8 = false;
    m_sentVoice = m_peerVoice = false;
    m_ownFrameMs = m_peerFrameMs = 20;
    m_peerName.clear();
    m_peerIdentified = false;
    m_heartbeat.stop();
    m_answerDeadline.stop();
    QPointer<CallLifecycle> alive(this);
    sendIdentity(); // may run the peer's "MyInfo" inside its wait
    if (!alive)
        return;
    s.Connecting = true;
    if (s.ConnectPhase != 3) {
        s.ConnectPhase = 2;
        m_timer1.start(m_identifyTimeout);
    }
}

void CallLifecycle::Sock2_ConnectionRequest()
{
    const Sockets& sk = m_core.sockets();
    if (connected(sk.Sock2) || connected(sk.Sock1))
        return; // busy: neither accepted nor refused, the caller times out waiting for "MyInfo"
    ProgramState& s = m_core.state();
    CallView& view = m_core.view();
    WireletControl& sock2 = *sk.Sock2;
    // The caller's address is known once its connection is taken. One that may not ring gets
    // what a busy answerer gives, not a byte, and is let go at once: held, it would keep every
    // other caller out, since one connection is taken at a time.
    sock2.Accept();
    using Verdict = IncomingCallGate::Verdict;
    const Verdict verdict = m_core.incoming().knock(sock2.RemoteAddress()).verdict;
    if (verdict == Verdict::Refused || verdict == Verdict::TooOften) {
        sock2.ReuseAddress();
        return;
    }
    m_messagesOnly = verdict == Verdict::MessagesOnly;
    if (!m_messagesOnly)
        playCallSound();
    view.setHostNameText(peerHostText(sock2));
    view.setIPAddressText(sock2.RemoteAddress());
    configureControlSocket(sock2);
    m_core.clearReceiveBuffer(sock2);
    s.ControlDown = false;
    s.ChatDialing = s.TalkDialing = s.ScribbleDialing = false;
    s.MyRole = 2;
    s.setStatusText(QStringLiteral("Connected to Remote Host"));
    view.setActionButtonHangUp(true);
    view.setActionButtonHelpContext(HangUpHelp);
    view.setControlEnabled(CallView::Control::ActionButton, true);
    setServiceButtons(true, false); // only a client leaves messages
    view.setNSoundEnabled(false);
    view.setHSoundEnabled(false);
    m_sentUtf8 = m_peerUtf8 = false;
    m_sentVoice = m_peerVoice = false;
    m_ownFrameMs = m_peerFrameMs = 20;
    m_peerName.clear();
    m_peerIdentified = false;
    m_heartbeat.stop();
    // Unattended, the answerer must not stay with a caller that never says who it is.
    m_answerDeadline.start(m_answerTimeout);
    QPointer<CallLifecycle> alive(this);
    sendIdentity();
    if (!alive)
        return;
    // Listen only while this call is still being served: a nested event may have ended it.
    if (connected(sk.Sock2) && s.MyRole == 2)
        m_core.services().listenAll(m_messagesOnly);
}

void CallLifecycle::identityReceived(const QString& name, const QString& email)
{
    // The first "MyInfo" of a call this side answered is the caller knocking.
    const bool knock = m_core.state().MyRole == 2 && m_peerName.isEmpty() && !m_messagesOnly;
    m_peerName = name;
    m_peerIdentified = true;
    if (knock)
        m_core.view().attention(name + QStringLiteral(" is calling"));
    ProgramState& s = m_core.state();
    CallView& view = m_core.view();
    s.Connecting = false;
    m_timer1.stop();
    m_answerDeadline.stop();
    m_heartbeat.start();
    s.ConnectPhase = 3;
    view.setActionButtonHangUp(true);
    s.setStatusText(QStringLiteral("Connected to Remote Host"));
    view.setRemoteIdentity(name, email);
    emit callUp();
}

void CallLifecycle::Sock1_Closed()
{
    ProgramState& s = m_core.state();
    CallView& view = m_core.view();
    const Sockets& sk = m_core.sockets();
    for (WireletControl* socket : {sk.Sock1, sk.Sock2, sk.Sock3, sk.Sock4, sk.Sock5, sk.Sock6})
        closeIfAny(socket);
    m_heartbeat.stop();
    m_answerDeadline.stop();
    s.ControlDown = true;
    view.setActionButtonHangUp(false);
    view.setActionButtonHelpContext(PlaceCallHelp);
    s.setStatusText(QStringLiteral("Disconnected from Remote Host"));
    setServiceButtons(false, false);
    view.setNSoundEnabled(true);
    s.Connecting = false;
    view.focusHostName();
    m_core.windows().callEnded();
    playHangUpSound();
}

void CallLifecycle::Sock2_Closed()
{
    ProgramState& s = m_core.state();
    CallView& view = m_core.view();
    const Sockets& sk = m_core.sockets();
    // Closed also when server mode is off, so the side does not stay "connected" to a peer
    // that has gone (the control keeps its connected flag until CloseSocket).
    sk.Sock2->CloseSocket();
    m_heartbeat.stop();
    m_answerDeadline.stop();
    if (view.serverOptionTicked())
        sk.Sock2->Listen(ports::Control);
    s.setStatusText(sk.Sock2->IsListening() ? QStringLiteral("Listening")
                                            : QStringLiteral("Disconnected from Remote Host"));
    for (WireletControl* socket : {sk.Sock3, sk.Sock4, sk.Sock5, sk.Sock6})
        closeIfAny(socket);
    s.ControlDown = true;
    view.setActionButtonHangUp(false);
    view.setActionButtonHelpContext(PlaceCallHelp);
    setServiceButtons(false, false);
    view.setNSoundEnabled(true);
    m_core.windows().callEnded();
    playHangUpSound();
}

void CallLifecycle::ResetConnection(bool showBox)
{
    ProgramState& s = m_core.state();
    CallView& view = m_core.view();
    const Sockets& sk = m_core.sockets();
    m_heartbeat.stop();
    m_answerDeadline.stop();
    if (s.Connecting && s.ConnectPhase == 1)
        s.setStatusText(QStringLiteral("Remote Host not Responding"));
    else if (s.Connecting && s.ConnectPhase == 2)
        s.setStatusText(QStringLiteral("Remote Host is busy with another connection, try again later"));
    else // a call that was up, whatever the phase says, is now over
        s.setStatusText(QStringLiteral("Disconnected from Remote Host"));
    s.Connecting = false;
    m_timer1.stop();
    if (s.MyRole == 1) {
        closeIfAny(sk.Sock1);
        closeIfAny(sk.Sock2);
    } else {
        for (WireletControl* socket : {sk.Sock2, sk.Sock3, sk.Sock4, sk.Sock5, sk.Sock6})
            closeIfAny(socket);
    }
    if (view.serverOptionTicked() && sk.Sock2)
        sk.Sock2->Listen(ports::Control);
    view.setActionButtonHangUp(false);
    view.setControlEnabled(CallView::Control::ActionButton, true);
    setServiceButtons(false, false);
    view.focusHostName();
    view.setNSoundEnabled(true);
    m_core.windows().callEnded();
    playHangUpSound();
    // After the reset and without waiting for it: an answerer is usually left alone, and a
    // box that waited would hold every later caller. One box says it however often it happens.
    if (showBox && !m_resetBox)
        m_resetBox = m_core.dialogs().showMessage(
            QStringLiteral("Cannot communicate with remote host; system is being reset"),
            QStringLiteral("Warning"), Dialogs::Icon::Warning);
}

QString CallLifecycle::startupSetting(const QString& key, const QString& defaultValue) const
{
    return m_core.settings().GetSetting(QStringLiteral("Startup"), key, defaultValue);
}

void CallLifecycle::playCallSound()
{
    if (m_core.view().soundStatusTicked())
        m_core.view().playSoundAsync(
            startupSetting(QStringLiteral("Ringout"), QStringLiteral("ringout.wav")));
}

void CallLifecycle::playHangUpSound()
{
    if (m_core.view().soundStatusTicked())
        m_core.view().playSoundAsync(
            startupSetting(QStringLiteral("RingDisconnect"), QStringLiteral("yeah.wav")));
}
