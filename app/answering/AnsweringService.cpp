// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnsweringService.h"

#include "AnsweringMachineWindow.h"
#include "GreetingPlayer.h"
#include "LeaveMessageWindow.h"

#include <AudioBackendChoice.h>
#include <CallCore.h>
#include <CallLifecycle.h>
#include <CallView.h>
#include <Dialogs.h>
#include <FormSetup.h>
#include <Help.h>
#include <JoinedFileSend.h>
#include <LogSink.h>
#include <ProgramState.h>
#include <SendQueue.h>
#include <SettingsStore.h>
#include <WaveStream.h>
#include <WireletControl.h>

#include <SoundFile.h>
#include <SoundResources.h>

#include <QDir>
#include <QFileInfo>

using Window = ServiceWindows::Window;
using Notice = ServiceWindow::Notice;

namespace {
// Runs the answering machine on both sides of a call: it sends callers the greeting, takes their
// messages into the store and plays the greeting of a remote machine. Notices from the call logic
// enter through notify and bytes from the message socket through Sock4_OnReceive; both feed one
// transfer object whose signals update the windows and the log. Either window may be absent or
// hidden, so its state is tested or it is made on need. AnsweringOn is the shared switch: opening
// sets it, closing clears it and a full store holds it off.
constexpr auto DefaultGreeting = "MyMsg.wav";
constexpr auto BuiltInGreeting = ":/velnaro/sounds/mymsg.wav";
QString whereToChoose()
{
    return QStringLiteral("Choose one under Options > Setup, Sounds, \"Answering Machine Message:\".");
}

// A caller without a name is told apart by IP, so log lines and notices do not end in a blank.
QString callerName(const MessageEntry& caller)
{
    return caller.Name.isEmpty() ? QStringLiteral("an unnamed caller at %1").arg(caller.IP) : caller.Name;
}
} // namespace

// Ties the transfer, the engine and the socket together. The callbacks given out here capture
// this, so the destructor has to take back those held by objects that live on.
AnsweringService::AnsweringService(CallCore& core, WaveStream& messageEngine, SettingsStore& settings,
                                   Dialogs& dialogs, LogSink& log, AudioBackendChoice& audio, QObject* parent)
    : QObject(parent), m_core(core), m_engine(messageEngine), m_settings(settings), m_dialogs(dialogs),
      m_log(log), m_audio(audio),
      m_transfer(core.state(),
                 [this](const QString& body, bool withFiller) { sendCommand(body, withFiller); }),
      m_loop(messageEngine), m_machineRole(*this, Window::AnsweringMachine),
      m_leaveRole(*this, Window::LeaveMessage), m_leavePanel([this](const QString& text) {
          if (m_leave && m_leave->isLoaded())
              m_leave->setStatusText(text);
      }),
      m_greetingPanel([this](const QString& text) {
          if (m_machine)
              m_machine->setStatusText(text);
      })
{
    m_core.windows().attach(Window::AnsweringMachine, &m_machineRole);
    m_core.windows().attach(Window::LeaveMessage, &m_leaveRole);
    // Without this socket the service still works on its windows and store, but no message channel
    // is connected.
    if (WireletControl* sock4 = m_core.sockets().Sock4) {
        connect(sock4, &WireletControl::OnReceive, this, [this](int, bool urgent) {
            if (!urgent) // the message channel carries no out-of-band data
                Sock4_OnReceive();
        });
        // After the call logic's own handler (connected first), which closes the socket.
        connect(sock4, &WireletControl::Closed, this, &AnsweringService::Sock4_Closed);
        // A new connection ends the "call over" state; otherwise callOver could go on blocking the
        // sends of the next call.
        connect(sock4, &WireletControl::ConnectionRequest, this, [this] { m_callOver = false; });
        connect(sock4, &WireletControl::Connected, this, [this] { m_callOver = false; });
    }
    // Sound the engine records for the peer goes through sendBytes, and so through the same check
    // for an ended call as the greeting.
    m_engine.setMessageChannel([this](const QByteArray& bytes, int count) { sendBytes(bytes, count); });
    connect(&m_engine, &WaveStream::messageStatusChanged, this, [this](const QString& text) {
        if (m_leave && m_leave->isLoaded())
            m_leave->setStatusText(text);
    });

    // Goes through machine(), which makes the window if there is none, so the text is kept even
    // while the user has not opened it.
    connect(&m_transfer, &MessageTransfer::machineStatus, this,
            [this](const QString& text) { machine().setStatusText(text); });
    connect(&m_transfer, &MessageTransfer::leaveStatus, this, [this](const QString& text) {
        // Byte counts go to the panel as progress and other texts as messages of their own. The
        // split rests on the wording, so changing the prefix in the transfer means changing it
        // here.
        if (text.startsWith(QLatin1String("Bytes Remaining ")))
            m_leavePanel.progress(text);
        else
            m_leavePanel.show(text);
    });
    connect(&m_transfer, &MessageTransfer::greetingComplete, this, &AnsweringService::playGreeting);
    connect(&m_transfer, &MessageTransfer::messageStored, this,
            [this](int number, const MessageEntry& caller) {
                m_log.LogMessage(QStringLiteral("Message %1 left by %2").arg(number).arg(callerName(caller)));
                m_core.view().attention(QStringLiteral("New message from %1").arg(callerName(caller)));
                // This message may have been the last that fits, so the switch is worked out again
                // after each one stored.
                updateAnswering();
            });
    connect(&m_transfer, &MessageTransfer::messageEmpty, this, &AnsweringService::dropEmptyMessage);
    connect(&m_transfer, &MessageTransfer::storeFull, this, [this] {
        m_log.LogMessage(QStringLiteral("The answering machine is full: a message from %1 was refused")
                             .arg(m_core.lifecycle().peerName()));
        // No go-ahead went out; closing the channel tells the caller not to wait for one.
        if (WireletControl* sock4 = m_core.sockets().Sock4)
            sock4->CloseSocket();
        updateAnswering();
    });
    connect(&m_transfer, &MessageTransfer::messageCapped, this, [this](int number) {
        m_log.LogMessage(QStringLiteral("Message %1 reached 20 minutes: the rest is not kept").arg(number));
    });
}

