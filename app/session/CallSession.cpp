// SPDX-License-Identifier: GPL-3.0-or-later
#include "CallSession.h"

#include "AnsweringService.h"
#include "AudioBackendChoice.h"
#include "CallCore.h"
#include "ChatService.h"
#include "ConversationEngine.h"
#include "DelayService.h"
#include "IrcDirectory.h"
#include "LogSink.h"
#include "PlatformContext.h"
#include "PortMapper.h"
#include "RouterGateway.h"
#include "ScribbleService.h"
#include "SettingsStore.h"
#include "StartupSettings.h"
#include "TalkService.h"
#include "VoiceProcessorFactory.h"
#include "VoiceReceiver.h"
#include "WaveStream.h"
#include "WireletControl.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <utility>

namespace {

// Builds the call side in dependency order, wires the audio to the voice channel and takes
// everything down again in a fixed order. Outgoing voice runs from the engine in use through the
// send queue to Sock5; bytes arriving on Sock5 go to the talk service in conversation mode and to
// the voice receiver otherwise. Both wave engines are built on the counters of the one
// ProgramState. Port forwarding is separate: it starts with server mode and is given a limited
// time to end when the program does.
AudioCounters countersOf(ProgramState& s)
{
    return AudioCounters{s.TransmitGate,      s.CurrentLevel, s.ChunksWaiting,
                         s.PendingVoiceBytes, s.BytesOut,     s.BytesIn};
}

} // namespace

// Members are initialised in the order the class declares them, whatever the order written here.
// m_state must therefore stay declared before the two engines, m_voiceEngine before
// m_voiceReceiver, and m_voiceProcessor before m_conversation, since each later one is built from
// the earlier.
CallSession::CallSession(PlatformContext& platform, CallView& view, QObject* parent)
    : QObject(parent), m_platform(platform), m_sends(platform.log()),
      m_voiceEngine(std::make_unique<WaveStream>(countersOf(m_state), platform.audio(), platform.dialogs(),
                                                 platform.log())),
      m_messageEngine(std::make_unique<WaveStream>(countersOf(m_state), platform.audio(), platform.dialogs(),
                                                   platform.log())),
      m_voiceReceiver(std::make_unique<VoiceReceiver>(*m_voiceEngine)),
      m_voiceProcessor(makeVoiceProcessor(platform.settings())),
      m_conversation(std::make_unique<ConversationEngine>(platform.audio(), *m_voiceProcessor,
                                                          platform.clock(), platform.log()))
{
    // serverModeChanged calls this when it makes the mapper, and the mapper is then kept, so a
    // replacement set after that point has no effect.
    makePortGateway = [] { return std::make_unique<RouterGateway>(); };
    m_state.TempDir = m_privateFolder.path();
    // An empty path means the folder could not be made. The session still starts and only logs the
    // reason.
    if (m_state.TempDir.isEmpty())
        platform.log().LogMessage(QStringLiteral("Pictures and greetings cannot be received: ") +
                                  m_privateFolder.error());
    // Has to come before the core and connectAudio, which both use the controls in m_sockets.
    createSockets();
    // The sound devices chosen in this profile, for the engines and the sound player.
    SoundDeviceChoice& devices = platform.audio().devices();
    devices.load(platform.settings());
    devices.setLog(&platform.log());
    m_soundPlayer.setDevices(&devices);
    // The core connects its socket handlers first: the services' own handlers of the same
    // events (the chat's new-connection reset) run after the core has opened their windows.
    m_core = std::make_unique<CallCore>(m_sockets, view, m_state, m_sends, platform.settings(),
                                        platform.dialogs(), platform.log());
    // The destructor drops the core before the voice engine, so the engine outlives this hook.
    m_core->InitVoiceCodec = [this](int formatCode, double seconds) {
        m_voiceEngine->InitACMCodec(formatCode, float(seconds));
    };
    // [Startup] Conversation=0 keeps every call on the walkie-talkie.
    m_core->CanConverse = [&platform] {
        // Read afresh each time the core asks, so a changed setting applies without a restart. A
        // missing key reads as "1", but the audio backend must also support conversations.
        const QString on = platform.settings().GetSetting(
            QStringLiteral("Startup"), QStringLiteral("Conversation"), QStringLiteral("1"));
        return SettingsStore::isOn(on) && platform.audio().backend().hasConversation();
    };
    m_chat = std::make_unique<ChatService>(*m_core, platform.settings(), platform.log());
    m_chat->log().setFolder(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                .filePath(QStringLiteral("velnaro/chat")));
    m_delay = std::make_unique<DelayService>(*m_core, platform.dialogs(), platform.clock());
    m_directory =
        std::make_unique<IrcDirectory>(view, platform.settings(), platform.dialogs(), platform.log());
    m_scribble = std::make_unique<ScribbleService>(*m_core, platform.dialogs(), platform.log());
    m_talk = std::make_unique<TalkService>(*m_core, *m_voiceEngine, *m_conversation);
    connectAudio();
    // After the engines' wiring: the answering machine sends the message engine's slices and
    // reads the message channel itself.
    m_answering = std::make_unique<AnsweringService>(*m_core, *m_messageEngine, platform.settings(),
                                                     platform.dialogs(), platform.log(), platform.audio());
}

