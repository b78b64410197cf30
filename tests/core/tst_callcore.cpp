// SPDX-License-Identifier: GPL-3.0-or-later
// The call logic against fake socket controls and a fake main window: what it sends, dials,
// listens on and shows, with no network.
#include "FakeControl.h"

#include <DrainEvents.h>
#include <FakeView.h>

#include <CallCore.h>
#include <ChannelSecurity.h>
#include <ControlFramer.h>
#include <ProgramState.h>
#include <SendQueue.h>
#include <SystemMessages.h>
#include <TestPlatform.h>

#include <Dialogs.h>
#include <SettingsStore.h>
#include <WireletControl.h>

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <array>
#include <memory>

using Control = CallView::Control;

namespace {

// Frames one body as the core would. The filler comes from a freshly built ProgramState rather
// than from m_state, so the byte-for-byte comparisons below hold only as long as the core under
// test also frames with that default.
QString framed(const QString& body)
{
    return ControlFramer::frame(body, ProgramState().CmdFiller);
}

// Takes the recorded bytes apart with the program's own ControlFramer, going through Latin-1
// because that is how FakeControl records them. The loop ends as soon as next() yields nothing, so
// bytes that do not form a whole message are left out of the result without any sign. Tests that
// care about the exact wire compare sent itself.
QStringList bodiesOf(const QByteArray& wire)
{
    ControlFramer framer;
    framer.append(QString::fromLatin1(wire));
    QStringList bodies;
    while (auto body = framer.next())
        bodies.append(*body);
    return bodies;
}

} // namespace

// Fixture that drives CallCore through fake sockets, a fake window and a scripted platform. A test
// raises events or delivers framed text on a fake, then checks what was sent, dialled, listened on
// or shown. Sock1 is the control channel of the calling side (MyRole 1) and Sock2 that of the
// answering side (MyRole 2). Sock3 to Sock6 carry chat, messages, talk and scribble, on ports
// 5999, 6000, 6002 and 6003.
class TestCallCore : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void dispatcherReplies_data();
    void dispatcherReplies();
    void dispatcherDials_data();
    void dispatcherDials();
    void everyBodyIsLoggedAndOrderMatters();
    void peerIdentity_data();
    void peerIdentity();
    void qualityNegotiation_data();
    void qualityNegotiation();
    void greetingSizeAndFile();
    void acknowledgedBytesFinishOnce();
    void messageNotOKShowsBox();

    void nestedArrivalsKeepOrder();
    void nestedSendsStayContiguous();
    void queueBehindAStuckSendIsBounded();
    void repliesToOneArrivalGoOutTogether();
    void gatheredRepliesLeaveWhenTheLoopRuns();
    void refusedSendShowsStatusThenResets();
    void partialSendsComplete();
    void settledPlainSecurityGoesAfterItsBytes();
    void endlessTextResetsTheCall();

    void placeCallBlankBoxes();
    void peerWithoutNameGetsItsAddressDialled();
    void dialTimesOutNotResponding();
    void connectedThenBusyTimeout();
    void connectedThenIdentified();
    void identityDuringOwnSendsKeepsPhase();
    void timeoutInItemHelpModeLeavesAttempt();
    void answerCall();
    void controlBuffersOnlyGrow_data();
    void controlBuffersOnlyGrow();
    void secondCallerIgnored();
    void serverHangsUpOnClient();
    void clientHangsUpOnServer();
    void resetClosesByRole_data();
    void resetClosesByRole();

    void serviceButtons();
    void serviceSocketsOnServer();
    void serviceSocketsOnClient();
    void lostConnectionEndsAsClosedDoes_data();
    void lostConnectionEndsAsClosedDoes();
    void systemMessagesStayBounded();

    void failedHandshakeSendLeavesTheAnswererReady_data();
    void failedHandshakeSendLeavesTheAnswererReady();
    void sendLeftFromAnEndedCallNeverReachesTheNext();
    void resetBoxWaitsForNothingAndComesOnce();
    void silentCallerIsLetGo();
    void heartbeatOnAnIdleCall_data();
    void heartbeatOnAnIdleCall();

private:
    // What the call logic did to the sockets, the state and the window, for comparing runs.
    QStringList snapshot();
    // Takes the socket's own number, 1 to 6, so fake(2) is the one behind Sock2 and stored at
    // index 1. There is no range check: 0 or 7 would index outside the array.
    FakeControl& fake(int n) { return m_fakes[n - 1]; }
    WireletControl& sock(int n) { return *m_socks[n - 1]; }
    void serve();          // this side accepts a call on Sock2
    void dialAndConnect(); // this side places a call and Sock1 connects

    // Supplies the settings, dialogs, message log and temporary folder that the other objects are
    // built on. It is therefore created first in init() and released last in cleanup().
    std::unique_ptr<TestPlatform> m_platform;
    // Held by value for the life of the fixture, because the wrappers in m_socks keep plain
    // pointers to the elements. Resetting a fake assigns over it in place and leaves its address
    // unchanged.
    std::array<FakeControl, 6> m_fakes;
    std::array<std::unique_ptr<WireletControl>, 6> m_socks;
    FakeView m_view;
    std::unique_ptr<ProgramState> m_state;
    std::unique_ptr<SendQueue> m_sends;
    std::unique_ptr<CallCore> m_core;
    ProgramState& state() { return *m_state; }
};

// Qt Test runs this before each test function and again for each data row. Some tests also call
// cleanup() and init() themselves to get a fresh fixture halfway through, so nothing here may
// depend on what an earlier run left behind.
void TestCallCore::init()
{
    m_platform = std::make_unique<TestPlatform>();
    m_state = std::make_unique<ProgramState>();
    m_sends = std::make_unique<SendQueue>(m_platform->messages);
    state().StartDir = state().DataDir = m_platform->folder();
    // No pause between attempts on a refusing socket. Tests that let a send fail go through 50000
    // attempts, and even one millisecond for each would add 50 seconds.
    m_sends->setRetryPause(0);
    // Assigning new fakes clears the counters, the lists, the policies and the stored event sink.
    // It has to come before the wrappers are built below, as a sink registered earlier would be
    // wiped and raised events would reach nobody.
    m_fakes = {};
    for (auto& f : m_fakes)
        f.connected = true; // control sockets are up unless a test says otherwise
    // The two control channels start idle, so that a test can dial on Sock1 or take a call on
    // Sock2. Only the service sockets stay connected from the loop above.
    m_fakes[0].connected = m_fakes[1].connected = false;
    Sockets sockets;
    // Pointers to the members of Sockets, so that one loop can build each wrapper and put it in
    // its named place. Their order has to match the fakes: targets[0] is Sock1 and belongs to
    // m_fakes[0].
    WireletControl** targets[] = {&sockets.Sock1, &sockets.Sock2, &sockets.Sock3,
                                  &sockets.Sock4, &sockets.Sock5, &sockets.Sock6};
    for (int i = 0; i < 6; ++i) {
        m_socks[i] = std::make_unique<WireletControl>(&m_fakes[i], QStringLiteral("Sock%1").arg(i + 1));
        *targets[i] = m_socks[i].get();
    }
    m_view = FakeView{};
    m_core = std::make_unique<CallCore>(sockets, m_view, *m_state, *m_sends, m_platform->settings,
                                        m_platform->dialogs, m_platform->messages);
}

// Takes things down in the reverse order of their use: the core first, since it was given the
// window, the state, the send queue and the platform's parts, and the platform last, since the
// queue was built on its message log. Resetting an empty pointer does nothing, so a second call is
// harmless.
void TestCallCore::cleanup()
{
    m_core.reset();
    m_sends.reset();
    m_state.reset();
    for (auto& s : m_socks)
        s.reset();
    m_platform.reset();
}

// The listening flag is set by hand, so fake(2).listens stays empty and any port found there later
// comes from the program listening again. The request is handled within raise(): when no send is
// held up, the three handshake messages are already in fake(2).sent on return. Tests interested in
// later traffic clear it first.
void TestCallCore::serve()
{
    m_view.serverTicked = true;
    fake(2).listening = true;
    fake(2).raise(wirelet::EVENTID_ConnectionRequest);
}

// The fake only records the dial, so the test plays the network: it marks Sock1 as connected and
// then raises the event. The flag has to come first, because the handshake is sent from inside the
// event and a socket that is not connected cannot take data.
void TestCallCore::dialAndConnect()
{
    m_view.hostName = "peer";
    m_core->ActionButton_Click();
    fake(1).connected = true;
    fake(1).raise(wirelet::EVENTID_Connected);
}