// The engine lives on, so its flags are cleared and the callback holding this is removed. The
// windows registry is given null in place of the two roles, which are members and die with the
// service.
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
    return m_settings.GetSetting(QStringLiteral("Startup"), QStringLiteral("Message"),
                                 QStringLiteral("MyMsg.wav"));
}

// Built anew for each use and returned by value, so a change of settings or data folder takes
// effect at the next call.
MessageStore AnsweringService::store() const
{
    return MessageStore(m_settings, m_core.state().DataDir);
}

// Makes the window on first use and keeps it from then on. Code that must not create it tests
// m_machine instead of calling this.
AnsweringMachineWindow& AnsweringService::machine()
{
    if (!m_machine) {
        AnsweringMachineWindow::Hooks hooks;
        hooks.showHelpTopic = [](const QString& keyword) { ShowHelpTopic(keyword); };
        hooks.playOwnMessage = [this] { playOwnGreeting(); };
        hooks.closed = [this] { machineClosed(); };
        hooks.storeChanged = [this] { updateAnswering(); };
        m_machine = std::make_unique<AnsweringMachineWindow>([this] { return store(); }, m_loop, m_dialogs,
                                                             std::move(hooks));
    }
    return *m_machine;
}

void AnsweringService::open(Window window)
{
    if (window == Window::AnsweringMachine) {
        // Each opening reads the store afresh: messages left while it was closed show up.
        const bool wasVisible = m_machine && m_machine->isVisible();
        AnsweringMachineWindow& form = machine();
        // A window that is already visible keeps its list and the user's selection when it is
        // opened again.
        if (!wasVisible)
            form.LoadMessageList();
        provideDefaultGreeting();
        // Set before updateAnswering so that a store already full counts as going from on to off,
        // and the user is told so at opening.
        m_core.state().AnsweringOn = true;
        // Must come before updateAnswering, which does nothing while the window is not visible.
        FormSetup::bringToFront(form);
        updateAnswering();
        return;
    }
    // The other window is likewise made once and used again; its open() is called each time.
    if (!m_leave) {
        LeaveMessageWindow::Hooks hooks;
        hooks.sendCommand = [this](const QString& body) { sendCommand(body, true); };
        hooks.showHelpTopic = [](const QString& keyword) { ShowHelpTopic(keyword); };
        hooks.closeChannel = [this] {
            if (WireletControl* sock4 = m_core.sockets().Sock4)
                sock4->CloseSocket();
        };
        m_leave = std::make_unique<LeaveMessageWindow>(m_core.state(), m_engine, std::move(hooks));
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

// The machine counts as open when it is visible, since it may be loaded hidden to keep its list;
// the leave window counts when it is loaded.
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

// Works out the switch again from the store after each change to it. Deleting a message from a
// full store turns the machine back on through the storeChanged hook.
void AnsweringService::updateAnswering()
{
    if (!m_machine || !m_machine->isVisible())
        return; // off, and stays off
    // A full store answers "Message" as a machine that is off: the caller learns it before
    // recording anything.
    const bool full = store().isFull();
    const bool wasOn = m_core.state().AnsweringOn;
    m_core.state().AnsweringOn = !full;
    // Told only on the change from on to off. A second call with the store still full finds wasOn
    // false and stays silent.
    if (full && wasOn) {
        const QString text =
            QStringLiteral("The answering machine is full: delete messages to take new ones");
        m_machine->setStatusText(text);
        m_log.LogMessage(text);
    }
}

// An absolute setting is used as it is and a relative one is taken from the data folder. An empty
// setting gives an empty path, which playOwnGreeting tests for.
QString AnsweringService::greetingPath() const
{
    const QString name = greetingSetting();
    if (name.isEmpty())
        return {};
    return QDir::isAbsolutePath(name) ? name : QDir(m_core.state().DataDir).filePath(name);
}

// Runs once for each settings store: the DataFolder entry written at the end marks it as done, and
// a later start returns at once.
void AnsweringService::takeFilesFromStartFolder()
{
    const ProgramState& s = m_core.state();
    const QString done = m_settings.GetSetting(QStringLiteral("Startup"), QStringLiteral("DataFolder"));
    if (!done.isEmpty())
        return;
    QStringList failures;
    MessageStore messages = store();
    const int moved = messages.moveFilesFrom(s.StartDir, &failures);
    if (moved > 0)
        m_log.LogMessage(
            QStringLiteral("%1 message file(s) moved from %2 to %3").arg(moved).arg(s.StartDir, s.DataDir));
    const QString greeting = greetingSetting();
    // An absolute greeting works from anywhere and needs no copy, and with equal folders there is
    // nothing to bring over.
    if (!greeting.isEmpty() && !QDir::isAbsolutePath(greeting) && QDir(s.StartDir) != QDir(s.DataDir)) {
        const QFileInfo old(QDir(s.StartDir), greeting), here(QDir(s.DataDir), greeting);
        // Copied, not moved: the user may keep it there for other uses.
        if (old.isFile() && !old.isSymLink() && !here.exists() && !here.isSymLink()) {
            if (QFile::copy(old.filePath(), here.filePath()))
                m_log.LogMessage(
                    QStringLiteral("The greeting %1 copied to %2").arg(old.filePath(), s.DataDir));
            else
                failures.append(old.filePath());
        }
    }
    // Files that could not be brought over are logged by path and do not stop the others.
    for (const QString& failure : failures)
        m_log.LogMessage(QStringLiteral("Not moved to the data folder: ") + failure);
    // Only once all is done: a start that was cut short tries again.
    m_settings.SaveSetting(QStringLiteral("Startup"), QStringLiteral("DataFolder"), s.DataDir);
}

void AnsweringService::provideDefaultGreeting()
{
    // Only the default name, and only when nothing is there: a user's own file is never touched.
    if (greetingSetting().compare(QLatin1String(DefaultGreeting), Qt::CaseInsensitive) != 0)
        return;
    const QString path = greetingPath();
    const QFileInfo there(path);
    // exists() follows links and is false for a dangling one, so isSymLink is asked as well.
    if (there.exists() || there.isSymLink()) // a dangling link is not written through
        return;
    // The built-in greeting lives in a Qt resource, which has to be registered before the copy can
    // find it.
    initSoundResources();
    if (!QFile::copy(QLatin1String(BuiltInGreeting), path))
        return;
    // A file copied out of a Qt resource comes out read-only; this lets the owner replace or
    // change it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    m_log.LogMessage(QStringLiteral("Callers hear the built-in greeting (%1). ").arg(path) + whereToChoose());
}

// Gathers the reason for a refusal first, so an empty why means the file may be played. The file
// test comes before decoding, so a missing file is reported as missing and not as a bad sound.
void AnsweringService::playOwnGreeting()
{
    const QString path = greetingPath();
    QString why;
    if (path.isEmpty() || !QFileInfo(path).isFile())
        why = QStringLiteral("No greeting is set: \"%1\" is not there.").arg(greetingSetting());
    else if (!SoundFile::decode(path).isValid())
        why = QStringLiteral("The greeting \"%1\" is not a sound file this program can play.").arg(path);
    if (why.isEmpty()) {
        m_core.view().playSoundAsync(path);
        return;
    }
    m_dialogs.messageBox(why + QLatin1Char(' ') + whereToChoose(), QStringLiteral("Own Message"),
                         Dialogs::Icon::Information, Dialogs::Buttons::Ok, m_machine.get());
}

// The entry is already in the store at this point, so it is deleted and an existing list is
// reloaded. The window is not made just for this.
void AnsweringService::dropEmptyMessage(int number, const MessageEntry& caller)
{
    // Asked to leave a message, recorded nothing: no empty message is announced as new.
    store().Delete(number);
    if (m_machine)
        m_machine->Add_Entry(number); // shows the store as it now is
    m_log.LogMessage(QStringLiteral("%1 left no message").arg(callerName(caller)));
    updateAnswering();
}

// Entry point for the call logic's notices. Each one is handled by the transfer, by one of the two
// windows or by a method below.
void AnsweringService::notify(Notice notice, const QString& argument)
{
    (void)argument;
    switch (notice) {
    case Notice::MessageSize:
        m_leavePanel.begin();
        m_transfer.MessageSize(m_core.state().TempDir);
        // Tested after the transfer has dealt with the notice, so this text is the last one set. A
        // size of 0 means that no greeting will follow.
        if (m_core.state().BytesOut == 0 && m_leave && m_leave->isLoaded())
            m_leave->setStatusText(QStringLiteral("The remote answering machine has no greeting"));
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
        // Makes the window if needed, so the text is there when the user opens it later.
        machine().setStatusText(QStringLiteral("Finished Receiving Message"));
        break;
    default:
        break; // FirstLeaveMessageOK: the start timer sees CaptureStarted cleared
    }
}

void AnsweringService::callEnded()
{
    // Set even when no leave window exists, because sendCommand and sendBytes depend on it.
    m_callOver = true;
    if (m_leave)
        m_leave->callEnded();
}

void AnsweringService::sendGreeting()
{
    // The send waits with events running; a second request meanwhile would mix two copies.
    if (m_sendingGreeting)
        return;
    m_sendingGreeting = true;
    // The service may be destroyed while events run during the send. The pointer then turns null,
    // and neither the panel nor the flag is touched.
    QPointer<AnsweringService> alive(this);
    machine(); // the panel the texts go to
    const QString path = greetingPath();
    m_greetingPanel.begin();
    JoinedFileSend([this](const QByteArray& bytes, int count) { sendBytes(bytes, count); },
                   [this, alive](const QString& text) {
                       if (!alive)
                           return;
                       // As with the leave window's texts, the wording decides what is progress.
                       if (text.startsWith(QLatin1String("Bytes Remaining to Send ")))
                           m_greetingPanel.progress(text);
                       else
                           m_greetingPanel.show(text);
                   })
        .send(path);
    // Cleared only if the service still exists; until then further requests are dropped, not
    // queued.
    if (alive)
        m_sendingGreeting = false;
}

void AnsweringService::startMessage()
{
    AnsweringMachineWindow& form = machine(); // loaded (hidden) so that its list follows the store
    CallView& view = m_core.view();
    // Who this caller said it is; one that never said keeps no earlier caller's name.
    const bool identified = m_core.lifecycle().peerIdentified();
    // Name and e-mail stay empty for a caller that did not identify itself, while host name and IP
    // are filled in either way. The time is taken now, as the message starts.
    MessageEntry caller{identified ? view.remoteNameText() : QString(), MessageStore::nowText(),
                        identified ? view.remoteEmailText() : QString(), view.hostNameText(),
                        view.ipAddressText()};
    // Reset before the transfer starts, so bytes counted for an earlier message are not added to
    // this one.
    m_core.state().PendingVoiceBytes = 0;
    MessageStore s = store();
    // A number of 0 means that no entry was made, and the list is then left as it is.
    if (const int number = m_transfer.FirstLeaveMessage(s, caller))
        form.Add_Entry(number);
}

void AnsweringService::playGreeting(const QString& path)
{
    // The leave window may be missing or go away during playback, so it is watched and tested
    // again before the playing state is cleared.
    QPointer<LeaveMessageWindow> window(m_leave.get());
    if (window)
        window->setGreetingPlaying(true);
    // The file is the peer's: only what the sound-file library reads as sound is played.
    QString why;
    // A refused file is logged with its reason and nothing else happens; the playing state is
    // cleared below in both cases.
    if (!GreetingPlayer::play(m_audio.backend(), path, &why))
        m_log.LogMessage(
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
    // Keeps the reported count within what was really read: 500 reported with 300 bytes at hand
    // gives 300, and a negative count gives 0.
    const int count = std::clamp<int>(sock4->BytesReceived(), 0, int(arrived.size()));
    m_transfer.Receive(arrived.left(count));
}

void AnsweringService::Sock4_Closed()
{
    // The transfer learns of it first, so a message still being taken is dealt with before the
    // window changes.
    m_transfer.channelClosed();
    if (m_leave && m_leave->isLoaded())
        m_leave->channelClosed();
}

// Both must hold: the call was reported as ended, and the control connection is down. While the
// control connection is up, sending goes on.
bool AnsweringService::callOver() const
{
    return m_callOver && m_core.state().ControlDown;
}

// After the call there is nobody to send to: a send could only fail and reset a call that is
// already over, with a box about it.
void AnsweringService::sendCommand(const QString& body, bool withFiller)
{
    if (!callOver())
        m_core.SendCommand(body, withFiller);
}

// Bytes are dropped without a word once the call is over or when there is no socket, so callers
// get no sign that nothing was sent.
void AnsweringService::sendBytes(const QByteArray& bytes, int count)
{
    if (callOver())
        return;
    if (WireletControl* sock4 = m_core.sockets().Sock4)
        m_core.sends().SendBuffer(*sock4, bytes, count);
}
