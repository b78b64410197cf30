// SPDX-License-Identifier: GPL-3.0-or-later
// The call logic on real socket controls against a raw-socket peer that writes and checks the
// exact bytes. Binds the program's fixed ports, so it runs in its own network namespace.
#include <ControlPeer.h>
#include <DrainEvents.h>
#include <FakeView.h>

#include <CallCore.h>
#include <ProgramState.h>
#include <SendQueue.h>
#include <SystemMessages.h>
#include <TestPlatform.h>

#include <Dialogs.h>
#include <SettingsStore.h>
#include <WireletControl.h>
#include <wirelet/host.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <memory>

class TestCallWire : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void answererSendsIdentityAndListens();
    void secondCallerGetsNothing();
    void strangerLetGoWithoutAByte();
    void nobodyButTheAnsweringMachine();
    void floodClosedWithoutRinging();
    void framingOnTheWire();
    void unknownBodies();
    void serviceRequestsOnServer();
    void callerSideAndDialling();
    void refusedHostTimesOut();
    void busyHostTimesOut();
    void hangUpOnEachSide();
    void peerThatStopsReading();
    void statusAfterHangUpNeverClaimsACall();
    void serviceButtonsOnlyDuringACall();
    void failedDialSaysWhyAtOnce();
    void longBurstAnsweredInOrder();

private:
    WireletControl& sock(int n) { return *m_socks[n - 1]; }
    bool answer(RawPeer& peer); // the peer calls this side in server mode

    std::unique_ptr<TestPlatform> m_platform;
    std::array<std::unique_ptr<WireletControl>, 6> m_socks;
    FakeView m_view;
    std::unique_ptr<ProgramState> m_state;
    std::unique_ptr<SendQueue> m_sends;
    std::unique_ptr<CallCore> m_core;
    ProgramState& state() { return *m_state; }
};

void TestCallWire::initTestCase()
{
    const QString library = QStringLiteral(VELNARO_BIN_DIR "/libwirelet.so");
    if (!QFileInfo::exists(library))
        QSKIP("the socket component is not built");
    QString error;
    QVERIFY2(wirelet::host::registerLibrary(library, &error), qPrintable(error));
}

void TestCallWire::init()
{
    m_platform = std::make_unique<TestPlatform>();
    m_state = std::make_unique<ProgramState>();
    m_sends = std::make_unique<SendQueue>(m_platform->messages);
    state().StartDir = state().DataDir = m_platform->folder();
    m_sends->setRetryPause(1);
    Sockets sockets;
    WireletControl** targets[] = {&sockets.Sock1, &sockets.Sock2, &sockets.Sock3,
                                  &sockets.Sock4, &sockets.Sock5, &sockets.Sock6};
    for (int i = 0; i < 6; ++i) {
        QString error;
        m_socks[i].reset(WireletControl::create(QStringLiteral("Sock%1").arg(i + 1), nullptr, &error));
        QVERIFY2(m_socks[i]->isValid(), qPrintable(error));
        *targets[i] = m_socks[i].get();
    }
    m_view = FakeView{};
    m_core = std::make_unique<CallCore>(sockets, m_view, *m_state, *m_sends, m_platform->settings,
                                        m_platform->dialogs, m_platform->messages);
}

void TestCallWire::cleanup()
{
    m_core.reset();
    m_sends.reset();
    m_state.reset();
    for (auto& s : m_socks)
        s.reset();
    m_platform.reset();
}

bool TestCallWire::answer(RawPeer& peer)
{
    m_view.serverTicked = true;
    sock(2).Listen(6001);
    if (!peer.connect(6001))
        return false;
    const QByteArray expected = controlFrame("MyInfouser$$user@localhost") + controlFrame("SoundQuality1") +
                                controlFrame("Charset UTF-8");
    if (!QTest::qWaitFor([&] { return peer.drain().size() >= expected.size(); }, 5000))
        return false;
    return peer.drain() == expected;
}