CallSession::~CallSession()
{
    // Services before the core they attach to, the core before the engines it feeds.
    m_talk.reset();
    m_answering.reset();
    m_scribble.reset();
    m_directory.reset();
    m_delay.reset();
    m_chat.reset();
    m_core.reset();
    // The receiver refers to the voice engine and the conversation engine to the voice processor,
    // so both go before what they use. The processor is not reset here and is destroyed later with
    // the remaining members.
    m_voiceReceiver.reset();
    m_conversation.reset();
    m_messageEngine.reset();
    m_voiceEngine.reset();
    m_portMapper.reset();
}

void CallSession::serverModeChanged(bool on)
{
    if (!on) {
        // Stopped but not destroyed, so the next switch to server mode starts the same mapper
        // again.
        if (m_portMapper)
            m_portMapper->stop();
        return;
    }
    // Looked up only when server mode goes on; changing the setting while it is on takes effect at
    // the next switch.
    const QString mapping =
        m_platform.settings().GetSetting(QLatin1String(StartupSettings::Section),
                                         QLatin1String(StartupSettings::PortMappingKey), QStringLiteral("1"));
    if (!SettingsStore::isOn(mapping))
        return;
    if (!m_portMapper)
        m_portMapper = std::make_unique<PortMapper>(makePortGateway(), m_platform.log(), m_externalAddress);
    m_portMapper->start();
}

void CallSession::endPortMapping(int limitMs, std::function<void()> done)
{
    if (m_portMapper)
        m_portMapper->stop();
    // Only the Closing state is worth waiting for. In every other case done runs inside this call,
    // before it returns, so the caller must be ready for that.
    if (!m_portMapper || m_portMapper->state() != PortMapper::State::Closing) {
        done();
        return;
    }
    // Shared because the signal and the timer each hold a copy of finish, and done must run once.
    // With a limit of 2000 ms and a mapper that stops after 300 ms, the signal runs done and the
    // timer later finds the function empty.
    auto once = std::make_shared<std::function<void()>>(std::move(done));
    auto finish = [once] {
        // Emptied before it is called, so a second finish arriving while done is still running
        // does nothing.
        if (*once)
            std::exchange(*once, nullptr)();
    };
    // Both the connection and the timer are tied to this session; if it is destroyed first, done
    // is not called.
    connect(m_portMapper.get(), &PortMapper::stopped, this, finish);
    QTimer::singleShot(limitMs, this, finish);
}

SoundDeviceChoice& CallSession::soundDevices()
{
    return m_platform.audio().devices();
}

ServiceWindows& CallSession::windows()
{
    return m_core->windows();
}

void CallSession::createSockets()
{
    WireletControl** places[] = {&m_sockets.Sock1, &m_sockets.Sock2, &m_sockets.Sock3,
                                 &m_sockets.Sock4, &m_sockets.Sock5, &m_sockets.Sock6};
    // Index 0 makes "Sock1" and fills m_sockets.Sock1, so the order of places has to match the
    // numbering.
    for (size_t i = 0; i < std::size(places); ++i) {
        QString error;
        *places[i] = WireletControl::create(QStringLiteral("Sock%1").arg(i + 1), this, &error);
        // Only the first failure is kept: if Sock2 and Sock5 both fail, componentError() gives the
        // message for Sock2. The loop goes on, so every place is still assigned.
        if (!(*places[i])->isValid() && m_componentError.isEmpty())
            m_componentError = error;
    }
    if (!m_componentError.isEmpty())
        m_platform.log().LogMessage(QStringLiteral("Socket component not available: ") + m_componentError);
}

void CallSession::connectAudio()
{
    // Slices of the voice engine go to Sock5 (the voice channel); every arrival on Sock5 goes to
    // the voice receiver. A guard keeps a slice sent during shut-down safe. The message engine
    // and Sock4 are the answering machine's.
    QPointer<WireletControl> voice(m_sockets.Sock5);
    m_voiceEngine->setVoiceChannel([this, voice](const QByteArray& bytes, int count) {
        if (voice)
            m_sends.SendBuffer(*voice, bytes, count);
    });
    m_conversation->setSender([this, voice](const QByteArray& bytes) {
        // Conversation audio produced while Sock5 is not connected is dropped rather than queued,
        // as late sound would be of no use.
        if (voice && voice->IsConnected())
            m_sends.SendBuffer(*voice, bytes, int(bytes.size()));
    });
    connect(m_sockets.Sock5, &WireletControl::OnReceive, this, [this, voice](int, bool urgent) {
        if (!voice || urgent) // the voice channel carries no out-of-band data
            return;
        // The mode is checked on every arrival, so a switch during a call applies from the next
        // bytes. m_talk is null before the constructor makes it and once the destructor has
        // dropped it.
        if (m_talk && m_talk->conversationMode())
            m_talk->conversationData(voice->ReceiveBytes());
        else
            m_voiceReceiver->DataArrival(*voice);
    });
}