// ---- dispatcher ----

void TestCallCore::dispatcherReplies_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("replies");

    QTest::newRow("Delay with a tick count") << 2 << "Delay987" << QStringList{"TimeReturn987"};
    QTest::newRow("Delay with letters is still Delay") << 2 << "Delayabc" << QStringList{"TimeReturnabc"};
    QTest::newRow("a peer's heartbeat is answered like any probe")
        << 2 << "DelayHeartbeat" << QStringList{"TimeReturnHeartbeat"};
    QTest::newRow("Chat on the server") << 2 << "Chat" << QStringList{"ChatOK"};
    QTest::newRow("Talk on the server") << 2 << "Talk" << QStringList{"TalkOK"};
    QTest::newRow("Scribble on the server") << 2 << "Scribble" << QStringList{"ScribbleOK"};
    QTest::newRow("Message, answering machine closed") << 2 << "Message" << QStringList{"MessageNotOK"};
    // The answer is MSGUnknown followed by the start of the body, as many characters as the body
    // has beyond ten. With 15 characters that is 15 - 10 = 5, giving "Hello"; with exactly 10
    // nothing follows the word; with 9 there is no answer at all. "ChatOKplease" has 12, hence
    // "Ch".
    QTest::newRow("unknown body of 15 characters")
        << 2 << "HelloThereWorld" << QStringList{"MSGUnknownHello"};
    QTest::newRow("unknown body of 10 characters") << 2 << "0123456789" << QStringList{"MSGUnknown"};
    QTest::newRow("unknown body of 9 characters") << 2 << "012345678" << QStringList{};
    QTest::newRow("exact word with an argument is unknown")
        << 2 << "ChatOKplease" << QStringList{"MSGUnknownCh"};
    QTest::newRow("MSGUnknown never bounces") << 2 << "MSGUnknownHelloWorld" << QStringList{};
    QTest::newRow("ECHO is only logged") << 2 << "ECHO: hi, 10:00:00" << QStringList{};
    QTest::newRow("TimeReturn without a delay window") << 2 << "TimeReturn12" << QStringList{};
    QTest::newRow("ChatClose with no chat window") << 2 << "ChatClose" << QStringList{};
    QTest::newRow("ChatOK on the server dials nothing") << 2 << "ChatOK" << QStringList{};
}

// Sends one body through ProcessCommand as the answerer and reads the replies from Sock2. The
// service sockets are checked as well, since the answering side must never dial: it waits for the
// caller to connect to its listening ports.
void TestCallCore::dispatcherReplies()
{
    QFETCH(int, role);
    QFETCH(QString, body);
    QFETCH(QStringList, replies);
    state().MyRole = role;
    fake(2).connected = true;
    m_core->ProcessCommand(body);
    QCOMPARE(bodiesOf(fake(2).sent), replies);
    for (int n : {3, 4, 5, 6})
        QVERIFY(fake(n).connects.isEmpty());
}

void TestCallCore::dispatcherDials_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("dialingBefore");
    QTest::addColumn<int>("socket");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("Chat dials the peer's address") << "Chat" << false << 3 << "10.1.2.3" << 5999;
    QTest::newRow("ChatOK dials the host name") << "ChatOK" << false << 3 << "peerhost" << 5999;
    // Socket 0 matches none of the four sockets checked in the test, so this row demands that each
    // of them stays undialled. The same goes for the TalkOK row with a dial already under way.
    QTest::newRow("ChatOK while dialling dials nothing") << "ChatOK" << true << 0 << "" << 0;
    QTest::newRow("Talk dials the host name") << "Talk" << false << 5 << "peerhost" << 6002;
    QTest::newRow("TalkOK dials the host name") << "TalkOK" << false << 5 << "peerhost" << 6002;
    QTest::newRow("TalkOK while dialling dials nothing") << "TalkOK" << true << 0 << "" << 0;
    QTest::newRow("Scribble dials the host name") << "Scribble" << false << 6 << "peerhost" << 6003;
    QTest::newRow("ScribbleOK dials the host name") << "ScribbleOK" << false << 6 << "peerhost" << 6003;
    QTest::newRow("MessageOK dials the message port") << "MessageOK" << false << 4 << "peerhost" << 6000;
}

// Runs as the caller, with a host name and an address that differ, so the recorded dial shows
// which of the two was used: "Chat" takes the address and the other words the name. The three
// dialling flags are set together, and only the ChatOK and TalkOK rows start with them on.
void TestCallCore::dispatcherDials()
{
    QFETCH(QString, body);
    QFETCH(bool, dialingBefore);
    QFETCH(int, socket);
    QFETCH(QString, host);
    QFETCH(int, port);
    state().MyRole = 1;
    fake(1).connected = true;
    state().ChatDialing = state().TalkDialing = state().ScribbleDialing = dialingBefore;
    m_view.hostName = "peerhost";
    m_view.ipAddress = "10.1.2.3";
    m_core->ProcessCommand(body);
    QVERIFY(fake(1).sent.isEmpty()); // the client answers a request by dialling, never by a reply
    // Comparing the whole list rather than its last entry also catches a second dial to the same
    // target, and the other branch catches a dial on the wrong socket.
    for (int n : {3, 4, 5, 6}) {
        if (n == socket)
            QCOMPARE(fake(n).connects, (QList<QPair<QString, int>>{{host, port}}));
        else
            QVERIFY(fake(n).connects.isEmpty());
    }
    if (body == "Chat")
        QVERIFY(state().ChatDialing);
}

void TestCallCore::everyBodyIsLoggedAndOrderMatters()
{
    // Each word of the table is matched by a body that only the words before it could steal.
    const CommandDispatcher::Entry* table = CommandDispatcher::table();
    QCOMPARE(table[0].word, u"Delay");
    QCOMPARE(table[CommandDispatcher::WordCount - 1].word, u"MSGUnknown");
    // A set drops duplicates, so a word entered twice in the table would leave the size short of
    // the number of rows.
    QSet<QString> words;
    for (int i = 0; i < CommandDispatcher::WordCount; ++i)
        words.insert(table[i].word.toString());
    QCOMPARE(words.size(), 32); // the 27 words of the protocol, our "Charset", "Secure", "Voice", "SecureOn"
                                // and the answer "MSGUnknownSecure"

    state().MyRole = 2;
    fake(2).connected = true;
    // Covers a word with an argument, one that is only logged, one answered on the wire, one that
    // changes state and one that is unknown. Each has to appear in the log in full, argument
    // included.
    const QStringList bodies{"MessageByteRec10", "ECHO: x", "DelayZ", "StopTalk", "Unknown body here"};
    for (const QString& b : bodies)
        m_core->ProcessCommand(b);
    const QStringList& log = m_platform->messages.lines();
    for (const QString& b : bodies)
        QVERIFY2(log.contains(b), qPrintable(b));
    QVERIFY(state().RemoteStopped);
}

void TestCallCore::peerIdentity_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::newRow("name and address") << "MyInfoAlice$$alice@example.org"
                                      << "Alice"
                                      << "alice@example.org";
    // Only the first $$ separates the two parts: "A$$B$$c" gives the name "A" and leaves "B$$c"
    // whole as the address. A name containing $$ therefore cannot be carried intact.
    QTest::newRow("name holding $$ splits at the first") << "MyInfoA$$B$$c"
                                                         << "A"
                                                         << "B$$c";
    QTest::newRow("no separator") << "MyInfoAlice"
                                  << "Alice"
                                  << "";
    QTest::newRow("empty name") << "MyInfo$$a@b"
                                << ""
                                << "a@b";
}

// Besides filling in the peer's name and address, this message is what completes a call: the phase
// goes to 3, the action button turns into hang up and the status reads connected. No socket or
// role is set up, so the message alone brings this about.
void TestCallCore::peerIdentity()
{
    QFETCH(QString, body);
    QFETCH(QString, name);
    QFETCH(QString, email);
    m_core->ProcessCommand(body);
    QCOMPARE(m_view.remoteName, name);
    QCOMPARE(m_view.remoteEmail, email);
    QVERIFY(m_view.hangUp);
    QCOMPARE(state().ConnectPhase, 3);
    QCOMPARE(state().statusText(), QStringLiteral("Connected to Remote Host"));
}