void TestCallWire::answererSendsIdentityAndListens()
{
    m_platform->settings.SaveSetting("Startup", "usernm", "Carol");
    m_platform->settings.SaveSetting("Startup", "email", "carol@example.org");
    state().QualityLevel = 2;
    m_view.serverTicked = true;
    sock(2).Listen(6001);
    RawPeer caller;
    QVERIFY(caller.connect(6001));
    const QByteArray expected = controlFrame("MyInfoCarol$$carol@example.org") +
                                controlFrame("SoundQuality2") + controlFrame("Charset UTF-8");
    QTRY_COMPARE(caller.drain().size(), expected.size());
    QCOMPARE(caller.drain(), expected);
    QCOMPARE(state().MyRole, 2);
    QCOMPARE(state().statusText(), QStringLiteral("Connected to Remote Host"));
    for (int port : {5999, 6000, 6002, 6003}) {
        RawPeer service;
        QVERIFY2(service.connect(port), qPrintable(QString::number(port)));
    }
    // The caller's level is lower: both settle on normal quality.
    QVERIFY(caller.send(controlFrame("MyInfoDan$$dan@example.org") + controlFrame("SoundQuality1")));
    QTRY_COMPARE(state().QualityLevel, 1);
    QCOMPARE(m_view.remoteName, QStringLiteral("Dan"));
    QVERIFY(m_platform->messages.lines().contains("Normal Quality Sound"));
    QCOMPARE(m_view.attentions, QStringList{"Dan is calling"}); // once, for the caller knocking
}

void TestCallWire::secondCallerGetsNothing()
{
    RawPeer first;
    QVERIFY(answer(first));
    RawPeer second;
    QVERIFY(second.connect(6001)); // the transport completes it, nobody answers
    // A round trip on the first call shows the server has run its events since.
    QVERIFY(first.send(controlFrame("Delay42")));
    QTRY_VERIFY(first.drain().endsWith(controlFrame("TimeReturn42")));
    drainEvents();
    QVERIFY(second.drain().isEmpty());
    QCOMPARE(state().statusText(), QStringLiteral("Connected to Remote Host"));
}

// "people in my address book": a caller at another address gets what a busy answerer gives, not
// a byte, and its connection is let go at once, without ringing; one at an address of the book
// is answered as always.
void TestCallWire::strangerLetGoWithoutAByte()
{
    m_platform->setStartup("AcceptFrom", "addressbook");
    m_platform->settings.SaveSetting("AddBook", "Add1", "127.0.0.1");
    m_view.serverTicked = true;
    sock(2).Listen(6001);
    RawPeer stranger;
    stranger.source = "127.0.0.2";
    QVERIFY(stranger.connect(6001));
    QTRY_VERIFY(stranger.peerClosed());
    QCOMPARE(stranger.received, QByteArray());
    QCOMPARE(m_view.sounds, QStringList{});
    QCOMPARE(state().MyRole, 0);
    QVERIFY(m_platform->logged("Call from 127.0.0.2 refused: not in the address book"));
    QVERIFY(sock(2).IsListening());
    RawPeer known;
    QVERIFY(answer(known));
    QCOMPARE(m_view.sounds, QStringList{"ringout.wav"});
}

// "nobody": with the answering machine off every caller is let go; with it on, a caller is
// taken without ringing, and only the message port is offered to it.
void TestCallWire::nobodyButTheAnsweringMachine()
{
    m_platform->setStartup("AcceptFrom", "nobody");
    m_view.serverTicked = true;
    sock(2).Listen(6001);
    RawPeer first;
    QVERIFY(first.connect(6001));
    QTRY_VERIFY(first.peerClosed());
    QCOMPARE(first.received, QByteArray());
    QVERIFY(m_platform->logged("Call from 127.0.0.1 refused: calls are taken from nobody"));

    state().AnsweringOn = true;
    RawPeer caller;
    QVERIFY(answer(caller)); // the same identity as any answered call
    QCOMPARE(m_view.sounds, QStringList{});
    QVERIFY(m_platform->logged("Call from 127.0.0.1 taken by the answering machine only"));
    QTRY_VERIFY(sock(4).IsListening());
    QVERIFY(!sock(3).IsListening() && !sock(5).IsListening() && !sock(6).IsListening());
    QVERIFY(caller.send(controlFrame("MyInfoAl$$al@example.org") + controlFrame("Message")));
    QTRY_VERIFY(caller.drain().endsWith(controlFrame("MessageOK")));
    QVERIFY(m_view.attentions.isEmpty()); // nobody is told that someone calls
}

