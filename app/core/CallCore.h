// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CallLifecycle.h"
#include "CallSecurity.h"
#include "CommandDispatcher.h"
#include "ControlFramer.h"
#include "IncomingCalls.h"
#include "ServiceChannels.h"
#include "ServiceWindows.h"
#include "Sockets.h"
#include "WireFramer.h"

#include <QObject>
#include <QSet>

#include <functional>

class CallView;
class Dialogs;
class LogSink;
class ProgramState;
class SendQueue;
class SettingsStore;

// The call logic of one session: the control channel, the dispatcher, the call lifecycle and the
// service channels. It borrows the session's sockets, state and send queue, the main window as
// its view, and of the platform the settings, the dialogs and the log; it connects the socket
// events it handles itself.
class CallCore : public QObject {
    Q_OBJECT
public:
    CallCore(const Sockets& sockets, CallView& view, ProgramState& state, SendQueue& sends,
             SettingsStore& settings, Dialogs& dialogs, LogSink& log, QObject* parent = nullptr);
    ~CallCore() override;

    // Main-window buttons; in item-help mode each shows its item help instead.
    void ActionButton_Click() { m_lifecycle.ActionButton_Click(); }
    void Chat_Click() { m_services.Chat_Click(); }
    void AMachine_Click() { m_services.AMachine_Click(); }
    void TalkBut_Click() { m_services.TalkBut_Click(); }
    void Scribble_But_Click() { m_services.Scribble_But_Click(); }
    void Delay_Click() { m_services.Delay_Click(); }

    // Frames one control message (body, "$$XX$$", filler or nothing, "$$ZZ$$") and sends it on
    // the control socket of this side's role. A send that cannot proceed resets the call.
    void SendCommand(const QString& body, bool withFiller = true);
    // A send has been refused SendRetry::StatusTries times: the status bar asks the user to wait.
    void showBlockingStatus();
    // Ends the call on this side; showBox shows "Cannot communicate with remote host; ...".
    void ResetConnection(bool showBox) { m_lifecycle.ResetConnection(showBox); }
    // Adds bytes that arrived on socket (Sock1 or Sock2) and dispatches every complete message.
    void ReceiveCommands(WireletControl& socket, const QByteArray& newBytes);
    // The same for a text as the socket gives it, one character per byte.
    void ReceiveCommands(WireletControl& socket, const QString& newText)
    {
        ReceiveCommands(socket, newText.toLatin1());
    }
    void ProcessCommand(const QString& body) { m_dispatcher.ProcessCommand(body); }
    // The control socket of this side's role: Sock1 for a client, else Sock2.
    WireletControl* controlSocket() const;
    // Empties the receive buffer of one control connection (a connection came up).
    void clearReceiveBuffer(WireletControl& socket);

    // Called with the codec format (49 normal, 256 high) and time slice when the quality is
    // settled; the voice engine plugs in here. Unset, only the log line and the ticks follow.
    std::function<void(int formatCode, double seconds)> InitVoiceCodec;
    // Whether this side can hold a conversation (its audio has conversation devices); unset,
    // it cannot, and the voice word is not said.
    std::function<bool()> CanConverse;

    const Sockets& sockets() const { return m_sockets; }
    CallView& view() const { return m_view; }
    ProgramState& state() const { return m_state; }
    SendQueue& sends() const { return m_sends; }
    // For the core's own parts (lifecycle, dispatcher, service channels).
    SettingsStore& settings() const { return m_settings; }
    Dialogs& dialogs() const { return m_dialogs; }
    LogSink& log() const { return m_log; }
    ServiceWindows& windows() { return m_windows; }
    CallLifecycle& lifecycle() { return m_lifecycle; }
    ServiceChannels& services() { return m_services; }
    CallSecurity& security() { return m_security; }
    // Who may ring, asked when a caller knocks on the control port.
    IncomingCalls& incoming() { return m_incoming; }

private:
    void connectSockets();
    void readControl(WireletControl& control);
    WireFramer* framerFor(const WireletControl& socket);

    Sockets m_sockets;
    CallView& m_view;
    ProgramState& m_state;
    SendQueue& m_sends;
    SettingsStore& m_settings;
    Dialogs& m_dialogs;
    LogSink& m_log;
    ServiceWindows m_windows;
    ControlFramer::WireFiller m_filler; // the state's CmdFiller, as bytes ready for the wire
    WireFramer m_framer1;               // Sock1
    WireFramer m_framer2;               // Sock2
    IncomingCalls m_incoming;
    CallLifecycle m_lifecycle;
    CommandDispatcher m_dispatcher;
    ServiceChannels m_services;
    CallSecurity m_security;                 // after the lifecycle, whose signal it follows
    QSet<const WireletControl*> m_heldReads; // control sockets left unread while replies queue
};