// Both sides end on the lower of the two levels, so own 2 against a peer's 1 gives 1, and own 1
// against 2 also gives 1. An argument that is no number, or a level that does not exist such as 0,
// leaves the own level standing. The codec is set up in those rows too.
void TestCallCore::qualityNegotiation_data()
{
    QTest::addColumn<int>("own");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<int>("format");

    QTest::newRow("high side meets normal peer") << 2 << "SoundQuality1" << 1 << "Normal Quality Sound" << 49;
    QTest::newRow("normal side meets high peer") << 1 << "SoundQuality2" << 1 << "Normal Quality Sound" << 49;
    QTest::newRow("both high") << 2 << "SoundQuality2" << 2 << "High Quality Sound" << 256;
    QTest::newRow("not a number keeps the level")
        << 2 << "SoundQualityhigh" << 2 << "High Quality Sound" << 256;
    QTest::newRow("a level that does not exist is refused")
        << 2 << "SoundQuality0" << 2 << "High Quality Sound" << 256;
}

void TestCallCore::qualityNegotiation()
{
    QFETCH(int, own);
    QFETCH(QString, body);
    QFETCH(int, level);
    QFETCH(QString, logLine);
    QFETCH(int, format);
    state().QualityLevel = own;
    int codec = 0;
    // Replaces the codec set-up with a recorder. Since codec starts at 0 and no row expects 0, a
    // call that never comes fails the test as well. A failing comparison in here returns only from
    // the lambda, but Qt Test still records the failure.
    m_core->InitVoiceCodec = [&codec](int f, double seconds) {
        codec = f;
        QCOMPARE(seconds, 0.2);
    };
    m_core->ProcessCommand(body);
    QCOMPARE(state().QualityLevel, level);
    QCOMPARE(m_platform->messages.lines().last(), logLine);
    QCOMPARE(codec, format);
    QCOMPARE(m_view.normalTick, level == 1);
    QCOMPARE(m_view.highTick, level == 2);
}

// Follows the greeting exchange from both ends. The answerer reports the size of MyMsg.wav in its
// data folder, or a bare "MessageSize" when the file is absent. The caller stores that size and
// asks for the greeting. Each side drops the words meant for the other.
void TestCallCore::greetingSizeAndFile()
{
    state().MyRole = 2;
    fake(2).connected = true;
    m_core->ProcessCommand("SendMessage"); // no greeting file yet
    QFile greeting(QDir(m_platform->folder()).filePath("MyMsg.wav"));
    QVERIFY(greeting.open(QIODevice::WriteOnly));
    greeting.write(QByteArray(1234, 'g'));
    greeting.close();
    m_core->ProcessCommand("SendMessage");
    QCOMPARE(bodiesOf(fake(2).sent), (QStringList{"MessageSize", "MessageSize 1234"}));

    // A caller's word reaching the answerer is dropped: no greeting file, no reply.
    fake(2).sent.clear();
    // A value the message could not produce, so finding 5 afterwards proves that the answerer left
    // BytesOut alone instead of setting it to 1234 or 0.
    state().BytesOut = 5;
    m_core->ProcessCommand("MessageSize 1234");
    QCOMPARE(state().BytesOut, 5);
    QVERIFY(fake(2).sent.isEmpty());

    // The caller's side: the size sets BytesOut and asks for the greeting; a size that is
    // missing or negative is 0. The answerer's words are dropped there.
    state().MyRole = 1;
    fake(1).connected = true;
    m_core->ProcessCommand("SendMessage");
    QVERIFY(fake(1).sent.isEmpty());
    m_core->ProcessCommand("MessageSize 1234");
    QCOMPARE(state().BytesOut, 1234);
    QCOMPARE(bodiesOf(fake(1).sent), QStringList{"MessageStart"});
    m_core->ProcessCommand("MessageSize");
    QCOMPARE(state().BytesOut, 0);
    // BytesOut is already 0 from the bare "MessageSize" before, so it is moved to 7 first.
    // Otherwise the check for 0 would pass even if "-20" were ignored.
    state().BytesOut = 7;
    m_core->ProcessCommand("MessageSize -20");
    QCOMPARE(state().BytesOut, 0);
}

// The acknowledgements add up in BytesIn, and the closing message goes out when the sum reaches
// BytesOut. With 100 to be confirmed, 60 sends nothing and 60 + 40 = 100 sends FinishLeaveMessage
// once. The second body also shows how lenient the number is read: a leading space and trailing
// letters still give 40.
void TestCallCore::acknowledgedBytesFinishOnce()
{
    state().MyRole = 1;
    fake(1).connected = true;
    state().BytesOut = 100;
    state().BytesIn = 0;
    state().CaptureActive = false;
    m_core->ProcessCommand("MessageByteRec60");
    QVERIFY(fake(1).sent.isEmpty());
    m_core->ProcessCommand("MessageByteRec 40xyz");
    QCOMPARE(state().BytesIn, 100);
    QCOMPARE(bodiesOf(fake(1).sent), QStringList{"FinishLeaveMessage"});
}

void TestCallCore::messageNotOKShowsBox()
{
    state().MyRole = 1;
    m_core->ProcessCommand("MessageNotOK");
    QCOMPARE(m_platform->dialogs.shown.size(), 1);
    QCOMPARE(m_platform->dialogs.shown[0].text, QStringLiteral("Remote Answering is not Switched On"));
    QCOMPARE(m_platform->dialogs.shown[0].title, QStringLiteral("Warning"));
    QCOMPARE(m_platform->dialogs.shown[0].icon, Dialogs::Icon::Warning);
}

// ---- control channel ----

void TestCallCore::nestedArrivalsKeepOrder()
{
    // The first read ends inside a message; the rest arrives while the first reply is being sent,
    // so the dispatch of the rest runs nested inside the first one's send.
    state().MyRole = 2;
    fake(2).connected = true;
    const QString third = framed("Delay3");
    fake(2).incoming.append(framed("Delay1") + framed("Delay2") + third.left(20));
    // The timer fires when something next runs the event loop, be it a wait inside the program or
    // the QTRY_COMPARE below, which is why the result is awaited. The first 20 characters of the
    // third message are already in, so the framer has to keep that piece until the rest comes. The
    // log check then shows that each message was dispatched exactly once.
    QTimer::singleShot(0, this, [this, third] { fake(2).deliver(third.mid(20) + framed("Delay4")); });
    fake(2).raise(wirelet::EVENTID_OnReceive);
    QTRY_COMPARE(bodiesOf(fake(2).sent).size(), 4);
    QCOMPARE(bodiesOf(fake(2).sent),
             (QStringList{"TimeReturn1", "TimeReturn2", "TimeReturn3", "TimeReturn4"}));
    const QStringList log = m_platform->messages.lines();
    QCOMPARE(log, (QStringList{"Delay1", "Delay2", "Delay3", "Delay4"}));
}

void TestCallCore::nestedSendsStayContiguous()
{
    // The socket takes 100 bytes per attempt; a second command sent from a handler that runs
    // inside the first one's send must follow it whole, not cut into it.
    state().MyRole = 2;
    fake(2).connected = true;
    fake(2).sendPolicy = [](int) { return 100; };
    // This can fire only if SendCommand itself lets events run between its attempts. The
    // comparison follows without any waiting, so the nested "Talk" must also have left in full by
    // the time the outer call returns.
    QTimer::singleShot(0, this, [this] { m_core->SendCommand("Talk"); });
    m_core->SendCommand("Chat");
    QCOMPARE(fake(2).sent, (framed("Chat") + framed("Talk")).toLatin1());
}

// Three messages in one arrival give three replies but a single Send call, with the frames joined
// in the order in which the messages came.
void TestCallCore::repliesToOneArrivalGoOutTogether()
{
    state().MyRole = 2;
    fake(2).connected = true;
    fake(2).deliver(framed("Delay1") + framed("Delay2") + framed("Delay3"));
    QCOMPARE(fake(2).sendCalls, 1);
    QCOMPARE(fake(2).sent,
             (framed("TimeReturn1") + framed("TimeReturn2") + framed("TimeReturn3")).toLatin1());
}

void TestCallCore::gatheredRepliesLeaveWhenTheLoopRuns()
{
    // A dispatch that runs the event loop (a box, a wait) must not hold back the replies to the
    // messages before it.
    struct Waiting : ServiceWindow {
        FakeControl* control = nullptr;
        bool replySeen = false;
        void open() override {}
        void close() override {}
        bool isOpen() const override { return true; }
        void notify(Notice notice, const QString&) override
        {
            // Stands for a dispatch that waits. While it runs events, the reply to "Delay1" has to
            // leave; if the replies were held until the whole arrival was dispatched, the wait
            // would run out after two seconds and replySeen would stay false.
            if (notice == Notice::TimeReturn)
                replySeen = QTest::qWaitFor([this] { return !control->sent.isEmpty(); }, 2000);
        }
    } delay;
    delay.control = &fake(2);
    m_core->windows().attach(ServiceWindows::Window::Delay, &delay);
    state().MyRole = 2;
    fake(2).connected = true;
    fake(2).deliver(framed("Delay1") + framed("TimeReturn5") + framed("Delay2"));
    // Detached before the checks, because a failing QVERIFY returns at once and would leave the
    // core with a pointer to a window that lived on this stack frame.
    m_core->windows().attach(ServiceWindows::Window::Delay, nullptr);
    QVERIFY(delay.replySeen);
    QCOMPARE(bodiesOf(fake(2).sent), (QStringList{"TimeReturn1", "TimeReturn2"}));
}