// A hundred connections in a second from one address, each closed at once by its caller: only
// what the rate allows is answered (and rings), the rest are let go without a byte, one line
// says so, and the next caller at another address is answered at once.
void TestCallWire::floodClosedWithoutRinging()
{
    m_view.serverTicked = true;
    sock(2).Listen(6001);
    int letGo = 0;
    for (int i = 0; i < 100; ++i) {
        RawPeer flood;
        flood.source = "127.0.0.3";
        QVERIFY(flood.connect(6001));
        // Drained once the answerer has dealt with it: identified to, or closed on.
        QTRY_VERIFY(flood.peerClosed() || !flood.drain().isEmpty());
        letGo += flood.peerClosed() && flood.received.isEmpty();
        flood.close();
        QTRY_VERIFY(!sock(2).IsConnected());
    }
    const int rings = int(m_view.sounds.count("ringout.wav"));
    QCOMPARE(rings, IncomingCallGate::RateLimit);
    QCOMPARE(letGo, 100 - rings);
    const QStringList lines = m_platform->messages.lines().filter("Calls from 127.0.0.3 come more often");
    QCOMPARE(lines.size(), 1);
    RawPeer honest;
    QVERIFY(answer(honest));
    QCOMPARE(m_view.sounds.count("ringout.wav"), rings + 1);
}

void TestCallWire::framingOnTheWire()
{
    RawPeer peer;
    QVERIFY(answer(peer));
    peer.received.clear();
    // Two messages in one write, then one whose end marker is split after three characters,
    // then a frame without its start marker and an empty body (neither is answered).
    QVERIFY(peer.send(controlFrame("Delay1") + controlFrame("Delay2")));
    const QByteArray third = controlFrame("Delay3");
    QVERIFY(peer.send(third.left(third.size() - 3)));
    QTRY_COMPARE(peer.drain(), controlFrame("TimeReturn1") + controlFrame("TimeReturn2"));
    QVERIFY(peer.send(third.right(3)));
    QVERIFY(peer.send("no start marker$$ZZ$$" + controlFrame("") + controlFrame("Delay4")));
    QTRY_COMPARE(peer.drain(), controlFrame("TimeReturn1") + controlFrame("TimeReturn2") +
                                   controlFrame("TimeReturn3") + controlFrame("TimeReturn4"));
    // "MessageByteRec" travels without filler and is still taken.
    QVERIFY(peer.send("MessageByteRec4096$$XX$$$$ZZ$$" + controlFrame("Delay5")));
    QTRY_VERIFY(peer.drain().endsWith(controlFrame("TimeReturn5")));
    QVERIFY(m_platform->messages.lines().contains("MessageByteRec4096"));
}

void TestCallWire::unknownBodies()
{
    RawPeer peer;
    QVERIFY(answer(peer));
    peer.received.clear();
    QVERIFY(peer.send(controlFrame("HelloThereWorld") + controlFrame("012345678") +
                      controlFrame("MSGUnknownAnything") + controlFrame("Message") + controlFrame("Delay9")));
    QTRY_VERIFY(peer.drain().endsWith(controlFrame("TimeReturn9")));
    QCOMPARE(peer.drain(),
             controlFrame("MSGUnknownHello") + controlFrame("MessageNotOK") + controlFrame("TimeReturn9"));
}

