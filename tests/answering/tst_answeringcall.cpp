// SPDX-License-Identifier: GPL-3.0-or-later
// The answering machine over a real call: the program's side with its real socket controls
// against a raw-socket peer that writes and checks the bytes of the control channel and of the
// message channel (6000), once as the caller that leaves a message, once as the answerer that
// sends its greeting and takes one.
#include "Similarity.h"
#include <ProgramSide.h>

#include <AnsweringMachineWindow.h>
#include <AnsweringService.h>
#include <Dialogs.h>
#include <ExitAfterTests.h>
#include <FileBackend.h>
#include <LeaveMessageWindow.h>
#include <SettingsStore.h>
#include <SoundFile.h>
#include <SystemMessages.h>
#include <WaveStream.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

namespace {
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + i / 101) & 0xFF);
    return bytes;
}

} // namespace

class TestAnsweringCall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VELNARO_SKIP_UNLESS_CALLS_POSSIBLE(false); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_program = std::make_unique<ProgramSide>();
        QVERIFY(m_program->valid());
        state().StartDir = state().DataDir = state().TempDir = m_dir->path();
        m_engine = &m_program->session.messageEngine();
        m_engine->InitACMCodec(49, 0.2f);
        m_service = &m_program->session.answering();
        m_control = std::make_unique<ControlPeer>();
        m_channel = std::make_unique<RawPeer>();
    }

    void cleanup()
    {
        m_channel.reset();
        m_control.reset();
        m_program.reset();
    }

    void answererSendsGreetingAndStoresMessage_data();
    void answererSendsGreetingAndStoresMessage();
    void callerHearsGreetingAndLeavesMessage();
    void greetingThatIsNotSoundIsReported();
    void closingBeforeTheAnswerRecordsNothing();
    void closedChannelKeepsWhatArrived();
    void storeCountsMessagesAndRefusesWhenFull();
    void askingAndRecordingNothingLeavesNoMessage();
    void eachSideActsOnItsOwnWords();
    void builtInGreetingAndNoGreeting();
    void callerToldNoGreetingOrClosedChannel();

private:
    // The peer calls us; we answer and it introduces itself.
    ProgramState& state() { return m_program->state(); }

    void callIn()
    {
        m_program->serve();
        QVERIFY(ProgramSide::callIn(*m_control));
        QVERIFY(m_control->send(QStringLiteral("MyInfoAnn$$ann@example.org")));
        QTRY_COMPARE(m_program->view.remoteName, QStringLiteral("Ann"));
    }

    // We call the peer, which answers and introduces itself; then we ask to leave a message and
    // the peer lets us, so our leave-message window opens on the message channel.
    void callOutAndOpenLeaveMessage()
    {
        QVERIFY(m_control->listen(ports::Control));
        QVERIFY(m_channel->listen(ports::Message));
        m_program->core->ActionButton_Click();
        QVERIFY(m_control->accept());
        QVERIFY(m_control->send(QStringLiteral("MyInfoBea$$bea@example.org")));
        QTRY_COMPARE(state().MyRole, 1);
        m_program->core->AMachine_Click();
        QTRY_VERIFY(m_control->has(QStringLiteral("Message")));
        QVERIFY(m_control->send(QStringLiteral("MessageOK")));
        QVERIFY(m_channel->accept());
        QTRY_VERIFY(m_service->leaveWindow() && m_service->leaveWindow()->isVisible());
    }

    // The machine is on, the peer asked and was let in, and its message channel is up.
    void openMachineAndDialChannel()
    {
        m_program->core->windows().open(ServiceWindows::Window::AnsweringMachine);
        QVERIFY(m_control->send(QStringLiteral("Message")));
        QTRY_VERIFY(m_control->has(QStringLiteral("MessageOK")));
        QTRY_VERIFY_WITH_TIMEOUT(m_channel->dial(ports::Message), 5000);
    }
    int acknowledged()
    {
        int sum = 0;
        for (const QString& body : m_control->bodies())
            if (body.startsWith(QLatin1String("MessageByteRec")))
                sum += body.mid(14).toInt();
        return sum;
    }

    QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ProgramSide> m_program;
    WaveStream* m_engine = nullptr;
    AnsweringService* m_service = nullptr;
    std::unique_ptr<ControlPeer> m_control;
    std::unique_ptr<RawPeer> m_channel;
};