// The first 5 MiB text waits behind the stuck "Chat" without trouble, and the second takes the
// backlog to about 10 MiB, which is past the bound. The flag is cleared before the nested sends,
// so this happens once however many attempts follow.
void TestCallCore::queueBehindAStuckSendIsBounded()
{
    // While a send is stuck, replies queue behind it; past the bound the call is reset instead
    // of the queue growing without end.
    state().MyRole = 2;
    fake(2).connected = true;
    fake(2).sendPolicy = [](int) { return -1; };
    const QString big(5 * 1024 * 1024, QLatin1Char('d'));
    fake(2).duringSend = [this, big, once = true]() mutable {
        if (!once)
            return;
        once = false;
        m_sends->SendText(sock(2), big);
        QVERIFY(m_platform->dialogs.shown.isEmpty()); // one large reply still fits
        m_sends->SendText(sock(2), big);
    };
    m_core->SendCommand("Chat");
    QVERIFY(!m_platform->dialogs.shown.isEmpty());
    QCOMPARE(m_platform->dialogs.shown.first().text,
             QStringLiteral("Cannot communicate with remote host; system is being reset"));
    QVERIFY(m_platform->messages.lines().contains(
        QStringLiteral("Too much waiting to be sent on Sock2; the call is reset")));
    // A refused send gives up only after 50000 attempts. Staying below that number shows that the
    // bound on the queue ended the call, not the attempts running out.
    QVERIFY(fake(2).sendCalls < 50000);
}

// A connected socket that refuses data is tried 50000 times with the waiting status shown and the
// window repainted once; then comes the box and the call is reset. A socket that is not connected
// gets a single attempt, since waiting could not make room there.
void TestCallCore::refusedSendShowsStatusThenResets()
{
    state().MyRole = 2;
    fake(2).connected = true;
    fake(2).sendPolicy = [](int) { return -1; };
    QStringList statuses;
    connect(&state(), &ProgramState::statusTextChanged, this,
            [&statuses](const QString& t) { statuses.append(t); });
    m_core->SendCommand("Chat");
    QCOMPARE(fake(2).sendCalls, 50000);
    QCOMPARE(statuses.first(), QStringLiteral("Blocking Operation in Progress, Please Wait..."));
    QCOMPARE(m_view.statusRepaints, 1);
    QCOMPARE(m_platform->dialogs.texts(),
             QStringList{"Cannot communicate with remote host; system is being reset"});
    QCOMPARE(statuses.last(), QStringLiteral("Disconnected from Remote Host"));
    QVERIFY(fake(2).closes > 0);
    // The slot writes to a local list, while the state object lives on until cleanup(). Without
    // this a later status change could write to a list that is gone.
    disconnect(&state(), nullptr, this, nullptr);

    // A socket that is not connected cannot take data: the reset comes without the long wait.
    fake(2).sendCalls = 0;
    fake(2).connected = false;
    m_platform->dialogs.shown.clear();
    m_core->SendCommand("Chat");
    QCOMPARE(fake(2).sendCalls, 1);
    QCOMPARE(m_platform->dialogs.shown.size(), 1);
}

void TestCallCore::partialSendsComplete()
{
    // Two sends are accepted and the third is refused, over and over, with at most 333 bytes taken
    // each time. If the whole remainder is offered every time, 9000 bytes need 27 sends of 333
    // (8991 bytes) and one of 9, with refusals in between. The counter lives in the lambda, so it
    // runs on into the text sent afterwards.
    fake(3).sendPolicy = [calls = 0](int length) mutable {
        return ++calls % 3 == 0 ? -1 : std::min(length, 333);
    };
    QByteArray bytes(10000, '\0');
    // The pattern repeats every 256 bytes and 333 is no multiple of that, so a piece sent twice or
    // left out shifts the data and shows in the comparison. A buffer of equal bytes would only
    // reveal a wrong length.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    // The count given is smaller than the buffer, so the last 1000 bytes must stay behind.
    m_sends->SendBuffer(sock(3), bytes, 9000);
    QCOMPARE(fake(3).sent, bytes.left(9000));
    fake(3).sent.clear();
    m_sends->SendText(sock(3), QString(5000, QLatin1Char('x')));
    QCOMPARE(fake(3).sent, QByteArray(5000, 'x'));
    QVERIFY(m_platform->dialogs.shown.isEmpty());
    // A length of 0 is accepted quietly: nothing is added to the 5000 bytes already recorded.
    m_sends->SendBuffer(sock(3), bytes, 0);
    QCOMPARE(fake(3).sent.size(), 5000);
}

// A connection settled plain lets go of its security once the bytes it holds are out: what it
// took first reaches the wire first, and sends then go straight to the socket. One that went
// encrypted keeps it.
void TestCallCore::settledPlainSecurityGoesAfterItsBytes()
{
    WireletControl& control = sock(3);
    control.security().receiveAfterMarker("SecureOn$$XX$$$$ZZ$$");
    fake(3).sendPolicy = [](int) { return -1; };
    QCOMPARE(control.Send(QByteArray("first"), 5), 5); // taken whole, waiting for room
    control.releaseSecurity();
    QVERIFY(control.isSecured());
    QCOMPARE(control.Send(QByteArray("second"), 6), 6); // one more is taken to follow it
    QCOMPARE(control.Send(QByteArray("third"), 5), -1); // behind those, refused as by a full socket
    fake(3).sendPolicy = {};
    // The emptied policy lets the socket take everything, and this event tells the wrapper that
    // there is room. The held bytes go out in order, and only then is the security let go.
    fake(3).raise(wirelet::EVENTID_OnSend);
    QVERIFY(!control.isSecured());
    const int calls = fake(3).sendCalls;
    // The earlier "third" was refused and so not kept, which makes it the caller's job to send it
    // again. It therefore appears once on the wire, and the single extra Send call shows that it
    // went straight to the socket.
    QCOMPARE(control.Send(QByteArray("third"), 5), 5);
    QCOMPARE(fake(3).sent, QByteArray("firstsecondthird"));
    QCOMPARE(fake(3).sendCalls, calls + 1);

    sock(4).security().sendEncrypted(ChannelSecurity::Key{});
    sock(4).releaseSecurity();
    QVERIFY(sock(4).isSecured());
}

void TestCallCore::endlessTextResetsTheCall()
{
    serve();
    fake(2).sent.clear();
    const QString junk(16000, QLatin1Char('j'));
    // The text never completes a message, so it piles up in the framer. The loop condition looks
    // at what was delivered before the current round, so the last possible round always carries
    // the total past the limit. With a limit of 40000, for example, rounds 0 to 2 would deliver
    // 48000. It stops early once the box appears.
    for (int i = 0; i * 16000 <= ControlFramer::DefaultLimit && m_platform->dialogs.shown.isEmpty(); ++i)
        fake(2).deliver(junk);
    QCOMPARE(m_platform->dialogs.texts(),
             QStringList{"Cannot communicate with remote host; system is being reset"});
    QVERIFY(!fake(2).connected);
    QVERIFY(fake(2).listening); // server mode goes on listening
}

// ---- call lifecycle ----

void TestCallCore::placeCallBlankBoxes()
{
    // Boxes holding only spaces count as empty: they are trimmed, a warning is shown and nothing
    // is dialled. The second half shows that the address alone is enough, and that it is dialled
    // without its surrounding spaces.
    m_view.hostName = "   ";
    m_view.ipAddress = "  ";
    m_core->ActionButton_Click();
    QCOMPARE(m_platform->dialogs.texts(), QStringList{"No system name or address specified"});
    QCOMPARE(m_view.hostName, QString());
    QVERIFY(fake(1).connects.isEmpty());

    m_view.ipAddress = " 10.0.0.7 ";
    m_core->ActionButton_Click();
    QCOMPARE(m_view.ipAddress, QStringLiteral("10.0.0.7"));
    QCOMPARE(fake(1).connects, (QList<QPair<QString, int>>{{"10.0.0.7", 6001}}));
}