void TestCallWire::serviceRequestsOnServer()
{
    RawPeer peer;
    QVERIFY(answer(peer));
    peer.received.clear();
    QVERIFY(peer.send(controlFrame("Chat") + controlFrame("Talk") + controlFrame("Scribble")));
    QTRY_COMPARE(peer.drain(), controlFrame("ChatOK") + controlFrame("TalkOK") + controlFrame("ScribbleOK"));
    peer.received.clear();
    m_core->TalkBut_Click();
    QTRY_COMPARE(peer.drain(), controlFrame("Talk"));
    QVERIFY(!m_view.enabled[CallView::Control::TalkBut]);
    // The client dials the voice port: the server accepts and sets the buffers.
    RawPeer voice;
    QVERIFY(voice.connect(6002));
    QTRY_VERIFY(sock(5).IsConnected());
    QCOMPARE(sock(5).GetSendBuffer(), 64000);
    voice.close();
    QTRY_VERIFY(m_view.enabled[CallView::Control::TalkBut]);
    QTRY_VERIFY(sock(5).IsListening());
    RawPeer again;
    QVERIFY(again.connect(6002)); // a service can be opened again during the call
    QTRY_VERIFY(sock(5).IsConnected());
}

void TestCallWire::callerSideAndDialling()
{
    RawPeer server;
    QVERIFY(server.listen(6001));
    RawPeer chat, talk;
    QVERIFY(chat.listen(5999));
    QVERIFY(talk.listen(6002));
    m_view.hostName = "127.0.0.1";
    m_core->ActionButton_Click();
    QVERIFY(server.accept());
    const QByteArray identity = controlFrame("MyInfouser$$user@localhost") + controlFrame("SoundQuality1") +
                                controlFrame("Charset UTF-8");
    QTRY_COMPARE(server.drain(), identity);
    QCOMPARE(state().MyRole, 1);
    QCOMPARE(state().ConnectPhase, 2);
    QVERIFY(server.send(controlFrame("MyInfoEve$$eve@example.org") + controlFrame("SoundQuality1")));
    QTRY_COMPARE(state().statusText(), QStringLiteral("Connected to Remote Host"));
    QVERIFY(m_view.hangUp);
    QCOMPARE(m_view.remoteEmail, QStringLiteral("eve@example.org"));

    // "Chat" from the server: the client dials the address box at once; "TalkOK" dials the host box.
    m_view.hostName = "127.0.0.1";
    m_view.ipAddress = "127.0.0.1";
    QVERIFY(server.send(controlFrame("Chat")));
    QVERIFY(chat.accept());
    QVERIFY(server.send(controlFrame("TalkOK")));
    QVERIFY(talk.accept());
    QTRY_VERIFY(!state().TalkDialing && sock(5).IsConnected());
    QCOMPARE(sock(5).GetReceiveBuffer(), 64000);
    QCOMPARE(server.drain(), identity); // the client answered neither request with a word
}

void TestCallWire::refusedHostTimesOut()
{
    m_core->lifecycle().setTimeouts(300, 300);
    m_view.hostName = "127.0.0.1"; // nothing listens on 6001
    m_core->ActionButton_Click();
    QTRY_COMPARE(state().statusText(), QStringLiteral("Remote Host not Responding"));
    QVERIFY(m_view.enabled[CallView::Control::ActionButton]);
    QCOMPARE(m_view.sounds.last(), QStringLiteral("yeah.wav"));
}

void TestCallWire::busyHostTimesOut()
{
    RawPeer busy;
    QVERIFY(busy.listen(6001)); // takes the connection and never identifies itself
    m_core->lifecycle().setTimeouts(5000, 300);
    m_view.ipAddress = "127.0.0.1";
    m_core->ActionButton_Click();
    QVERIFY(busy.accept());
    QTRY_COMPARE(state().statusText(),
                 QStringLiteral("Remote Host is busy with another connection, try again later"));
    QTRY_VERIFY(busy.peerClosed());
}