void TestAnsweringCall::answererSendsGreetingAndStoresMessage_data()
{
    QTest::addColumn<bool>("sliceBySlice");
    QTest::newRow("ten slices, each acknowledged before the next") << true;
    QTest::newRow("all ten slices in one write") << false;
}

// The machine is off until its window opens. Then the greeting goes out byte for byte after its
// size, and a message of 10 slices is stored as exactly the bytes sent, under the caller's name,
// acknowledged with counts that add up to them.
void TestAnsweringCall::answererSendsGreetingAndStoresMessage()
{
    QFETCH(bool, sliceBySlice);
    const QByteArray greeting = pattern(10000);
    QFile g(m_dir->filePath(QStringLiteral("MyMsg.wav")));
    QVERIFY(g.open(QIODevice::WriteOnly));
    g.write(greeting);
    g.close();
    callIn();

    QVERIFY(m_control->send(QStringLiteral("Message")));
    QTRY_VERIFY(m_control->has(QStringLiteral("MessageNotOK")));
    m_program->core->windows().open(ServiceWindows::Window::AnsweringMachine);
    QVERIFY(state().AnsweringOn);
    QVERIFY(m_control->send(QStringLiteral("Message")));
    QTRY_VERIFY(m_control->has(QStringLiteral("MessageOK")));
    QTRY_VERIFY_WITH_TIMEOUT(m_channel->dial(ports::Message), 5000);

    QVERIFY(m_control->send(QStringLiteral("SendMessage")));
    QTRY_VERIFY(m_control->has(QStringLiteral("MessageSize 10000")));
    QVERIFY(m_control->send(QStringLiteral("MessageStart")));
    QTRY_COMPARE(m_channel->drain().size(), greeting.size());
    QCOMPARE(m_channel->received, greeting);
    QTRY_COMPARE(m_service->machineWindow()->statusText(), QStringLiteral("Idle"));

    QVERIFY(m_control->send(QStringLiteral("FirstLeaveMessage")));
    QTRY_VERIFY(m_control->has(QStringLiteral("FirstLeaveMessageOK")));
    const QByteArray message = pattern(3250);
    auto acknowledged = [this] {
        int sum = 0;
        for (const QString& body : m_control->bodies()) {
            if (body.startsWith(QLatin1String("MessageByteRec")))
                sum += body.mid(14).toInt();
        }
        return sum;
    };
    if (sliceBySlice) {
        for (int i = 0; i < 10; ++i) {
            QVERIFY(m_channel->send(message.mid(i * 325, 325)));
            QTRY_COMPARE(acknowledged(), (i + 1) * 325);
        }
    } else {
        QVERIFY(m_channel->send(message));
        QTRY_COMPARE(acknowledged(), 3250);
    }
    QVERIFY(m_control->send(QStringLiteral("FinishLeaveMessage")));
    QTRY_COMPARE(m_service->machineWindow()->statusText(), QStringLiteral("Finished Receiving Message"));
    QVERIFY(m_program->platform.logged(QStringLiteral("Message 1 left by Ann")));

    MessageStore store = m_service->store();
    const auto rows = store.LoadMessageList();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].entry.Name, QStringLiteral("Ann"));
    QCOMPARE(rows[0].entry.Email, QStringLiteral("ann@example.org"));
    QCOMPARE(rows[0].entry.Address, m_program->view.hostName);
    QCOMPARE(rows[0].entry.IP, m_program->view.ipAddress);
    QCOMPARE(readFile(store.filePath(1)), message);
    QCOMPARE(m_service->machineWindow()->messageList()->topLevelItemCount(), 1);

    // With the window closed the machine is off, but a message that comes anyway is stored,
    // said in System Messages, and listed when the window opens again.
    m_program->core->windows().close(ServiceWindows::Window::AnsweringMachine);
    QVERIFY(!state().AnsweringOn);
    QVERIFY(m_control->send(QStringLiteral("FirstLeaveMessage")));
    QTRY_COMPARE(m_control->count(QStringLiteral("FirstLeaveMessageOK")), 2);
    QVERIFY(m_channel->send(message.left(650)));
    QTRY_COMPARE(acknowledged(), 3250 + 650);
    QVERIFY(m_control->send(QStringLiteral("FinishLeaveMessage")));
    QTRY_VERIFY(m_program->platform.logged(QStringLiteral("Message 2 left by Ann")));
    QVERIFY(!m_service->machineWindow()->isVisible());
    m_program->core->windows().open(ServiceWindows::Window::AnsweringMachine);
    QCOMPARE(m_service->machineWindow()->messageList()->topLevelItemCount(), 2);
    QCOMPARE(readFile(store.filePath(2)), message.left(650));
}