// When the look-up yields "Error" in place of a name, the host box gets the address. This matters
// beyond the display, because later service channels dial whatever the host box holds.
void TestCallCore::peerWithoutNameGetsItsAddressDialled()
{
    fake(1).remoteName = QStringLiteral("Error"); // the look-up found no name
    dialAndConnect();
    QCOMPARE(m_view.hostName, QStringLiteral("127.0.0.2"));
    m_core->ProcessCommand(QStringLiteral("TalkOK"));
    QCOMPARE(fake(5).connects, (QList<QPair<QString, int>>{{"127.0.0.2", 6002}}));
}

void TestCallCore::dialTimesOutNotResponding()
{
    // The first value limits the wait for the connection and the second the wait for the peer's
    // identity once connected. ConnectPhase follows the same path: 1 while dialling, 2 when
    // connected, 3 when the peer has said who it is. Here no connection comes, so the first limit
    // applies.
    m_core->lifecycle().setTimeouts(50, 50);
    m_view.hostName = "nobody.here";
    m_core->ActionButton_Click();
    QCOMPARE(state().statusText(), QStringLiteral("Connecting to Remote Host"));
    QVERIFY(state().Connecting);
    QCOMPARE(state().ConnectPhase, 1);
    QVERIFY(!m_view.enabled[Control::ActionButton]);
    QVERIFY(!m_view.nSoundEnabled);
    QCOMPARE(m_view.sounds, QStringList{"ringout.wav"});
    QCOMPARE(fake(1).connects, (QList<QPair<QString, int>>{{"nobody.here", 6001}}));

    QTRY_COMPARE(state().statusText(), QStringLiteral("Remote Host not Responding"));
    QVERIFY(!state().Connecting);
    QVERIFY(m_view.enabled[Control::ActionButton]);
    QVERIFY(m_view.nSoundEnabled);
    QVERIFY(!m_view.hSoundEnabled); // never enabled, whatever happens
    QCOMPARE(m_view.sounds, (QStringList{"ringout.wav", "yeah.wav"}));
    QVERIFY(m_platform->dialogs.shown.isEmpty());
}

void TestCallCore::connectedThenBusyTimeout()
{
    // The connect limit is long and the identity limit short, so it can only be the missing MyInfo
    // that ends this call. That case is reported as a busy host rather than one that does not
    // respond.
    m_core->lifecycle().setTimeouts(5000, 50);
    dialAndConnect();
    QCOMPARE(state().MyRole, 1);
    QCOMPARE(state().ConnectPhase, 2);
    QVERIFY(state().Connecting);
    QCOMPARE(m_view.hostName, QStringLiteral("peer.example"));
    QCOMPARE(m_view.ipAddress, QStringLiteral("127.0.0.2"));
    QCOMPARE(fake(1).streamOptions, 1);
    QCOMPARE(fake(1).sendBuffer, 16000);
    QCOMPARE(fake(1).receiveBuffer, 16000);
    QCOMPARE(m_view.helpContext, 27);
    QVERIFY(!m_view.hangUp); // still "Connect" until the peer's identity arrives
    for (auto c : {Control::Chat, Control::AMachine, Control::Delay, Control::TalkBut, Control::Scribble_But})
        QVERIFY(m_view.enabled[c]);
    QCOMPARE(bodiesOf(fake(1).sent),
             (QStringList{"MyInfouser$$user@localhost", "SoundQuality1", "Charset UTF-8"}));

    QTRY_COMPARE(state().statusText(),
                 QStringLiteral("Remote Host is busy with another connection, try again later"));
    QVERIFY(!fake(1).connected);
    QVERIFY(!m_view.enabled[Control::Chat]);
}

void TestCallCore::connectedThenIdentified()
{
    // Saved before the dial because the handshake goes out as soon as the connection is up.
    // Without these settings the identity sent is the default "user$$user@localhost", as other
    // tests show.
    m_platform->settings.SaveSetting("Startup", "usernm", "Bob");
    m_platform->settings.SaveSetting("Startup", "email", "bob@example.org");
    m_core->lifecycle().setTimeouts(5000, 5000);
    dialAndConnect();
    QCOMPARE(bodiesOf(fake(1).sent).first(), QStringLiteral("MyInfoBob$$bob@example.org"));
    fake(1).deliver(framed("MyInfoAlice$$alice@example.org") + framed("SoundQuality1"));
    QCOMPARE(state().ConnectPhase, 3);
    QVERIFY(!state().Connecting);
    // The timer must have stopped once the peer is known. Were it still running, the identity
    // limit would later end a call that is in order.
    QVERIFY(!m_core->lifecycle().Timer1().isActive());
    QVERIFY(m_view.hangUp);
    QCOMPARE(m_view.remoteName, QStringLiteral("Alice"));
    QCOMPARE(state().statusText(), QStringLiteral("Connected to Remote Host"));

    // Hanging up: the client closes only its control sockets and leaves the status as it is.
    m_core->ActionButton_Click();
    QCOMPARE(state().statusText(), QStringLiteral("Disconnected from Remote Host"));
    QVERIFY(!fake(1).connected);
    QVERIFY(fake(3).connected); // its service sockets close when the server reacts
    QVERIFY(!m_view.hangUp);
}

void TestCallCore::identityDuringOwnSendsKeepsPhase()
{
    // The peer's identity is dispatched inside the wait of this side's own first send.
    m_core->lifecycle().setTimeouts(50, 50);
    m_view.hostName = "peer";
    m_core->ActionButton_Click();
    fake(1).connected = true;
    // Only the first attempt is refused, which makes the program wait and run events while its own
    // handshake is unfinished. Zero then means that everything is taken, so the remaining sends
    // pass at once.
    fake(1).sendPolicy = [calls = 0](int) mutable { return ++calls == 1 ? -1 : 0; };
    fake(1).duringSend = [this] {
        // duringSend runs on every attempt, so the identity is delivered more than once. Some of
        // these deliveries may still be pending when the connect event returns, which is why the
        // test drains events before the final status check.
        QTimer::singleShot(0, this, [this] { fake(1).deliver(framed("MyInfoAlice$$a@b")); });
    };
    fake(1).raise(wirelet::EVENTID_Connected);
    QCOMPARE(state().ConnectPhase, 3);
    QVERIFY(state().Connecting); // set again after the dispatcher cleared it, as it always was
    QVERIFY(!m_core->lifecycle().Timer1().isActive());
    drainEvents();
    QCOMPARE(state().statusText(), QStringLiteral("Connected to Remote Host"));
}

void TestCallCore::timeoutInItemHelpModeLeavesAttempt()
{
    m_core->lifecycle().setTimeouts(30, 30);
    m_view.hostName = "peer";
    m_core->ActionButton_Click();
    // Set only after the dial, because in this mode a click asks for help on the item instead of
    // acting. The timeout then ends as a help request for the action button, and the attempt stays
    // as it was.
    state().WhatsThisMode = true;
    QTRY_COMPARE(m_view.itemHelp.size(), 1);
    QCOMPARE(m_view.itemHelp[0], Control::ActionButton);
    QVERIFY(state().Connecting);
    QCOMPARE(state().statusText(), QStringLiteral("Connecting to Remote Host"));
}

void TestCallCore::controlBuffersOnlyGrow_data()
{
    QTest::addColumn<int>("kernelSend");
    QTest::addColumn<int>("kernelReceive");
    QTest::addColumn<int>("send");
    QTest::addColumn<int>("receive");
    QTest::newRow("smaller than the channel's size: enlarged") << 8192 << 8000 << 16000 << 16000;
    QTest::newRow("larger: left to the kernel, which keeps tuning it") << 65536 << 65536 << 65536 << 65536;
    // Sits on the boundary: 16000 already suffices and is left alone, while 15999 is one short and
    // is raised to 16000. Each direction is judged separately.
    QTest::newRow("one of each") << 16000 << 15999 << 16000 << 16000;
}

void TestCallCore::controlBuffersOnlyGrow()
{
    QFETCH(int, kernelSend);
    QFETCH(int, kernelReceive);
    fake(2).sendBuffer = kernelSend;
    fake(2).receiveBuffer = kernelReceive;
    serve();
    QTEST(fake(2).sendBuffer, "send");
    QTEST(fake(2).receiveBuffer, "receive");
}