void TestCallWire::hangUpOnEachSide()
{
    // The client hangs up on this server: the server listens again and takes the next call.
    RawPeer client;
    QVERIFY(answer(client));
    client.close();
    QTRY_COMPARE(state().statusText(), QStringLiteral("Listening"));
    QVERIFY(state().ControlDown);
    RawPeer next;
    QVERIFY(answer(next));

    // The server hangs up: ResetConnection on this side closes the call, the peer sees it.
    m_core->ActionButton_Click();
    QTRY_VERIFY(next.peerClosed());
    QCOMPARE(state().statusText(), QStringLiteral("Disconnected from Remote Host"));
    QTRY_VERIFY(sock(2).IsListening());

    // As a client, when the server hangs up this side stops listening, even in server mode.
    cleanup();
    init();
    RawPeer server;
    QVERIFY(server.listen(6001));
    m_view.serverTicked = true;
    m_view.hostName = "127.0.0.1";
    m_core->ActionButton_Click();
    QVERIFY(server.accept());
    // Everything read first: closing on unread data would be a reset, not a hang-up.
    QTRY_COMPARE(server.drain(), controlFrame("MyInfouser$$user@localhost") + controlFrame("SoundQuality1") +
                                     controlFrame("Charset UTF-8"));
    server.close();
    QTRY_COMPARE(state().statusText(), QStringLiteral("Disconnected from Remote Host"));
    QVERIFY(!sock(1).IsConnected());
    QVERIFY(!sock(2).IsListening());
}

void TestCallWire::peerThatStopsReading()
{
    m_sends->setRetryPause(0); // the 50000 attempts at full speed
    RawPeer peer;
    m_view.serverTicked = true;
    sock(2).Listen(6001);
    QVERIFY(peer.connect(6001, 4096)); // and never reads: the window fills
    QTRY_VERIFY(state().MyRole == 2);
    QStringList statuses;
    connect(&state(), &ProgramState::statusTextChanged, this,
            [&statuses](const QString& t) { statuses.append(t); });
    for (int i = 0; i < 5000 && m_platform->dialogs.shown.isEmpty(); ++i)
        m_core->SendCommand(QStringLiteral("Delay%1").arg(i));
    disconnect(&state(), nullptr, this, nullptr);
    QCOMPARE(m_platform->dialogs.texts(),
             QStringList{"Cannot communicate with remote host; system is being reset"});
    QVERIFY(statuses.contains("Blocking Operation in Progress, Please Wait..."));
    QCOMPARE(statuses.last(), QStringLiteral("Disconnected from Remote Host"));
    QTRY_VERIFY(sock(2).IsListening());
}

QTEST_MAIN(TestCallWire)
void TestCallWire::longBurstAnsweredInOrder()
{
    // Far more requests than the replies' buffers hold, sent as fast as the socket takes them:
    // the reader slows the peer instead of queueing replies until the call is reset.
    RawPeer peer;
    QVERIFY(answer(peer));
    peer.received.clear();
    constexpr int Count = 10000;
    QByteArray burst, expected;
    for (int i = 0; i < Count; ++i) {
        burst += controlFrame("Delay" + QByteArray::number(i));
        expected += controlFrame("TimeReturn" + QByteArray::number(i));
    }
    // The peer reads between its writes, as any peer must that writes more than a window.
    for (qsizetype at = 0; at < burst.size(); at += 65536) {
        QVERIFY(peer.send(burst.mid(at, 65536)));
        peer.drain();
    }
    QTRY_VERIFY_WITH_TIMEOUT(peer.drain().size() >= expected.size(), 60000);
    QVERIFY(peer.drain() == expected); // all of them, in order
    QVERIFY(m_platform->dialogs.shown.isEmpty());
    QVERIFY(sock(2).IsConnected());
    QCOMPARE(state().MyRole, 2);

    // A kernel that lets the receive buffer grow hands the whole burst over in one read, whose
    // replies alone pass the queue's limit: the requests past its mark wait for them to go.
    // The peer reads as a process of its own would, also while the sends wait.
    QTimer reader;
    connect(&reader, &QTimer::timeout, &reader, [&peer] { peer.drain(); });
    reader.start(1);
    peer.received.clear();
    QByteArray next;
    expected.clear();
    for (int i = 0; i < Count; ++i) {
        next += controlFrame("Delay" + QByteArray::number(Count + i));
        expected += controlFrame("TimeReturn" + QByteArray::number(Count + i));
    }
    m_core->ReceiveCommands(sock(2), QString::fromLatin1(next));
    QTRY_VERIFY_WITH_TIMEOUT(peer.drain().size() >= expected.size() || !m_platform->dialogs.shown.isEmpty(),
                             60000);
    QVERIFY(m_platform->dialogs.shown.isEmpty());
    QVERIFY(peer.drain() == expected);
    QVERIFY(sock(2).IsConnected());
}