// We hear the peer's greeting into TempMsg.wav, then record: every slice goes out on the
// message channel, and once all of them are acknowledged after the stop, the message is
// finished exactly once.
void TestAnsweringCall::callerHearsGreetingAndLeavesMessage()
{
    const QString heard = m_dir->filePath(QStringLiteral("heard.wav"));
    auto backend = std::make_unique<FileBackend>(fixture("speech.wav"), heard, FileBackend::Pacing::RealTime);
    QVERIFY(backend->load());
    m_program->platform.audio.choose(std::move(backend));
    callOutAndOpenLeaveMessage();
    LeaveMessageWindow* window = m_service->leaveWindow();

    QFile speech(fixture("speech.wav"));
    QVERIFY(speech.open(QIODevice::ReadOnly));
    const QByteArray greeting = speech.readAll();
    window->remoteMessageButton()->click();
    QTRY_VERIFY(m_control->has(QStringLiteral("SendMessage")));
    QVERIFY(m_control->send(QStringLiteral("MessageSize ") + QString::number(greeting.size())));
    QTRY_VERIFY(m_control->has(QStringLiteral("MessageStart")));
    QVERIFY(m_channel->send(greeting));
    QTRY_COMPARE(state().BytesOut, -1);
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("TempMsg.wav"))), greeting);
    QCOMPARE(window->statusText(), QStringLiteral("Idle"));
    QVERIFY(!m_program->platform.logged(QStringLiteral("The greeting received is not a sound file")));
    // What was heard is the greeting.
    QVERIFY2(similarity(soundOf(fixture("speech.wav")), soundOf(heard), 40) > 0.9,
             "the greeting was not heard");

    // Stop once ten slices have gone out, from inside the capture loop as a click would, and
    // have the peer acknowledge everything sent so far at once: the slice the loop still has in
    // hand is not out yet, so that must not finish the message.
    int acknowledgedAtStop = -1;
    connect(m_engine, &WaveStream::messageStatusChanged, window, [this, window, &acknowledgedAtStop] {
        if (state().BytesOut < 3250 || acknowledgedAtStop >= 0)
            return;
        acknowledgedAtStop = state().BytesOut;
        QTimer::singleShot(0, window, [this, window, &acknowledgedAtStop] {
            window->leaveMessageButton()->click();
            m_control->send(QStringLiteral("MessageByteRec") + QString::number(acknowledgedAtStop));
        });
    });
    window->leaveMessageButton()->click();
    QTRY_VERIFY(m_control->has(QStringLiteral("FirstLeaveMessage")));
    QVERIFY(m_control->send(QStringLiteral("FirstLeaveMessageOK")));
    QTRY_VERIFY_WITH_TIMEOUT(acknowledgedAtStop > 0 && !state().CaptureActive, 10000);
    QCOMPARE(window->leaveMessageButton()->text(), QStringLiteral("Leave a Message"));
    m_channel->received.clear();
    QTRY_COMPARE(int(m_channel->drain().size()), state().BytesOut);
    QCOMPARE(state().BytesOut, acknowledgedAtStop + 325);
    QTRY_COMPARE(state().BytesIn, acknowledgedAtStop);
    QVERIFY(!m_control->has(QStringLiteral("FinishLeaveMessage")));
    QVERIFY(m_control->send(QStringLiteral("MessageByteRec325")));
    QTRY_VERIFY(m_control->has(QStringLiteral("FinishLeaveMessage")));
    // A marker bounds the wait for a second one.
    m_program->core->SendCommand(QStringLiteral("Marker"));
    QTRY_VERIFY(m_control->has(QStringLiteral("Marker")));
    QCOMPARE(m_control->count(QStringLiteral("FinishLeaveMessage")), 1);

    window->close();
    QTRY_VERIFY(m_channel->peerClosed());
}

