// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ExternalAddress.h"
#include "PortGateway.h"
#include "PrivateFolder.h"
#include "ProgramState.h"
#include "SendQueue.h"
#include "Sockets.h"
#include "VoiceProcessor.h"

#include <SoundPlayer.h>

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class CallCore;
class AnsweringService;
class CallView;
class ChatService;
class ConversationEngine;
class DelayService;
class IrcDirectory;
class PlatformContext;
class PortMapper;
class ScribbleService;
class ServiceWindows;
class SoundDeviceChoice;
class TalkService;
class VoiceReceiver;
class WaveStream;

// One program's call side: creates and owns the six socket controls, the call state, the send
// queue, the call logic, the services and their windows, the two audio engines and the voice
// receiver, and hands each part what it needs of them and of the platform context (a window
// that shows boxes gets the dialogs, a part that logs the log sink, ...). The view (the main
// window) and the context outlive it. Two sessions, each on a context of its own, can live in
// one process: nothing of a session is reachable but through it.
class CallSession : public QObject {
    Q_OBJECT
public:
    CallSession(PlatformContext& platform, CallView& view, QObject* parent = nullptr);
    ~CallSession() override;

    ProgramState& state() { return m_state; }
    const Sockets& sockets() const { return m_sockets; }
    SendQueue& sends() { return m_sends; }
    CallCore& core() { return *m_core; }
    ServiceWindows& windows();
    // The talk window's engine (talk mode once the talk window loads).
    WaveStream& voiceEngine() { return *m_voiceEngine; }
    // The answering machine's engine (message mode).
    WaveStream& messageEngine() { return *m_messageEngine; }
    VoiceReceiver& voiceReceiver() { return *m_voiceReceiver; }
    // The talk window's engine in conversation mode.
    ConversationEngine& conversation() { return *m_conversation; }
    ChatService& chat() { return *m_chat; }
    DelayService& delay() { return *m_delay; }
    // The IRC directory window, opened from the main window.
    IrcDirectory& directory() { return *m_directory; }
    ScribbleService& scribble() { return *m_scribble; }
    AnsweringService& answering() { return *m_answering; }
    TalkService& talk() { return *m_talk; }
    // Ring sounds and the settings' sound preview; one sound at a time.
    SoundPlayer& soundPlayer() { return m_soundPlayer; }
    // The sound devices the user chose in this profile.
    SoundDeviceChoice& soundDevices();

    // Server mode went on or off: while it is on, the router is asked to forward the program's
    // ports to this machine, unless [Startup] PortMapping is off.
    void serverModeChanged(bool on);
    // The program ends: removes the router's forwarding, then calls done, at once when nothing is
    // forwarded and after limitMs at the latest.
    void endPortMapping(int limitMs, std::function<void()> done);
    // The mapper, once server mode first went on with mapping allowed; else null.
    PortMapper* portMapper() { return m_portMapper.get(); }
    // The router's address while it forwards the ports, else empty.
    ExternalAddress& externalAddress() { return m_externalAddress; }
    // The router the mapper asks; tests put in a stand-in before server mode goes on.
    std::function<std::unique_ptr<PortGateway>()> makePortGateway;

    // The session's folder for files that live only during a transfer (its path is the state's
    // TempDir); the program removes it before it ends, as the session does when it goes.
    PrivateFolder& privateFolder() { return m_privateFolder; }

    // Why the socket component could not be loaded (empty when every control was made).
    const QString& componentError() const { return m_componentError; }

private:
    void createSockets();
    void connectAudio();

    PlatformContext& m_platform;
    ProgramState m_state;
    PrivateFolder m_privateFolder;
    Sockets m_sockets; // children of this session, destroyed after every member below
    SendQueue m_sends;
    std::unique_ptr<WaveStream> m_voiceEngine;
    std::unique_ptr<WaveStream> m_messageEngine;
    std::unique_ptr<VoiceReceiver> m_voiceReceiver;
    // The conversation's echo cancellation and noise suppression, as the settings choose.
    std::unique_ptr<VoiceProcessor> m_voiceProcessor;
    std::unique_ptr<ConversationEngine> m_conversation;
    std::unique_ptr<CallCore> m_core;
    std::unique_ptr<ChatService> m_chat;
    std::unique_ptr<DelayService> m_delay;
    std::unique_ptr<IrcDirectory> m_directory;
    std::unique_ptr<ScribbleService> m_scribble;
    std::unique_ptr<AnsweringService> m_answering;
    std::unique_ptr<TalkService> m_talk;
    SoundPlayer m_soundPlayer;
    ExternalAddress m_externalAddress;
    std::unique_ptr<PortMapper> m_portMapper; // made when first needed: it starts a thread
    QString m_componentError;
};