#include "tst_callwire.moc"

void TestCallWire::statusAfterHangUpNeverClaimsACall()
{
    {
        // The caller hangs up after the peer identified itself.
        RawPeer server;
        QVERIFY(server.listen(6001));
        m_view.hostName = "127.0.0.1";
        m_core->ActionButton_Click();
        QVERIFY(server.accept());
        QVERIFY(server.send(controlFrame("MyInfoEve$$eve@example.org") + controlFrame("SoundQuality1")));
        QTRY_COMPARE(state().statusText(), QStringLiteral("Connected to Remote Host"));
        m_core->ActionButton_Click();
        QCOMPARE(state().statusText(), QStringLiteral("Disconnected from Remote Host"));
        QTRY_VERIFY(server.peerClosed());
    }

    // An answerer whose caller leaves, with server mode off: it no longer listens, so it says so.
    cleanup();
    init();
    m_view.serverTicked = true;
    sock(2).Listen(6001);
    RawPeer caller;
    QVERIFY(caller.connect(6001));
    QTRY_COMPARE(state().MyRole, 2);
    m_view.serverTicked = false;
    QTRY_VERIFY(!caller.drain().isEmpty());
    caller.close();
    QTRY_COMPARE(state().statusText(), QStringLiteral("Disconnected from Remote Host"));
}

void TestCallWire::serviceButtonsOnlyDuringACall()
{
    using C = CallView::Control;
    RawPeer server, talk;
    QVERIFY(server.listen(6001));
    QVERIFY(talk.listen(6002));
    m_view.hostName = "127.0.0.1";
    m_core->ActionButton_Click();
    QVERIFY(server.accept());
    QVERIFY(server.send(controlFrame("MyInfoEve$$eve@example.org") + controlFrame("TalkOK")));
    QVERIFY(talk.accept());
    QTRY_VERIFY(sock(5).IsConnected());
    m_view.enabled[C::TalkBut] = false; // the talk window has it
    // This side hangs up (the service connection stays open), then the peer closes it.
    m_core->ActionButton_Click();
    talk.close();
    QTRY_VERIFY(!sock(5).IsConnected());
    QVERIFY(!m_view.enabled[C::TalkBut]);
}

void TestCallWire::failedDialSaysWhyAtOnce()
{
    m_core->lifecycle().setTimeouts(30000, 30000);
    m_view.hostName = "127.0.0.1"; // nothing listens on 6001
    m_core->ActionButton_Click();
    QTRY_VERIFY(
        m_platform->messages.lines().contains(QStringLiteral("Cannot reach 127.0.0.1: connection refused")));
    // A refused dial ends the attempt then, not 30 s later at its time-out.
    QTRY_COMPARE(state().statusText(), QStringLiteral("Remote Host not Responding"));
    QVERIFY(!state().Connecting);
    QVERIFY(!m_core->lifecycle().Timer1().isActive());
    QVERIFY(m_view.isControlEnabled(CallView::Control::ActionButton));
    QVERIFY(m_platform->dialogs.texts().isEmpty());

    cleanup();
    init();
    m_view.hostName = "no-such-host.invalid";
    m_core->ActionButton_Click();
    // Without a name server (a private namespace) the lookup fails otherwise; either way, at once.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(m_platform->messages.lines().cbegin(), m_platform->messages.lines().cend(),
                    [](const QString& line) {
                        return line == QLatin1String("Host not found: no-such-host.invalid") ||
                               line.startsWith(QLatin1String("Cannot look up no-such-host.invalid: "));
                    }),
        10000);
    m_core->lifecycle().Timer1().stop();
}