// A greeting that is not sound is reported in one line and not played.
void TestAnsweringCall::greetingThatIsNotSoundIsReported()
{
    callOutAndOpenLeaveMessage();
    m_service->leaveWindow()->remoteMessageButton()->click();
    QTRY_VERIFY(m_control->has(QStringLiteral("SendMessage")));
    QVERIFY(m_control->send(QStringLiteral("MessageSize 5000")));
    QTRY_VERIFY(m_control->has(QStringLiteral("MessageStart")));
    QVERIFY(m_channel->send(pattern(5000)));
    QTRY_VERIFY(m_program->platform.logged(QStringLiteral("The greeting received is not a sound file")));
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("TempMsg.wav"))).size(), 5000);
}

// Closing the leave-message window while waiting for the go-ahead closes the channel, and the
// go-ahead arriving afterwards starts nothing.
void TestAnsweringCall::closingBeforeTheAnswerRecordsNothing()
{
    callOutAndOpenLeaveMessage();
    LeaveMessageWindow* window = m_service->leaveWindow();
    window->leaveMessageButton()->click();
    QTRY_VERIFY(m_control->has(QStringLiteral("FirstLeaveMessage")));
    window->close();
    QTRY_VERIFY(m_channel->peerClosed());
    QVERIFY(m_control->send(QStringLiteral("FirstLeaveMessageOK")));
    QTRY_VERIFY(!state().CaptureStarted);
    QVERIFY(!window->recordingStarter().isActive());
    QVERIFY(!state().CaptureActive);
    QVERIFY(!m_engine->Recording);
}

// A caller gone in the middle of a message leaves what arrived: the file is closed with those
// bytes, and System Messages says who left it.
void TestAnsweringCall::closedChannelKeepsWhatArrived()
{
    callIn();
    m_program->core->windows().open(ServiceWindows::Window::AnsweringMachine);
    QVERIFY(m_control->send(QStringLiteral("Message")));
    QTRY_VERIFY(m_control->has(QStringLiteral("MessageOK")));
    QTRY_VERIFY_WITH_TIMEOUT(m_channel->dial(ports::Message), 5000);
    QVERIFY(m_control->send(QStringLiteral("FirstLeaveMessage")));
    QTRY_VERIFY(m_control->has(QStringLiteral("FirstLeaveMessageOK")));
    const QByteArray part = pattern(650);
    QVERIFY(m_channel->send(part));
    QTRY_VERIFY(m_control->has(QStringLiteral("MessageByteRec650")) ||
                m_control->count(QStringLiteral("MessageByteRec")) >= 2);
    m_channel->close();
    QTRY_VERIFY(m_program->platform.logged(QStringLiteral("Message 1 left by Ann")));
    QVERIFY(m_program->view.attentions.contains(QStringLiteral("New message from Ann")));
    QCOMPARE(readFile(m_service->store().filePath(1)), part);
    // The port listens again for the next caller.
    QTRY_VERIFY_WITH_TIMEOUT(m_channel->dial(ports::Message), 5000);
}