// Shows the answering side ready in one step: the call is accepted, the handshake offers its own
// quality level (2 here, hence "SoundQuality2") and the four service ports are opened. The
// answering machine button stays off, since leaving a message is for the caller.
void TestCallCore::answerCall()
{
    state().QualityLevel = 2;
    serve();
    QCOMPARE(fake(2).accepts, 1);
    QCOMPARE(state().MyRole, 2);
    QCOMPARE(state().statusText(), QStringLiteral("Connected to Remote Host"));
    QVERIFY(m_view.hangUp);
    QCOMPARE(m_view.helpContext, 27);
    QCOMPARE(m_view.hostName, QStringLiteral("peer.example"));
    QCOMPARE(fake(2).sendBuffer, 16000);
    QCOMPARE(fake(2).streamOptions, 1);
    for (auto c : {Control::Chat, Control::Delay, Control::TalkBut, Control::Scribble_But})
        QVERIFY(m_view.enabled[c]);
    QVERIFY(!m_view.enabled[Control::AMachine]);
    QVERIFY(!m_view.nSoundEnabled);
    QCOMPARE(bodiesOf(fake(2).sent),
             (QStringList{"MyInfouser$$user@localhost", "SoundQuality2", "Charset UTF-8"}));
    QCOMPARE(fake(3).listens, QList<int>{5999});
    QCOMPARE(fake(4).listens, QList<int>{6000});
    QCOMPARE(fake(5).listens, QList<int>{6002});
    QCOMPARE(fake(6).listens, QList<int>{6003});
    QCOMPARE(m_view.sounds, QStringList{"ringout.wav"});
}

void TestCallCore::secondCallerIgnored()
{
    serve();
    fake(2).sent.clear();
    fake(2).raise(wirelet::EVENTID_ConnectionRequest);
    QCOMPARE(fake(2).accepts, 1);
    QVERIFY(fake(2).sent.isEmpty());

    // Nor does a side that is itself calling out answer.
    cleanup();
    // A new fixture with no call on Sock2, so the refusal that follows can come only from Sock1
    // being in use. Qt Test's own cleanup() at the end then releases this second set.
    init();
    m_view.serverTicked = true;
    fake(1).connected = true;
    fake(2).raise(wirelet::EVENTID_ConnectionRequest);
    QCOMPARE(fake(2).accepts, 0);
}

// The server box is ticked on the calling side on purpose: even so, a close by the other end must
// not make it listen. All six sockets end up closed, unlike in a hang-up by the caller, which
// leaves its service sockets alone at first.
void TestCallCore::serverHangsUpOnClient()
{
    m_view.serverTicked = true;
    dialAndConnect();
    fake(1).raise(wirelet::EVENTID_Closed);
    for (int n = 1; n <= 6; ++n)
        QVERIFY2(!fake(n).connected && !fake(n).listening, qPrintable(QString::number(n)));
    QVERIFY(fake(2).listens.isEmpty()); // the tick stays, but this side does not listen again
    QVERIFY(state().ControlDown);
    QCOMPARE(state().statusText(), QStringLiteral("Disconnected from Remote Host"));
    QCOMPARE(m_view.helpContext, 26);
    QVERIFY(!m_view.enabled[Control::AMachine]);
    QVERIFY(m_view.nSoundEnabled);
    QVERIFY(!m_view.hSoundEnabled);
    QCOMPARE(m_view.sounds.last(), QStringLiteral("yeah.wav"));
}

void TestCallCore::clientHangsUpOnServer()
{
    serve();
    fake(2).raise(wirelet::EVENTID_Closed);
    QCOMPARE(state().statusText(), QStringLiteral("Listening"));
    // One entry is enough to prove a new listen, since serve() sets the flag without going through
    // the list.
    QCOMPARE(fake(2).listens, QList<int>{6001});
    for (int n = 3; n <= 6; ++n)
        QVERIFY(!fake(n).connected);
    QVERIFY(state().ControlDown);
    QVERIFY(!m_view.hangUp);
    QVERIFY(!m_view.enabled[Control::Chat]);
    QCOMPARE(state().MyRole, 2); // kept after the call
}

void TestCallCore::resetClosesByRole_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QList<int>>("closed");
    QTest::newRow("client closes its control sockets") << 1 << QList<int>{1, 2};
    QTest::newRow("server closes the control and service sockets") << 2 << QList<int>{2, 3, 4, 5, 6};
    QTest::newRow("a side never in a call closes like a server") << 0 << QList<int>{2, 3, 4, 5, 6};
}

// The server box is ticked for each role, so listening again on 6001 is expected whichever side
// resets. Comparing "was closed" with "should be closed" for all six sockets also fails when a
// socket is closed that should have been left open.
void TestCallCore::resetClosesByRole()
{
    QFETCH(int, role);
    QFETCH(QList<int>, closed);
    state().MyRole = role;
    m_view.serverTicked = true;
    m_core->ResetConnection(false);
    for (int n = 1; n <= 6; ++n)
        QCOMPARE(fake(n).closes > 0, closed.contains(n));
    QCOMPARE(fake(2).listens, QList<int>{6001});
    QCOMPARE(state().statusText(), QStringLiteral("Disconnected from Remote Host"));
    QCOMPARE(state().MyRole, role);
}

// ---- service channels ----

void TestCallCore::serviceButtons()
{
    serve();
    fake(2).sent.clear();
    m_core->Chat_Click();
    m_core->TalkBut_Click();
    m_core->Scribble_But_Click();
    QCOMPARE(bodiesOf(fake(2).sent), (QStringList{"Chat", "Talk", "Scribble"}));
    for (auto c : {Control::Chat, Control::TalkBut, Control::Scribble_But})
        QVERIFY(!m_view.enabled[c]);
    m_core->AMachine_Click();
    QCOMPARE(m_platform->dialogs.texts(), QStringList{"Option not applicable to Server mode"});
    QCOMPARE(bodiesOf(fake(2).sent).size(), 3);

    state().WhatsThisMode = true;
    m_core->Delay_Click();
    QCOMPARE(m_view.itemHelp, QList<Control>{Control::Delay});
}

void TestCallCore::serviceSocketsOnServer()
{
    serve();
    state().ChatDialing = state().TalkDialing = state().ScribbleDialing = true;
    for (int n = 3; n <= 6; ++n) {
        // init() leaves the service sockets connected, so each is marked idle before a caller
        // arrives on it, as a listening socket would be.
        fake(n).connected = false;
        fake(n).raise(wirelet::EVENTID_ConnectionRequest);
        QCOMPARE(fake(n).accepts, 1);
    }
    QVERIFY(!state().ChatDialing && !state().TalkDialing && !state().ScribbleDialing);
    QCOMPARE(fake(4).streamOptions, 1);
    QCOMPARE(fake(5).sendBuffer, 64000);
    QCOMPARE(fake(6).receiveBuffer, 64000);
    QCOMPARE(fake(6).streamOptions, 1);
    // The peer closes each one: the server listens again at once.
    m_view.enabled[Control::Chat] = m_view.enabled[Control::TalkBut] = false;
    // Each port then appears twice in its list: once from answering the call and once from
    // listening again after this close. The two buttons were switched off just before, so finding
    // them on shows that the close did it.
    for (int n = 3; n <= 6; ++n)
        fake(n).raise(wirelet::EVENTID_Closed);
    QCOMPARE(fake(3).listens, (QList<int>{5999, 5999}));
    QCOMPARE(fake(4).listens, (QList<int>{6000, 6000}));
    QCOMPARE(fake(5).listens, (QList<int>{6002, 6002}));
    QCOMPARE(fake(6).listens, (QList<int>{6003, 6003}));
    QVERIFY(m_view.enabled[Control::Chat] && m_view.enabled[Control::TalkBut]);
}

void TestCallCore::serviceSocketsOnClient()
{
    dialAndConnect();
    state().TalkDialing = true;
    fake(5).raise(wirelet::EVENTID_Connected);
    QVERIFY(!state().TalkDialing);
    QCOMPARE(fake(5).sendBuffer, 64000);
    fake(4).raise(wirelet::EVENTID_Connected);
    QCOMPARE(fake(4).streamOptions, 1);
    m_view.enabled[Control::TalkBut] = false;
    fake(5).raise(wirelet::EVENTID_Closed);
    QVERIFY(m_view.enabled[Control::TalkBut]);
    QCOMPARE(fake(5).closes, 1);
    QVERIFY(fake(5).listens.isEmpty()); // only the server listens
    // A chat that closes after the control connection went down also closes its window.
    state().ControlDown = true;
    fake(3).raise(wirelet::EVENTID_Closed);
    QVERIFY(m_platform->messages.lines().contains("(Chat window not available: close)"));
}