// Stray message files with no entry are no messages: a caller's message is taken, acknowledged
// and listed. A store of 1000 messages answers "Message" as a machine that is off, before the
// caller records anything.
void TestAnsweringCall::storeCountsMessagesAndRefusesWhenFull()
{
    for (const char* stray : {"msg1000.gsm", "MSG4711.GSM"}) {
        QFile f(m_dir->filePath(QLatin1String(stray)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    callIn();
    openMachineAndDialChannel();
    QVERIFY(m_control->send(QStringLiteral("FirstLeaveMessage")));
    QTRY_VERIFY(m_control->has(QStringLiteral("FirstLeaveMessageOK")));
    const QByteArray message = pattern(650);
    QVERIFY(m_channel->send(message));
    QTRY_COMPARE(acknowledged(), 650);
    QVERIFY(m_control->send(QStringLiteral("FinishLeaveMessage")));
    QTRY_VERIFY(m_program->platform.logged(QStringLiteral("Message 4712 left by Ann")));
    QCOMPARE(m_service->machineWindow()->messageList()->topLevelItemCount(), 1);
    QCOMPARE(readFile(m_service->store().filePath(4712)), message);

    // Now full: 1000 messages in the store.
    QByteArray ini = "[Messages]\n";
    for (int n = 1; n <= 1000; ++n)
        ini += "Msg" + QByteArray::number(n) + "=Old$$ZZ$$d$$ZZ$$$$ZZ$$$$ZZ$$$$ZZ$$\n";
    QFile f(m_program->platform.settings.path());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ini);
    f.close();
    m_program->core->windows().close(ServiceWindows::Window::AnsweringMachine);
    m_program->core->windows().open(ServiceWindows::Window::AnsweringMachine);
    QCOMPARE(m_service->machineWindow()->statusText(),
             QStringLiteral("The answering machine is full: delete messages to take new ones"));
    QVERIFY(m_control->send(QStringLiteral("Message")));
    QTRY_VERIFY(m_control->has(QStringLiteral("MessageNotOK")));
    // One that asks for a go-ahead anyway gets none, and its channel is closed.
    QVERIFY(m_control->send(QStringLiteral("FirstLeaveMessage")));
    QTRY_VERIFY(m_channel->peerClosed());
    QCOMPARE(m_control->count(QStringLiteral("FirstLeaveMessageOK")), 1);
    QCOMPARE(m_service->store().count(), 1000);
}

// A caller that asks to leave a message and goes without recording leaves nothing: no entry,
// no file, no notice of a new message.
void TestAnsweringCall::askingAndRecordingNothingLeavesNoMessage()
{
    callIn();
    openMachineAndDialChannel();
    QVERIFY(m_control->send(QStringLiteral("FirstLeaveMessage")));
    QTRY_VERIFY(m_control->has(QStringLiteral("FirstLeaveMessageOK")));
    m_channel->close();
    QTRY_VERIFY(m_program->platform.logged(QStringLiteral("Ann left no message")));
    QVERIFY(!m_program->platform.logged(QStringLiteral("Message 1 left by")));
    QVERIFY(!m_program->view.attentions.contains(QStringLiteral("New message from Ann")));
    QVERIFY(m_service->store().LoadMessageList().isEmpty());
    QVERIFY(!QFile::exists(m_service->store().filePath(1)));
    QCOMPARE(m_service->machineWindow()->messageList()->topLevelItemCount(), 0);
}

// The answerer ignores the caller's words (a "MessageSize" writes no greeting file), and a
// caller that never said who it is does not leave its message under the last caller's name.
void TestAnsweringCall::eachSideActsOnItsOwnWords()
{
    callIn(); // Ann
    m_control->close();
    QTRY_VERIFY(state().ControlDown);
    ControlPeer stranger;
    QVERIFY(ProgramSide::callIn(stranger));
    QVERIFY(stranger.send(QStringLiteral("MessageSize 1400000")));
    QVERIFY(stranger.send(QStringLiteral("MessageOK")));
    m_program->core->windows().open(ServiceWindows::Window::AnsweringMachine);
    QVERIFY(stranger.send(QStringLiteral("Message")));
    QTRY_VERIFY(stranger.has(QStringLiteral("MessageOK")));
    QVERIFY(!stranger.has(QStringLiteral("MessageStart")));
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("TempMsg.wav"))));
    QTRY_VERIFY_WITH_TIMEOUT(m_channel->dial(ports::Message), 5000);
    QVERIFY(stranger.send(QStringLiteral("FirstLeaveMessage")));
    QTRY_VERIFY(stranger.has(QStringLiteral("FirstLeaveMessageOK")));
    QVERIFY(m_channel->send(pattern(325)));
    QTRY_VERIFY(stranger.has(QStringLiteral("MessageByteRec325")));
    QVERIFY(stranger.send(QStringLiteral("FinishLeaveMessage")));
    QTRY_VERIFY(m_program->platform.logged(QStringLiteral("Message 1 left by")));
    const auto rows = m_service->store().LoadMessageList();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].entry.Name, QString());
    QCOMPARE(rows[0].entry.Email, QString());
    QCOMPARE(rows[0].entry.IP, m_program->view.ipAddress);
}

// With the default greeting missing, the machine sends the built-in one, a sound file; a
// greeting named but not there is said to be missing, with where to choose one, when the user
// plays it; and a caller told there is no greeting says so.
void TestAnsweringCall::builtInGreetingAndNoGreeting()
{
    ScriptedDialogs& dialogs = m_program->platform.dialogs;
    dialogs.shown.clear();
    callIn();
    openMachineAndDialChannel();
    const QString greeting = m_dir->filePath(QStringLiteral("MyMsg.wav"));
    QVERIFY(QFile::exists(greeting));
    const qint64 size = QFileInfo(greeting).size();
    QVERIFY(m_control->send(QStringLiteral("SendMessage")));
    QTRY_VERIFY(m_control->has(QStringLiteral("MessageSize ") + QString::number(size)));
    QVERIFY(m_control->send(QStringLiteral("MessageStart")));
    QTRY_COMPARE(m_channel->drain().size(), size);
    QVERIFY(SoundFile::decodeBytes(m_channel->received).durationMs() > 1000);
    const int sounds = int(m_program->view.sounds.size());
    m_service->machineWindow()->ownMessageButton()->click();
    QCOMPARE(m_program->view.sounds.size(), sounds + 1);
    QCOMPARE(m_program->view.sounds.last(), greeting);

    m_program->platform.settings.SaveSetting(QStringLiteral("Startup"), QStringLiteral("Message"),
                                             QStringLiteral("Gone.wav"));
    m_service->machineWindow()->ownMessageButton()->click();
    QCOMPARE(dialogs.texts(),
             QStringList{"No greeting is set: \"Gone.wav\" is not there. Choose one under Options > Setup, "
                         "Sounds, \"Answering Machine Message:\"."});
    QCOMPARE(m_program->view.sounds.size(), sounds + 1);
}

// A caller whose answerer has no greeting is told so; one whose channel the answerer closed
// (a full machine) stops waiting for a go-ahead and says so.
void TestAnsweringCall::callerToldNoGreetingOrClosedChannel()
{
    callOutAndOpenLeaveMessage();
    LeaveMessageWindow* window = m_service->leaveWindow();
    window->remoteMessageButton()->click();
    QTRY_VERIFY(m_control->has(QStringLiteral("SendMessage")));
    QVERIFY(m_control->send(QStringLiteral("MessageSize")));
    QTRY_COMPARE(window->statusText(), QStringLiteral("The remote answering machine has no greeting"));
    window->leaveMessageButton()->click();
    QTRY_VERIFY(m_control->has(QStringLiteral("FirstLeaveMessage")));
    QVERIFY(window->recordingStarter().isActive());
    m_channel->close();
    QTRY_COMPARE(window->statusText(), QStringLiteral("The answering machine has closed the connection"));
    QVERIFY(!window->recordingStarter().isActive());
    QCOMPARE(window->leaveMessageButton()->text(), QStringLiteral("Leave a Message"));
}

int main(int argc, char** argv)
{
    return execAndExit<QApplication, TestAnsweringCall>(argc, argv);
}
#include "tst_answeringcall.moc"