// Turns the outcome into text lines, so that two runs can be compared whole and a mismatch shows
// as a readable line. The message log and the bytes sent are left out: runs may differ there and
// still count as equal.
QStringList TestCallCore::snapshot()
{
    QStringList out;
    for (int n = 1; n <= 6; ++n) {
        const FakeControl& f = fake(n);
        QStringList listens;
        for (int port : f.listens)
            listens << QString::number(port);
        out << QStringLiteral("Sock%1 connected=%2 listening=%3 closes=%4 listens=%5")
                   .arg(n)
                   .arg(f.connected)
                   .arg(f.listening)
                   .arg(f.closes)
                   .arg(listens.join(','));
    }
    out << QStringLiteral("ControlDown=%1 status=%2 hangUp=%3")
               .arg(state().ControlDown)
               .arg(state().statusText())
               .arg(m_view.hangUp);
    for (auto c : {Control::Chat, Control::TalkBut, Control::Scribble_But, Control::AMachine})
        out << QStringLiteral("enabled %1=%2").arg(int(c)).arg(m_view.enabled[c]);
    out << m_view.sounds;
    return out;
}

void TestCallCore::lostConnectionEndsAsClosedDoes_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("socket");
    QTest::addColumn<int>("code");
    for (int role : {1, 2}) {
        const QString side = role == 1 ? QStringLiteral("caller") : QStringLiteral("answerer");
        // The control channel has the same number as the role, Sock1 for the caller and Sock2 for
        // the answerer. Each role gives five reset rows and one for the time-out, which is tried
        // on the control channel only, so there are twelve in all.
        for (int n : {role, 3, 4, 5, 6}) {
            const auto row = [&](int code, const char* what) {
                QTest::addRow("%s, Sock%d %s", qPrintable(side), n, what) << role << n << code;
            };
            row(10054, "reset");
            if (n == role)
                row(10060, "timed out");
        }
    }
}

void TestCallCore::lostConnectionEndsAsClosedDoes()
{
    QFETCH(int, role);
    QFETCH(int, socket);
    QFETCH(int, code);
    // Builds a new fixture, sets up the call for this role, ends it in the given way and returns
    // the outcome. Starting afresh each time matters because the counts in the snapshot would
    // otherwise add up across runs. The buttons are switched off so that switching them on again
    // is visible.
    const auto run = [&](auto endIt) {
        cleanup();
        init();
        if (role == 1)
            dialAndConnect();
        else
            serve();
        m_view.enabled[Control::Chat] = m_view.enabled[Control::TalkBut] = false;
        endIt(fake(socket));
        return snapshot();
    };
    const QStringList closed = run([](FakeControl& f) { f.raise(wirelet::EVENTID_Closed); });
    const QStringList lost = run([&](FakeControl& f) { f.raiseError(code); });
    QCOMPARE(lost, closed);
    // Other errors, and any error on a socket that is not connected, end nothing.
    const QStringList untouched = run([](FakeControl&) {});
    // Guards the comparisons around it: if a close changed nothing in the snapshot, lost and
    // closed would match without proving anything.
    QVERIFY(closed != untouched);
    QCOMPARE(run([](FakeControl& f) { f.raiseError(10102); }), untouched); // buffer full
    QCOMPARE(run([&](FakeControl& f) {
                 f.connected = false;
                 f.raiseError(code);
                 // Put back so that the flag the test itself changed does not show up as a
                 // difference from the untouched run.
                 f.connected = true;
             }),
             untouched);
}

void TestCallCore::systemMessagesStayBounded()
{
    SystemMessages log;
    // Ten 1 MB bodies cost a few kilobytes each.
    for (int i = 0; i < 10; ++i)
        log.append(QString(1 << 20, QLatin1Char('a' + i)));
    QCOMPARE(log.rowCount(), 10);
    for (const QString& line : log.lines()) {
        // The cut line has exactly the maximum length with the ellipsis included, so a shortened
        // line is no longer than the longest one kept whole.
        QCOMPARE(line.size(), SystemMessages::MaxLineLength);
        QVERIFY(line.endsWith(QChar(0x2026)));
    }
    log.append(QStringLiteral("short"));
    QCOMPARE(log.lines().last(), QStringLiteral("short"));

    // Past the line count the oldest tenth goes in one removal, and the view hears of it.
    log.clear();
    int removed = 0, removals = 0;
    connect(&log, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
        QCOMPARE(first, 0);
        removed += last - first + 1;
        ++removals;
    });
    // Filling the log exactly to its limit removes nothing; trimming starts with the line after
    // that. The lines are numbered from 0, so the text of the first one left tells how many have
    // gone.
    for (qsizetype i = 0; i < SystemMessages::MaxLines; ++i)
        log.append(QString::number(i));
    QCOMPARE(log.rowCount(), SystemMessages::MaxLines);
    QCOMPARE(removals, 0);
    for (int i = 0; i < 3; ++i)
        log.append(QStringLiteral("new"));
    // The first "new" makes MaxLines + 1 lines and triggers the trim down to KeptLines; the other
    // two are simply added. With limits of 100 and 90, for example, 11 lines would go, "11" would
    // be the first left and 92 would remain.
    QCOMPARE(log.rowCount(), SystemMessages::KeptLines + 2);
    QCOMPARE(removals, 1);
    QCOMPARE(removed, SystemMessages::MaxLines - SystemMessages::KeptLines + 1);
    QCOMPARE(log.lines().first(), QString::number(removed));
    QCOMPARE(log.lines().last(), QStringLiteral("new"));

    // Long lines hit the character budget long before the line count.
    log.clear();
    const QString full(SystemMessages::MaxLineLength, QLatin1Char('x'));
    for (int i = 0; i < 20000; ++i)
        log.append(full);
    qsizetype total = 0;
    for (const QString& line : log.lines())
        total += line.size();
    QVERIFY(total <= SystemMessages::MaxTotalLength);
    // A lower bound as well, so that trimming cannot throw away far too much. Lines are removed
    // whole, so the total may fall below KeptLength, but by less than one full line.
    QVERIFY(total > SystemMessages::KeptLength - SystemMessages::MaxLineLength);
}

// ---- no caller holds the answerer ----

void TestCallCore::failedHandshakeSendLeavesTheAnswererReady_data()
{
    QTest::addColumn<int>("failing");    // the send of the handshake that fails: 1, 2 or 3
    QTest::addColumn<bool>("resetSeen"); // the peer's reset arrives while the send waits
    const char* sends[] = {"MyInfo", "SoundQuality", "Charset UTF-8"};
    for (int n = 1; n <= 3; ++n) {
        QTest::newRow(qPrintable(QStringLiteral("%1 fails, the reset arrives").arg(sends[n - 1])))
            << n << true;
        QTest::newRow(qPrintable(QStringLiteral("%1 fails, attempts run out").arg(sends[n - 1])))
            << n << false;
    }
}

void TestCallCore::failedHandshakeSendLeavesTheAnswererReady()
{
    // The caller resets while the answerer says who it is: the send fails (as with EPIPE) and
    // either the reset itself is seen, or the socket takes nothing until the attempts run out.
    QFETCH(int, failing);
    QFETCH(bool, resetSeen);
    // Leaves the box standing as if nobody were there to press the button, so the test can show
    // that the next caller is answered all the same.
    m_platform->dialogs.keepMessagesOpen = true;
    QStringList atTheBox;
    // Records the state at the moment the box appears. If the box came before the reset was
    // finished, Sock2 would still read as connected or not yet as listening, even though it looks
    // right by the end of the test.
    m_platform->dialogs.showing = [&](const ScriptedDialogs::Shown&) {
        atTheBox << (fake(2).connected ? "connected" : "closed") << (fake(2).listening ? "listening" : "deaf")
                 << state().statusText();
    };
    int sends = 0;
    // Sends before the chosen one are taken whole; the chosen one and each attempt after it are
    // refused. With failing = 2 the identity leaves and "SoundQuality" gets stuck. The reset comes
    // through a timer, so it arrives while the send is waiting rather than inside the Send call.
    fake(2).sendPolicy = [&](int) {
        if (++sends < failing)
            return 0;
        if (sends == failing && resetSeen)
            QTimer::singleShot(0, this, [this] { fake(2).raiseError(10054); });
        return -1;
    };
    serve();
    QVERIFY(!fake(2).connected);
    QVERIFY(fake(2).listening);
    if (resetSeen) {
        QVERIFY(m_platform->dialogs.shown.isEmpty()); // the reset ended the call as a close does
        QCOMPARE(state().statusText(), QStringLiteral("Listening"));
    } else {
        // The box comes after the reset is complete, and nothing waits for it.
        QCOMPARE(m_platform->dialogs.texts(),
                 QStringList{"Cannot communicate with remote host; system is being reset"});
        QVERIFY(!m_platform->dialogs.shown.first().modal);
        QCOMPARE(atTheBox, (QStringList{"closed", "listening", "Disconnected from Remote Host"}));
        QCOMPARE(m_platform->dialogs.openMessages(), 1);
    }

    // The next caller is answered at once, with exactly the handshake.
    fake(2).sendPolicy = nullptr;
    fake(2).sent.clear();
    // Cleared so that the check on Sock3 sees only the listen made for the next caller, not those
    // from the first call.
    for (int n = 3; n <= 6; ++n)
        fake(n).listens.clear();
    serve();
    QVERIFY(fake(2).connected);
    QCOMPARE(fake(2).sent,
             (framed("MyInfouser$$user@localhost") + framed("SoundQuality1") + framed("Charset UTF-8"))
                 .toLatin1());
    QCOMPARE(fake(3).listens, QList<int>{5999});
    fake(2).deliver(framed("MyInfoBob$$b@example.org") + framed("Delay7"));
    QCOMPARE(bodiesOf(fake(2).sent).last(), QStringLiteral("TimeReturn7"));
    // Holds for both kinds of row: none was shown if the reset was seen, and one if the attempts
    // ran out. The second call must not add another.
    QVERIFY(m_platform->dialogs.shown.size() <= 1);
}

void TestCallCore::sendLeftFromAnEndedCallNeverReachesTheNext()
{
    // While the answerer's "Charset UTF-8" waits for room, the caller goes and the next one is
    // accepted on the same socket: the old send gives up instead of going to the new caller or
    // holding its handshake behind it, and it resets nothing.
    int sends = 0;
    fake(2).sendPolicy = [&](int) {
        if (++sends < 3)
            return 0;
        if (sends == 3) {
            // Swaps the callers in one go while the third send waits. The record is cleared
            // between the close and the new request, so all that is found afterwards went to the
            // second caller. A leftover from the first call would show up as an extra "Charset
            // UTF-8".
            QTimer::singleShot(0, this, [this] {
                fake(2).raise(wirelet::EVENTID_Closed);
                fake(2).sent.clear();
                fake(2).sendPolicy = nullptr;
                fake(2).raise(wirelet::EVENTID_ConnectionRequest);
            });
        }
        return -1;
    };
    serve();
    QVERIFY(fake(2).connected);
    QCOMPARE(fake(2).accepts, 2);
    QCOMPARE(bodiesOf(fake(2).sent),
             (QStringList{"MyInfouser$$user@localhost", "SoundQuality1", "Charset UTF-8"}));
    QVERIFY(m_platform->dialogs.shown.isEmpty());
    QCOMPARE(state().statusText(), QStringLiteral("Connected to Remote Host"));
}

void TestCallCore::resetBoxWaitsForNothingAndComesOnce()
{
    // However many sends fail while the box is up, one box says it; once it is dismissed, the
    // next failure shows it again. A caller who comes meanwhile is answered.
    m_platform->dialogs.keepMessagesOpen = true;
    // Takes a call, lets one send run out of attempts and reports whether Sock2 was closed and is
    // listening again. The policy is set only after serve(), so the handshake itself gets through,
    // and it is removed again for the next caller.
    const auto failOnce = [this] {
        serve();
        fake(2).sendPolicy = [](int) { return -1; };
        m_core->SendCommand("Chat");
        fake(2).sendPolicy = nullptr;
        return !fake(2).connected && fake(2).listening;
    };
    QVERIFY(failOnce());
    QVERIFY(failOnce());
    QCOMPARE(m_platform->dialogs.shown.size(), 1);
    QCOMPARE(m_platform->dialogs.openMessages(), 1);
    fake(2).sent.clear();
    serve();
    QCOMPARE(bodiesOf(fake(2).sent).first(), QStringLiteral("MyInfouser$$user@localhost"));
    m_platform->dialogs.dismissMessages();
    QVERIFY(failOnce());
    QCOMPARE(m_platform->dialogs.shown.size(), 2);
}

void TestCallCore::silentCallerIsLetGo()
{
    m_core->lifecycle().setAnswerTimeout(100);
    QElapsedTimer waited;
    // Started before the call is taken, so the time measured cannot be shorter than the program's
    // own wait. The check for at least 100 ms then catches a call ended too early.
    waited.start();
    serve();
    QTRY_VERIFY_WITH_TIMEOUT(!fake(2).connected, 5000);
    QVERIFY(waited.elapsed() >= 100);
    QVERIFY(fake(2).listening);
    QCOMPARE(state().statusText(), QStringLiteral("Disconnected from Remote Host"));
    QVERIFY(m_platform->messages.lines().contains("The caller said nothing for 0.1 s: call ended"));

    // One who says who it is in time stays.
    serve();
    fake(2).deliver(framed("MyInfoBob$$b@example.org"));
    // Three times the answer limit, so a timer still running after the caller gave its identity
    // would have ended the call by now.
    QTest::qWait(300);
    QVERIFY(fake(2).connected);
    QVERIFY(m_platform->dialogs.shown.isEmpty());
}

void TestCallCore::heartbeatOnAnIdleCall_data()
{
    QTest::addColumn<int>("role");
    QTest::newRow("answerer") << 2;
    QTest::newRow("caller") << 1;
}

void TestCallCore::heartbeatOnAnIdleCall()
{
    QFETCH(int, role);
    // The user's delay window sees its own replies, never the heartbeat's.
    struct : ServiceWindow {
        QStringList replies;
        void open() override {}
        void close() override {}
        bool isOpen() const override { return true; }
        void notify(Notice notice, const QString& argument) override
        {
            if (notice == Notice::TimeReturn)
                replies << argument;
        }
    } delay;
    m_core->windows().attach(ServiceWindows::Window::Delay, &delay);
    // A probe goes out after 100 ms without anything arriving, and the call ends after 400 ms of
    // silence. The loops below step in 20 ms to stay well inside the shorter of the two.
    m_core->lifecycle().heartbeat().setIntervals(100, 400);
    if (role == 1)
        dialAndConnect();
    else
        serve();
    FakeControl& control = fake(role);
    control.deliver(framed("MyInfoBob$$b@example.org"));
    // Counts the probes in what was sent since the record was last cleared, not in the whole call.
    const auto probes = [&] { return int(bodiesOf(control.sent).count("DelayHeartbeat")); };

    // A peer that keeps talking is never probed.
    for (int i = 0; i < 20; ++i) {
        QTest::qWait(20);
        control.deliver(framed("ECHO: typing"));
    }
    QCOMPARE(probes(), 0);

    // An idle one is, and its answers keep the call well past the limit.
    QElapsedTimer idle;
    idle.start();
    // Runs for three times the 400 ms limit, so only the answers can be keeping the call alive.
    // The record is cleared before each answer, so a probe is answered once and the count starts
    // again from zero.
    while (idle.elapsed() < 1200) {
        QTest::qWait(20);
        if (probes() > 0) {
            control.sent.clear();
            control.deliver(framed("TimeReturnHeartbeat"));
        }
    }
    QVERIFY(control.connected);
    control.deliver(framed("TimeReturn12345")); // the user's measurement
    QCOMPARE(delay.replies, QStringList{"12345"});
    const QStringList log = m_platform->messages.lines();
    QVERIFY(log.contains("TimeReturn12345"));
    QVERIFY(!log.contains("TimeReturnHeartbeat"));

    // One that stops answering ends the call as its reset would.
    idle.restart();
    QTRY_VERIFY_WITH_TIMEOUT(!control.connected, 5000);
    QVERIFY(idle.elapsed() >= 400);
    // Exactly one probe goes out in the last silence: while its answer is awaited, no second one
    // is sent. The loop above cleared the earlier ones, so they do not count here.
    QCOMPARE(probes(), 1);
    QVERIFY(m_platform->messages.lines().contains("No answer from the peer for 0.4 s: call ended"));
    QCOMPARE(state().statusText(),
             role == 1 ? QStringLiteral("Disconnected from Remote Host") : QStringLiteral("Listening"));
    // The answerer goes back to listening for the next caller, while the calling side, whose
    // server box is not ticked, does not start to listen.
    QCOMPARE(fake(2).listening, role == 2);
    QVERIFY(m_platform->dialogs.shown.isEmpty());
    m_core->windows().attach(ServiceWindows::Window::Delay, nullptr);
}

QTEST_MAIN(TestCallCore)
#include "tst_callcore.moc"
