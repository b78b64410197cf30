// SPDX-License-Identifier: GPL-3.0-or-later
// The Wirelet control on loopback: two controls in one process, or a control against a raw
// POSIX peer where the bytes on the wire matter.
#include <WireletTestSupport.h>

#include <LocalAddress.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace wirelet;
using namespace wirelet::test;

// Exercises a control from outside, checking its return values, the events a probe records, the
// message boxes a recorder collects and the bytes a raw peer reads. Controls and peers share one
// process, so an outcome appears only when the event loop turns: the tests wait with QTRY_ macros
// or qWaitFor, and use drainEvents() to show that nothing more comes. Hooks run inside the event
// they are set for and often call back into the control. Small fixtures open a connected pair
// first, and the blocking tests rely on timers that fire inside the control's own wait. The
// address tests need no socket and feed made-up tables to LocalAddress.
Q_DECLARE_METATYPE(std::vector<uint32_t>)
Q_DECLARE_METATYPE(std::vector<wirelet::LocalAddress::Interface>)

extern "C" void WireletSetMessageBoxHandler(wirelet::MessageBoxHandler* handler);

namespace {

// Compared character by character with the text in the error event, so the spelling has to stay
// exactly what the control emits.
const QString kRefused =
    QStringLiteral("Error: WSAECONNREFUSED, the attempt to connect was forecefully rejected.");
const QString kBufferFull = QStringLiteral("Error: Cannot Send, Buffer is full.");

// A listening control and a dialling control, connected and accepted.
struct Pair {
    // Members are destroyed in reverse order, so the client goes before the server.
    Ctrl server, client;
    // Picked at construction, before open(), so a test can send further callers to the same port
    // through p.port.
    int port = freePort();
    // The hook is set before Listen so that the first caller cannot be missed. It stays in place
    // after open() returns and accepts later callers as well. It captures this, so a Pair must not
    // be copied or moved once opened.
    bool open()
    {
        server.probe.hooks[EVENTID_ConnectionRequest] = [this](const Probe::Event&) { server.Accept(); };
        server.Listen(port);
        client.Connect(port);
        // The two ends finish in different turns of the event loop, so both conditions are
        // awaited; stopping at the client's event could leave the server not yet accepted.
        return QTest::qWaitFor(
            [&] { return client.probe.count(EVENTID_Connected) == 1 && server.IsConnected(); });
    }
};

// A control dialled to a raw peer that accepted it.
struct ControlToRaw {
    // Declared before the control, so it outlives it on destruction.
    RawPeer peer;
    Ctrl c;
    // The kernel completes the handshake in the listen backlog, which is why the control can be
    // awaited as connected before the peer accepts. The && chain stops at the first step that
    // fails.
    bool open()
    {
        const int port = peer.listen();
        return c.Connect(port) && QTest::qWaitFor([this] { return c.IsConnected(); }) && peer.accept();
    }
};

// While it lives, no descriptor is free for a new socket: the limit is lowered a little above
// what is open, then every free slot below it is filled.
struct NoFreeDescriptors {
    // The limit as found, put back by the destructor.
    rlimit saved{};
    std::vector<int> fillers;
    // Stays false if the limit could not be lowered. Tests check it first, since with descriptors
    // still to be had a successful call would prove nothing.
    bool ok = false;
    NoFreeDescriptors()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        int highest = 0;
        // F_GETFD fails on a number that is not open, so the loop ends with the highest open
        // descriptor below 4096.
        for (int fd = 0; fd < 4096; ++fd)
            if (::fcntl(fd, F_GETFD) != -1)
                highest = fd;
        rlimit tight = saved;
        // The soft limit is one more than the highest number allowed: with 20 as the highest open
        // descriptor it becomes 36, and 35 is the last that can be given out. The hard limit is
        // left alone, so the old soft limit can be restored without privileges.
        tight.rlim_cur = rlim_t(highest + 16);
        ok = ::setrlimit(RLIMIT_NOFILE, &tight) == 0;
        // dup() hands out the lowest free number, so this also fills gaps below the highest open
        // one, and it ends when dup() fails. Descriptor 0 has to be open for it to work.
        for (int fd; ok && (fd = ::dup(0)) >= 0;)
            fillers.push_back(fd);
    }
    // Runs at the end of the enclosing scope, so checks that may need a descriptor themselves
    // belong after that scope.
    ~NoFreeDescriptors()
    {
        for (int fd : fillers)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved);
    }
    // A copy would close the same descriptor numbers a second time, by when they may belong to
    // something else.
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;
};

} // namespace

// QTest runs the private slots as tests in the order declared here. A slot ending in _data fills
// the table for its namesake, which then runs once per row.
class TestWirelet : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this before every test function and again before every data row, so box counts
    // start from zero each time.
    void init()
    {
        m_boxes.boxes.clear();
        WireletSetMessageBoxHandler(&m_boxes);
    }

    // ---- connections and events ----
    void refusedConnectRaisesOneErrorUntilReset();
    void acceptTakesTheCallerWithoutConnectedEvent();
    void connectedInstanceIgnoresFurtherCallersUntilReuseAddress();
    void peerCloseRaisesClosedAndKeepsConnectedFlag();
    void peerResetRaisesErrorInsteadOfClosed();
    void peerCloseFollowsItsLastDataOrComesAlone_data();
    void peerCloseFollowsItsLastDataOrComesAlone();
    void listenOnHeldPortStillReportsListening();
    void closeSocketIsSilentAndClearsUrgentButNotBlocking();
    void unknownHostStartsNothing();
    void socketThatCannotBeCreated();
    void failedAcceptLeavesTheCallerWaiting();

    // ---- data, non-blocking ----
    void sendPutsExactBytesOnTheWire_data();
    void sendPutsExactBytesOnTheWire();
    void sendWithoutConnectionFailsWithBufferFull();
    void urgentByteArrivesOutOfBand();
    void receiveTextStopsAtZeroByte();
    void receiveIsBoundedByBufferAndReArms();
    void shortReceivesLoseNothing();
    void failedReceiveGivesEmptyResult();
    void sendToVanishedPeerDoesNotKillProcess();

    // ---- options and names ----
    void optionsActOnTheDataSocket();
    void optionsWithoutSocketDoNotFail();
    void namesAndAddresses();
    void hostAddressSkipsLoopback_data();
    void hostAddressSkipsLoopback();

    // ---- blocking mode ----
    void blockingConnectRaisesConnectedBeforeReturning();
    void blockingConnectFailureShowsBox();
    void recordPrefixOnTheWire_data();
    void recordPrefixOnTheWire();
    void recordReaderTakesAllThreeForms();
    void bufferedRecordsComeBackTogether();
    void recordsArrivedBeforeReceiveComeTogether_data();
    void recordsArrivedBeforeReceiveComeTogether();
    void blockingAcceptWaitsForCaller();
    void blockingWaitKeepsDispatchingEvents();
    void closeInsideOwnBlockingWait();
    void nestedSendOnBusySocketFailsCleanly();
    void hugeRecordLengthDropsConnection();
    void waitUnderAnotherWaitDoesNotSpin();
    void unreadNoticeUnderAWaitComesOnce();

    // ---- re-entry ----
    void releaseInsideEventHandler();

private:
    // Registered by address in init(), so it is a member: it has to outlive the controls the tests
    // create.
    BoxRecorder m_boxes;
};

// Without blocking mode Connect returns true even though nobody listens, and the refusal arrives
// later as an event. That error sets a latch which silences further errors until CloseSocket. The
// two sends show it: both return -1, but the count stays at 1 after the first and goes to 2 after
// the second, this time with 10102.
void TestWirelet::refusedConnectRaisesOneErrorUntilReset()
{
    Ctrl c;
    QVERIFY(c.Connect(freePort()));
    QTRY_COMPARE(c.probe.count(EVENTID_OnError), 1);
    const auto* e = c.probe.last(EVENTID_OnError);
    QCOMPARE(e->args[0].toInt(), 10061);
    QCOMPARE(e->args[1].toText(), kRefused);
    QCOMPARE(c.probe.count(EVENTID_Connected), 0);
    QVERIFY(!c.IsConnected());

    // The latch holds: a failing Send reports nothing more.
    QCOMPARE(c.Send(Variant("abc"), 3), -1);
    QCOMPARE(c.probe.count(EVENTID_OnError), 1);

    // Clears the latch; without this call the next failing Send would raise no event.
    c.CloseSocket();
    QCOMPARE(c.Send(Variant("abc"), 3), -1);
    QCOMPARE(c.probe.count(EVENTID_OnError), 2);
    QCOMPARE(c.probe.last(EVENTID_OnError)->args[0].toInt(), 10102);
    QCOMPARE(c.probe.last(EVENTID_OnError)->args[1].toText(), kBufferFull);
}

// Accept has an inverted result: false means the caller was taken and the control has stopped
// listening. The accepting side gets no Connected event, so its host has to go by Accept or
// IsConnected.
void TestWirelet::acceptTakesTheCallerWithoutConnectedEvent()
{
    Ctrl server, client;
    const int port = freePort();
    QVERIFY(server.Listen(port));
    QVERIFY(server.IsListening());
    // Starts as true, the value for a caller not taken, so the later check fails if the hook does
    // not run.
    bool acceptResult = true;
    server.probe.hooks[EVENTID_ConnectionRequest] = [&](const Probe::Event&) {
        acceptResult = server.Accept();
    };
    QVERIFY(client.Connect(port));
    QTRY_COMPARE(client.probe.count(EVENTID_Connected), 1);
    QTRY_VERIFY(server.IsConnected());
    QVERIFY(!acceptResult);
    QVERIFY(!server.IsListening());
    QCOMPARE(server.probe.count(EVENTID_ConnectionRequest), 1);
    QCOMPARE(server.probe.count(EVENTID_Connected), 0);
    QVERIFY(client.IsConnected());

    // Text both ways; OnReceive always says 10.
    QCOMPARE(client.Send(Variant("abc"), 3), 3);
    QTRY_COMPARE(server.probe.count(EVENTID_OnReceive), 1);
    QCOMPARE(server.probe.last(EVENTID_OnReceive)->args[0].toInt(), 10);
    // The second argument marks urgent data; this is an ordinary notice.
    QCOMPARE(server.probe.last(EVENTID_OnReceive)->args[1].toBool(), false);
    QCOMPARE(server.Receive(0).toText(), QStringLiteral("abc"));
    QCOMPARE(server.call(DISPID_BytesReceived).toInt(), 3);

    // Holds a zero byte and one above 0x7f to show that type 1 returns raw bytes unchanged. The
    // explicit 4 is needed because a plain literal would end at the zero.
    const QByteArray bytes("\x01\x00\xff\x7f", 4);
    QCOMPARE(server.Send(Variant(bytes), 4), 4);
    QTRY_COMPARE(client.probe.count(EVENTID_OnReceive), 1);
    // Type 1 asks for bytes, type 0 for text.
    const Variant got = client.Receive(1);
    QCOMPARE(got.type(), Variant::Type::Bytes);
    QCOMPARE(got.toBytes(), bytes);
}

// ReuseAddress drops the caller and goes back to the same listener. The request count follows it:
// 1 from open(), 2 when the second peer is announced after the first ReuseAddress, 3 when the
// third is announced after the next. The hook left by Pair::open() accepts each of them, which
// makes the server connected again in between.
void TestWirelet::connectedInstanceIgnoresFurtherCallersUntilReuseAddress()
{
    Pair p;
    QVERIFY(p.open());
    RawPeer second;
    QVERIFY(second.connect(p.port)); // completes in the backlog, unaccepted
    drainEvents();                   // nothing may come of it
    QCOMPARE(p.server.probe.count(EVENTID_ConnectionRequest), 1);

    p.server.call(DISPID_ReuseAddress);
    // Checked at once, before the event loop turns: after that the waiting caller is announced and
    // accepted, and the flag is true again.
    QVERIFY(!p.server.IsConnected());
    QVERIFY(p.server.IsListening());
    QTRY_COMPARE(p.client.probe.count(EVENTID_Closed), 1); // the dropped caller sees its close

    RawPeer third;
    QVERIFY(third.connect(p.port));
    // The caller passed over while connected is announced now, without a new Listen.
    QTRY_COMPARE(p.server.probe.count(EVENTID_ConnectionRequest), 2);
    QVERIFY(p.server.IsConnected());
    p.server.call(DISPID_ReuseAddress);
    QTRY_COMPARE(p.server.probe.count(EVENTID_ConnectionRequest), 3); // and the next one too
}

// After the peer closes, IsConnected stays true until the host calls CloseSocket itself, so a host
// has to watch the Closed event and not the flag. The last check shows that the server's own
// CloseSocket adds no second event.
void TestWirelet::peerCloseRaisesClosedAndKeepsConnectedFlag()
{
    Pair p;
    QVERIFY(p.open());
    p.client.CloseSocket();
    QVERIFY(!p.client.IsConnected());
    QTRY_COMPARE(p.server.probe.count(EVENTID_Closed), 1);
    QVERIFY(p.server.IsConnected());
    QCOMPARE(p.client.probe.count(EVENTID_Closed), 0); // no event on the closing side
    p.server.CloseSocket();
    QVERIFY(!p.server.IsConnected());
    drainEvents();
    QCOMPARE(p.server.probe.count(EVENTID_Closed), 1);
}

void TestWirelet::peerResetRaisesErrorInsteadOfClosed()
{
    Ctrl c;
    RawPeer peer;
    const int port = peer.listen();
    QVERIFY(c.Connect(port));
    QTRY_VERIFY(peer.accept());
    QTRY_VERIFY(c.IsConnected());
    // Lingering switched on with a time of zero makes close() send a reset in place of an orderly
    // end of stream, and the control reports that as 10054 without a Closed event.
    const linger hard{1, 0};
    ::setsockopt(peer.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    peer.close();
    QTRY_COMPARE(c.probe.count(EVENTID_OnError), 1);
    QCOMPARE(c.probe.last(EVENTID_OnError)->args[0].toInt(), 10054);
    QCOMPARE(c.probe.count(EVENTID_Closed), 0);
    // As after an orderly close, the flag stays set until the host closes.
    QVERIFY(c.IsConnected());
}

void TestWirelet::peerCloseFollowsItsLastDataOrComesAlone_data()
{
    QTest::addColumn<bool>("blocking");
    QTest::addColumn<bool>("hostReads");
    QTest::addColumn<bool>("readsAgain"); // a second read fails and leaves "would block" behind
    QTest::newRow("non-blocking, host reads") << false << true << false;
    QTest::newRow("non-blocking, host reads until nothing is left") << false << true << true;
    QTest::newRow("non-blocking, host leaves the data unread") << false << false << false;
    QTest::newRow("blocking, host reads") << true << true << false;
    QTest::newRow("blocking, host leaves the data unread") << true << false << false;
}

// The peer sends four characters and ends its stream straight after, so data and close may reach
// the control together. Closed has to come exactly once, after the data if the host reads it, and
// also when the host leaves it unread.
void TestWirelet::peerCloseFollowsItsLastDataOrComesAlone()
{
    QFETCH(bool, blocking);
    QFETCH(bool, hostReads);
    QFETCH(bool, readsAgain);
    RawPeer peer;
    const int port = peer.listen();
    Ctrl c;
    c.Blocking(blocking);
    QVERIFY(c.Connect(port));
    QTRY_VERIFY(c.IsConnected());
    QVERIFY(peer.accept());
    // Collects text and close in the order the host sees them: a close announced before the data
    // would give "closed", "last" and fail the comparison.
    QStringList seen;
    c.probe.hooks[EVENTID_OnReceive] = [&](const Probe::Event&) {
        if (hostReads)
            seen << c.Receive(0).toText();
        // Nothing is left to read at this point, so this read fails; the close that follows must
        // still be reported as a close and not as an error.
        if (readsAgain)
            c.Receive(0);
    };
    c.probe.hooks[EVENTID_Closed] = [&](const Probe::Event&) { seen << QStringLiteral("closed"); };
    // In blocking mode text travels as a record, so the wire carries the length byte 4 before the
    // four characters.
    QVERIFY(peer.send(blocking ? QByteArray("\x04last") : QByteArray("last")));
    ::shutdown(peer.fd, SHUT_WR);
    QTRY_COMPARE(c.probe.count(EVENTID_Closed), 1);
    QCOMPARE(seen, hostReads ? QStringList({"last", "closed"}) : QStringList({"closed"}));
    QCOMPARE(c.probe.count(EVENTID_OnError), 0);
    // Gives a repeated Closed the chance to show up before the count is checked again.
    drainEvents();
    QCOMPARE(c.probe.count(EVENTID_Closed), 1);
}

// A Listen that cannot bind tells the host nothing: it returns true, IsListening is true, and
// neither an event nor a box follows. Accept then returns true, its value for no caller taken.
void TestWirelet::listenOnHeldPortStillReportsListening()
{
    RawPeer holder;
    const int port = holder.listen();
    Ctrl c;
    QVERIFY(c.Listen(port));
    QVERIFY(c.IsListening());
    QVERIFY(c.Accept()); // nothing can be accepted on a listener that never bound
    drainEvents();
    QVERIFY(c.probe.events.empty());
    QVERIFY(m_boxes.boxes.empty());
}

// CloseSocket resets the urgent setting but keeps the blocking mode, and raises no event even on a
// control that has no connection yet.
void TestWirelet::closeSocketIsSilentAndClearsUrgentButNotBlocking()
{
    RawPeer peer;
    const int port = peer.listen();
    Ctrl c;
    c.call(DISPID_SetUrgent, {Variant(true)});
    c.CloseSocket();
    QVERIFY(c.probe.events.empty());
    QVERIFY(c.Connect(port));
    QTRY_VERIFY(c.IsConnected());
    QVERIFY(peer.accept());
    // With urgent still set the same call would return 4, the extra one being the zero byte sent
    // out of band.
    QCOMPARE(c.Send(Variant("abc"), 3), 3); // not urgent any more
    QTRY_COMPARE(peer.drain(), QByteArray("abc"));

    c.Blocking(true);
    c.CloseSocket();
    QVERIFY(!c.Connect(freePort())); // still blocking: the connect waits and fails
    // The box is the sign of blocking mode: a non-blocking Connect to a dead port returns true and
    // reports by event.
    QCOMPARE(m_boxes.boxes.size(), size_t(1));
    QCOMPARE(m_boxes.boxes[0].text, QStringLiteral("Cannot Connect to Remote Host"));
}

void TestWirelet::unknownHostStartsNothing()
{
    Ctrl c;
    // Names under .invalid are reserved and do not resolve. The non-blocking Connect still returns
    // true and nothing follows, while the same lookup in blocking mode returns false and shows a
    // box.
    QVERIFY(c.Connect(80, QStringLiteral("no-such-host.invalid")));
    drainEvents();
    QVERIFY(c.probe.events.empty());
    QVERIFY(!c.IsConnected());
}

// Results are stored while descriptors are exhausted and checked afterwards, when the limit is
// back. The two Connect calls give one box each, which makes two; Listen adds none and returns
// true.
void TestWirelet::socketThatCannotBeCreated()
{
    const int port = freePort();
    {
        // The same calls once with descriptors to spare, as the sanitizer's type checks need
        // (they open a pipe the first time they meet a type).
        Ctrl nonBlocking, blocking;
        blocking.Blocking(true);
        nonBlocking.Connect(port);
        blocking.Connect(port);
        nonBlocking.Listen(port);
    }
    // The blocking connect in the rehearsal above failed and left its own box, which would spoil
    // the count below.
    m_boxes.boxes.clear();
    bool connectNb = false, connectB = false, listen = false;
    // Built before the descriptors run out, so that only the calls under test meet the shortage.
    Ctrl nonBlocking, blocking;
    blocking.Blocking(true);
    {
        NoFreeDescriptors full;
        QVERIFY(full.ok);
        connectNb = nonBlocking.Connect(port);
        connectB = blocking.Connect(port);
        listen = nonBlocking.Listen(port);
    }

    QVERIFY(!connectNb);
    QVERIFY(!connectB);
    QCOMPARE(m_boxes.boxes.size(), size_t(2));
    for (const auto& box : m_boxes.boxes) {
        QCOMPARE(box.text, QStringLiteral("Cannot Create Socket"));
        QCOMPARE(box.title, QStringLiteral("Warning"));
        QCOMPARE(box.icon, MessageBoxHandler::Icon::Information);
    }
    QVERIFY(listen); // reported by nothing, and still listening
    QVERIFY(nonBlocking.IsListening());
    QVERIFY(nonBlocking.probe.events.empty());
}

// An accept that fails must not lose the caller. The first notice meets a full descriptor table
// and Accept returns true; when the hook returns, the descriptors are freed, the same caller is
// announced again and the second Accept takes it.
void TestWirelet::failedAcceptLeavesTheCallerWaiting()
{
    Ctrl server;
    const int port = freePort();
    QVERIFY(server.Listen(port));
    // Nobody waiting: this accept fails too. It also runs the failing path once with descriptors
    // to spare, which the sanitizer's type checks need the first time (they open a pipe).
    QVERIFY(server.Accept());
    drainEvents();
    QCOMPARE(server.probe.count(EVENTID_ConnectionRequest), 0);
    int requests = 0;
    server.probe.hooks[EVENTID_ConnectionRequest] = [&](const Probe::Event&) {
        // The second and later notices take this branch, after the shortage created in the first
        // has ended.
        if (++requests > 1) {
            server.Accept();
            return;
        }
        // No descriptor for the caller: the accept fails, the caller stays queued.
        NoFreeDescriptors full;
        // Inside a lambda QVERIFY leaves just the lambda; the test function goes on, though the
        // failure is recorded.
        QVERIFY(full.ok);
        QVERIFY(server.Accept()); // still listening
        QVERIFY(!server.IsConnected());
    };
    RawPeer caller;
    QVERIFY(caller.connect(port));
    // The failed accept re-armed the notice: the waiting caller is announced again and taken.
    QTRY_VERIFY(server.IsConnected());
    // One failed and one successful accept; a higher number would mean the notice kept repeating.
    QCOMPARE(requests, 2);
    QVERIFY(!server.IsListening());
}

// The result column is what Send returns, inBand what the peer reads normally, and oob the urgent
// byte, with -1 where none is expected.
void TestWirelet::sendPutsExactBytesOnTheWire_data()
{
    QTest::addColumn<Variant>("buffer");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("urgent");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("inBand");
    QTest::addColumn<int>("oob");

    QTest::newRow("three-character text") << Variant("abc") << 3 << false << 3 << QByteArray("abc") << -1;
    // The text's closing zero is sent too, as the urgent byte, so three characters give a result
    // of 4.
    QTest::newRow("urgent text adds its zero byte out of band")
        << Variant("abc") << 3 << true << 4 << QByteArray("abc") << 0;
    QTest::newRow("five-byte array, length 2")
        << Variant(QByteArray("12345")) << 2 << false << 2 << QByteArray("12") << -1;
    // A length of 1000 must not read past the three characters there are.
    QTest::newRow("length beyond the text is cut to the text")
        << Variant("abc") << 1000 << false << 3 << QByteArray("abc") << -1;
    QTest::newRow("length beyond the array is cut to the array")
        << Variant(QByteArray("xy")) << 1 << false << 1 << QByteArray("x") << -1;
    QTest::newRow("array length far beyond its data")
        << Variant(QByteArray("xy")) << 1000 << false << 2 << QByteArray("xy") << -1;
    // Each character becomes one Latin-1 byte: U+00E9 is 0xE9, while U+20AC has no place in
    // Latin-1 and goes out as a question mark.
    QTest::newRow("non-Latin characters go out as one byte each")
        << Variant(QStringLiteral("\u00e9\u20ac")) << 2 << false << 2 << QByteArray("\xe9?") << -1;
}

void TestWirelet::sendPutsExactBytesOnTheWire()
{
    QFETCH(Variant, buffer);
    QFETCH(int, length);
    QFETCH(bool, urgent);
    QFETCH(int, result);
    QFETCH(QByteArray, inBand);
    QFETCH(int, oob);

    ControlToRaw link;
    QVERIFY(link.open());
    RawPeer& peer = link.peer;
    Ctrl& c = link.c;
    // Set in both cases, so the false rows also show that passing false leaves urgent mode off.
    c.call(DISPID_SetUrgent, {Variant(urgent)});
    QCOMPARE(c.Send(buffer, length), result);
    // Read the urgent byte first: a normal read past the urgent mark discards it.
    if (oob >= 0) {
        int byte = -1;
        QVERIFY(QTest::qWaitFor([&] { return (byte = peer.readOob()) >= 0; }));
        QCOMPARE(byte, oob);
    }
    // drain() returns everything received so far and not just the newest bytes, which is why the
    // same value is expected again further down.
    QTRY_COMPARE(peer.drain(), inBand);
    drainEvents();
    QCOMPARE(peer.drain(), inBand); // nothing more follows
}

// A failed Send returns -1 and reports 10102 the first time; the latch keeps the second failure
// quiet. The connected cases then show that what the variant holds matters too: an empty one fails
// the same way, and a reference is followed to the text behind it.
void TestWirelet::sendWithoutConnectionFailsWithBufferFull()
{
    Ctrl c;
    QCOMPARE(c.Send(Variant("abc"), 3), -1);
    QCOMPARE(c.probe.count(EVENTID_OnError), 1);
    QCOMPARE(c.probe.last(EVENTID_OnError)->args[0].toInt(), 10102);
    QCOMPARE(c.Send(Variant("abc"), 3), -1);
    QCOMPARE(c.probe.count(EVENTID_OnError), 1);

    // An empty variant sends nothing, even when connected.
    Pair p;
    QVERIFY(p.open());
    QCOMPARE(p.client.Send(Variant(), 3), -1);
    QCOMPARE(p.client.probe.last(EVENTID_OnError)->args[0].toInt(), 10102);

    // A reference to a variant holding text sends that text.
    Variant text(QStringLiteral("QUIT"));
    QCOMPARE(p.server.Send(Variant::reference(&text), 4), 4);
    QTRY_COMPARE(p.client.probe.count(EVENTID_OnReceive), 1);
    QCOMPARE(p.client.Receive(0).toText(), QStringLiteral("QUIT"));
}

void TestWirelet::urgentByteArrivesOutOfBand()
{
    ControlToRaw link;
    QVERIFY(link.open());
    RawPeer& peer = link.peer;
    Ctrl& c = link.c;
    Variant got;
    // Reads in the urgent notice alone, so that the byte ends up in got whatever other notices
    // come.
    c.probe.hooks[EVENTID_OnReceive] = [&](const Probe::Event& e) {
        if (e.args[1].toBool())
            got = c.Receive(1);
    };
    QVERIFY(peer.send(QByteArray("!"), MSG_OOB));
    // last() gives null as long as no such event was raised, hence the test before the argument is
    // read.
    QTRY_VERIFY(c.probe.last(EVENTID_OnReceive) && c.probe.last(EVENTID_OnReceive)->args[1].toBool());
    QCOMPARE(c.probe.last(EVENTID_OnReceive)->args[0].toInt(), 10);
    QCOMPARE(got.toBytes(), QByteArray("!"));
    QCOMPARE(c.call(DISPID_BytesReceived).toInt(), 1);
}

// Reading as text takes all five bytes off the connection but returns just the two before the
// zero. BytesReceived says 5, so a host can tell that more came than it sees; reading as bytes
// would keep the rest.
void TestWirelet::receiveTextStopsAtZeroByte()
{
    ControlToRaw link;
    QVERIFY(link.open());
    RawPeer& peer = link.peer;
    Ctrl& c = link.c;
    QVERIFY(peer.send(QByteArray("ab\0cd", 5)));
    QTRY_COMPARE(c.probe.count(EVENTID_OnReceive), 1);
    const Variant got = c.Receive(0);
    QCOMPARE(got.type(), Variant::Type::Text);
    QCOMPARE(got.toText(), QStringLiteral("ab"));
    QCOMPARE(c.call(DISPID_BytesReceived).toInt(), 5);
}

void TestWirelet::receiveIsBoundedByBufferAndReArms()
{
    ControlToRaw link;
    QVERIFY(link.open());
    RawPeer& peer = link.peer;
    Ctrl& c = link.c;
    // The value is read back unchanged and then serves as the upper bound for a single Receive.
    QVERIFY(c.call(DISPID_SetReceiveBuffer, {Variant(int32_t(64000))}).toBool());
    QCOMPARE(c.call(DISPID_GetReceiveBuffer).toInt(), 64000);

    QByteArray all;
    int largest = 0;
    // Each notice is answered with one read. 70000 bytes do not fit into one read of 64000, so the
    // rest has to be announced by a further event or the wait below runs out.
    c.probe.hooks[EVENTID_OnReceive] = [&](const Probe::Event& e) {
        QCOMPARE(e.args[0].toInt(), 10); // whatever the amount waiting
        const QByteArray got = c.Receive(1).toBytes();
        QCOMPARE(int(got.size()), c.call(DISPID_BytesReceived).toInt());
        largest = std::max(largest, int(got.size()));
        all += got;
    };
    // Each byte is 7 more than the one before, modulo 256, so pieces that are missing or out of
    // order show up in the comparison.
    QByteArray data(70000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    QVERIFY(peer.send(data));
    QTRY_COMPARE(all.size(), data.size());
    QCOMPARE(all, data);
    QVERIFY(largest <= 64000);
    QVERIFY(c.probe.count(EVENTID_OnReceive) >= 2); // the rest was announced again
}

void TestWirelet::shortReceivesLoseNothing()
{
    // A receive smaller than what the notice's read took leaves the rest for later receives,
    // each announced again, in order.
    ControlToRaw link;
    QVERIFY(link.open());
    Ctrl& c = link.c;
    QVERIFY(c.call(DISPID_SetReceiveBuffer, {Variant(int32_t(1000))}).toBool());
    // Read back and not taken to be 1000, since the system may impose a minimum of its own. It
    // must stay under 5000, or the data would fit into one read and nothing would be split.
    const int size = c.call(DISPID_GetReceiveBuffer).toInt();
    QVERIFY(size > 0 && size < 5000);
    QByteArray all;
    c.probe.hooks[EVENTID_OnReceive] = [&](const Probe::Event&) {
        const QByteArray got = c.Receive(1).toBytes();
        QVERIFY(int(got.size()) <= size);
        all += got;
    };
    QByteArray data(5000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 13 + 1);
    QVERIFY(link.peer.send(data));
    QTRY_COMPARE(all.size(), data.size());
    QCOMPARE(all, data);
    // No read returns more than size bytes, so there are at least this many notices: with 1000 it
    // is 5, with 2000 it is 2.
    QVERIFY(c.probe.count(EVENTID_OnReceive) >= 5000 / size);
}

// Finding nothing to read is not an error to the host: no event is raised, and the result is an
// empty value of the type asked for. BytesReceived turns to -1, which tells this from a real read.
// A control without a connection returns the empty variant, whatever the type.
void TestWirelet::failedReceiveGivesEmptyResult()
{
    Pair p;
    QVERIFY(p.open());
    const Variant bytes = p.server.Receive(1); // nothing waiting
    QCOMPARE(p.server.call(DISPID_BytesReceived).toInt(), -1);
    QCOMPARE(bytes.type(), Variant::Type::Bytes);
    QCOMPARE(bytes.toBytes().size(), 0);
    const Variant text = p.server.Receive(0);
    QCOMPARE(text.type(), Variant::Type::Text);
    QVERIFY(text.toText().isEmpty());
    QCOMPARE(p.server.probe.count(EVENTID_OnError), 0);

    Ctrl idle;
    QVERIFY(idle.Receive(0).isEmpty()); // not connected: the empty variant
}

// Writing to a connection the peer has reset raises SIGPIPE by default, which would end the whole
// test program. The loop keeps sending until the reset has arrived and Send returns -1.
void TestWirelet::sendToVanishedPeerDoesNotKillProcess()
{
    ControlToRaw link;
    QVERIFY(link.open());
    RawPeer& peer = link.peer;
    Ctrl& c = link.c;
    peer.close();
    ::close(peer.listenFd);
    // Marks the listener as closed, since it was closed by hand and not through the peer.
    peer.listenFd = -1;
    // The first send may still be taken; later ones meet the reset and must fail, not signal.
    QTRY_VERIFY(c.Send(Variant(QByteArray(1000, 'x')), 1000) == -1);
}

// Options are set and read back on a live connection. The sizes are passed once as a 32-bit and
// once as a 16-bit integer, and both have to be accepted.
void TestWirelet::optionsActOnTheDataSocket()
{
    Pair p;
    QVERIFY(p.open());
    Ctrl& c = p.client;
    QCOMPARE(c.call(DISPID_GetStreamOption).toBool(), false);
    QCOMPARE(c.call(DISPID_SetStreamOption).toBool(), true);
    QCOMPARE(c.call(DISPID_GetStreamOption).toBool(), true);
    QCOMPARE(c.call(DISPID_SetSendBuffer, {Variant(int32_t(16000))}).toBool(), true);
    // Linux itself reports twice the buffer size that was set, so this equality is about the value
    // the control hands to the host.
    QCOMPARE(c.call(DISPID_GetSendBuffer).toInt(), 16000);
    QCOMPARE(c.call(DISPID_SetReceiveBuffer, {Variant(int16_t(16000))}).toBool(), true);
    QCOMPARE(c.call(DISPID_GetReceiveBuffer).toInt(), 16000);
    c.call(DISPID_SocketDebug, {Variant(false)}); // needs privileges to switch on; must not fail
    QCOMPARE(c.probe.count(EVENTID_OnError), 0);
}

// With no socket behind them the getters return 0 or false and the setters false, and no error
// event is raised. ReuseAddress is tried in both modes, as it too has nothing to act on.
void TestWirelet::optionsWithoutSocketDoNotFail()
{
    Ctrl c;
    QCOMPARE(c.call(DISPID_GetSendBuffer).toInt(), 0);
    QCOMPARE(c.call(DISPID_GetReceiveBuffer).toInt(), 0);
    QCOMPARE(c.call(DISPID_SetSendBuffer, {Variant(int32_t(1000))}).toBool(), false);
    QCOMPARE(c.call(DISPID_GetStreamOption).toBool(), false);
    QCOMPARE(c.call(DISPID_SetStreamOption).toBool(), false);
    QCOMPARE(c.call(DISPID_SocketDebug, {Variant(true)}).toBool(), false);
    c.call(DISPID_ReuseAddress);
    c.Blocking(true);
    c.call(DISPID_ReuseAddress);
    c.CloseSocket();
    QVERIFY(c.probe.events.empty());
}

void TestWirelet::namesAndAddresses()
{
    Ctrl c;
    QCOMPARE(c.call(DISPID_RemoteAddress).toText(), QString());
    // Without a connection the address is empty, but the name is the word "Error", so a host
    // cannot test both in the same way.
    QCOMPARE(c.call(DISPID_RemoteName).toText(), QStringLiteral("Error"));
    const QString host = c.call(DISPID_HostName).toText();
    QVERIFY(!host.isEmpty());
    // The host name handed out is at most 49 characters long.
    QVERIFY(host.size() <= 49);
    // The address depends on the machine, so just its dotted form is checked; the rules for
    // choosing it are tested with fixed input in hostAddressSkipsLoopback.
    const QString address = c.call(DISPID_HostAddress).toText();
    QVERIFY2(QRegularExpression(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"))
                 .match(address)
                 .hasMatch(),
             qPrintable(address));

    Pair p;
    QVERIFY(p.open());
    QCOMPARE(p.client.call(DISPID_RemoteAddress).toText(), QStringLiteral("127.0.0.1"));
    QCOMPARE(p.server.call(DISPID_RemoteAddress).toText(), QStringLiteral("127.0.0.1"));
    const QString name = p.client.call(DISPID_RemoteName).toText();
    QVERIFY(!name.isEmpty());

    // The default route as the kernel's table gives it.
    const QByteArray table = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\n"
                             "eth0\t0007A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\n"
                             "eth0\t00000000\t0107A8C0\t0003\t0\t0\t100\t00000000\t0\n";
    // The default route is the line whose destination is 00000000. A table with nothing but its
    // heading gives an empty name, so the heading itself is not taken for an interface.
    QCOMPARE(LocalAddress::defaultRouteInterface(table), QStringLiteral("eth0"));
    QCOMPARE(LocalAddress::defaultRouteInterface("Iface\tDestination\n"), QString());
}

// The rows follow the order of preference: an address the host name resolves to outside loopback,
// then the default route's interface if it is up, then the first other interface that is up, then
// the name's own loopback address, and last the loopback interface.
void TestWirelet::hostAddressSkipsLoopback_data()
{
    using If = LocalAddress::Interface;
    // inet_addr gives the address in network byte order, the form in which both the resolved list
    // and the interfaces hold it.
    const auto ip = [](const char* dotted) { return inet_addr(dotted); };
    QTest::addColumn<std::vector<uint32_t>>("resolved");
    QTest::addColumn<QString>("defaultRoute");
    QTest::addColumn<std::vector<If>>("interfaces");
    QTest::addColumn<QString>("expected");
    const std::vector<If> lan{{"lo", ip("127.0.0.1"), true, true},
                              {"wlan0", ip("10.1.1.5"), true, false},
                              {"eth0", ip("192.168.7.20"), true, false}};
    QTest::newRow("name resolves to a real address")
        << std::vector<uint32_t>{ip("127.0.1.1"), ip("192.168.7.20")} << "wlan0" << lan << "192.168.7.20";
    QTest::newRow("name on 127.0.1.1: default route interface")
        << std::vector<uint32_t>{ip("127.0.1.1")} << "eth0" << lan << "192.168.7.20";
    QTest::newRow("no default route: first interface up")
        << std::vector<uint32_t>{ip("127.0.1.1")} << "" << lan << "10.1.1.5";
    // eth0 is the default route but is marked as down, so usb0 is taken and not the address eth0
    // still carries.
    QTest::newRow("default route interface down: first interface up")
        << std::vector<uint32_t>{ip("127.0.1.1")} << "eth0"
        << std::vector<If>{{"lo", ip("127.0.0.1"), true, true},
                           {"eth0", ip("192.168.7.20"), false, false},
                           {"usb0", ip("10.9.0.2"), true, false}}
        << "10.9.0.2";
    QTest::newRow("only loopback: the name's own address")
        << std::vector<uint32_t>{ip("127.0.1.1")} << ""
        << std::vector<If>{{"lo", ip("127.0.0.1"), true, true}} << "127.0.1.1";
    QTest::newRow("name does not resolve, nothing but loopback")
        << std::vector<uint32_t>{} << "" << std::vector<If>{{"lo", ip("127.0.0.1"), true, true}}
        << "127.0.0.1";
}

void TestWirelet::hostAddressSkipsLoopback()
{
    QFETCH(std::vector<uint32_t>, resolved);
    QFETCH(QString, defaultRoute);
    QFETCH(std::vector<LocalAddress::Interface>, interfaces);
    QFETCH(QString, expected);
    // choose() gets all its input as arguments, so the result does not depend on the network of
    // the machine running the test.
    QCOMPARE(LocalAddress::choose(resolved, defaultRoute, interfaces), expected);
    // These checks do not depend on the row, so one row is enough. Comparing with a QByteArray
    // compares the text of the tag and not two pointers.
    if (QTest::currentDataTag() == QByteArrayLiteral("name resolves to a real address")) {
        // The kernel's route table, as Linux writes it.
        const QByteArray table = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\n"
                                 "eth0\t0007A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\n"
                                 "eth0\t00000000\t0107A8C0\t0003\t0\t0\t100\t00000000\t0\n";
        QCOMPARE(LocalAddress::defaultRouteInterface(table), QStringLiteral("eth0"));
        QCOMPARE(LocalAddress::defaultRouteInterface("Iface\tDestination\n"), QString());
    }
}

// ---- blocking mode ----

namespace {

// A blocking control connected to a raw peer.
struct BlockingToRaw {
    RawPeer peer;
    Ctrl c;
    // The mode has to be set before Connect. A blocking Connect returns once the connection
    // stands, so the peer can accept straight away without waiting for the event loop.
    bool open()
    {
        const int port = peer.listen();
        c.Blocking(true);
        return c.Connect(port) && peer.accept();
    }
};

// The prefix comes from the caller and not from the text's length, so a test can use a longer form
// than the length needs.
QByteArray record(const QByteArray& prefix, const QByteArray& text)
{
    return prefix + text;
}

// Repeats a to z, so 28 characters give the alphabet and then "ab". There is no zero byte and
// nothing outside Latin-1, so the text survives conversion in both directions byte for byte.
QByteArray pattern(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char('a' + i % 26);
    return b;
}

} // namespace

// In blocking mode the Connected event is raised from within Connect, and the control already
// counts as connected when the hook runs.
void TestWirelet::blockingConnectRaisesConnectedBeforeReturning()
{
    RawPeer peer;
    const int port = peer.listen();
    Ctrl c;
    c.Blocking(true);
    bool connectedInside = false;
    c.probe.hooks[EVENTID_Connected] = [&](const Probe::Event&) { connectedInside = c.IsConnected(); };
    QVERIFY(c.Connect(port));
    QCOMPARE(c.probe.count(EVENTID_Connected), 1); // already raised when Connect returned
    QVERIFY(connectedInside);
    QVERIFY(peer.accept());
    QCOMPARE(c.call(DISPID_RemoteAddress).toText(), QStringLiteral("127.0.0.1"));
    // The options act on the non-blocking socket only; in blocking mode they do nothing.
    QCOMPARE(c.call(DISPID_GetSendBuffer).toInt(), 0);
    // A byte array is turned down here with -1, although the control is connected; the other
    // blocking tests send text.
    QCOMPARE(c.Send(Variant(QByteArray("xy")), 2), -1);
}

// Blocking mode reports failed connects by message box and a false result, with no error event. An
// address that refuses and a name that does not resolve give one box each.
void TestWirelet::blockingConnectFailureShowsBox()
{
    Ctrl c;
    c.Blocking(true);
    QVERIFY(!c.Connect(freePort()));
    QCOMPARE(m_boxes.boxes.size(), size_t(1));
    QCOMPARE(m_boxes.boxes[0].text, QStringLiteral("Cannot Connect to Remote Host"));
    QCOMPARE(m_boxes.boxes[0].title, QStringLiteral("Warning"));
    QCOMPARE(m_boxes.boxes[0].icon, MessageBoxHandler::Icon::Information);
    QVERIFY(!c.Connect(80, QStringLiteral("no-such-host.invalid")));
    QCOMPARE(m_boxes.boxes.size(), size_t(2));
    QCOMPARE(c.probe.count(EVENTID_OnError), 0);
    QVERIFY(!c.IsConnected());
}

// Covers both sides of each change of form. Lengths to 254 take one byte. From 255 a byte ff is
// followed by two bytes, low byte first: 300 is 0x012c and gives 2c 01. From 65534 three bytes ff
// are followed by four: 70000 is 0x00011170 and gives 70 11 01 00. Prefixes holding a zero byte
// need the explicit size, or the literal would end there.
void TestWirelet::recordPrefixOnTheWire_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("prefix");
    QTest::newRow("empty text") << 0 << QByteArray("\x00", 1);
    QTest::newRow("3 characters, 1-byte form") << 3 << QByteArray("\x03");
    QTest::newRow("254, last 1-byte length") << 254 << QByteArray("\xfe");
    QTest::newRow("255, first 3-byte length") << 255 << QByteArray("\xff\xff\x00", 3);
    QTest::newRow("300, 3-byte form") << 300 << QByteArray("\xff\x2c\x01");
    QTest::newRow("65533, last 3-byte length") << 65533 << QByteArray("\xff\xfd\xff");
    QTest::newRow("65534, first 7-byte length") << 65534 << QByteArray("\xff\xff\xff\xfe\xff\x00\x00", 7);
    QTest::newRow("70000, 7-byte form") << 70000 << QByteArray("\xff\xff\xff\x70\x11\x01\x00", 7);
}

void TestWirelet::recordPrefixOnTheWire()
{
    QFETCH(int, length);
    QFETCH(QByteArray, prefix);
    BlockingToRaw b;
    QVERIFY(b.open());
    const QByteArray text = pattern(length);
    // The peer reads while the sender waits for room, as it would on another machine.
    QTimer reader;
    connect(&reader, &QTimer::timeout, [&] { b.peer.drain(); });
    reader.start(0);
    // The result counts the characters without the prefix: 300 characters return 300, though 303
    // bytes are sent.
    QCOMPARE(b.c.Send(Variant(QString::fromLatin1(text)), 1), length); // Length is not used
    reader.stop();
    QTRY_COMPARE(b.peer.drain().size(), prefix.size() + length);
    QCOMPARE(b.peer.received, prefix + text);
}

void TestWirelet::recordReaderTakesAllThreeForms()
{
    BlockingToRaw b;
    QVERIFY(b.open());
    const QByteArray big = pattern(20000); // passes the 8192-byte buffer in pieces
    // "seven" has a 7-byte prefix though its length of 5 would fit into one byte, so the reader
    // has to go by the form and not expect the shortest. The last prefix holds 20 4e, which is
    // 0x4e20 or 20000.
    const QByteArray wire = record("\x02", "hi") + record(QByteArray("\xff\x2c\x01"), pattern(300)) +
                            record(QByteArray("\xff\xff\xff\x05\x00\x00\x00", 7), "seven") +
                            record(QByteArray("\xff\xff\xff\x20\x4e\x00\x00", 7), big);
    QString got;
    // Text is added up over the notices, because the split into notices depends on how the bytes
    // arrive; the joined text is what counts.
    b.c.probe.hooks[EVENTID_OnReceive] = [&](const Probe::Event&) { got += b.c.Receive(0).toText(); };
    QVERIFY(b.peer.send(wire));
    const QString expected = QStringLiteral("hi") + QString::fromLatin1(pattern(300)) +
                             QStringLiteral("seven") + QString::fromLatin1(big);
    QTRY_COMPARE(got.size(), expected.size());
    QCOMPARE(got, expected);
}

// Two blocking controls talk in records, but the reader does not see their borders: one Receive
// returns both texts joined, so a host needing separate messages has to mark them itself.
void TestWirelet::bufferedRecordsComeBackTogether()
{
    Ctrl server, client;
    server.Blocking(true);
    client.Blocking(true);
    const int port = freePort();
    // Accept returns false here as well when it takes the caller.
    server.probe.hooks[EVENTID_ConnectionRequest] = [&](const Probe::Event&) { QVERIFY(!server.Accept()); };
    QVERIFY(server.Listen(port));
    QVERIFY(client.Connect(port));
    QTRY_VERIFY(server.IsConnected());
    QCOMPARE(server.probe.count(EVENTID_Connected), 0);
    QCOMPARE(client.Send(Variant("first"), 0), 5);
    // Eight characters give 8, as the accented one takes a single byte. The length argument of 0
    // has no effect.
    QCOMPARE(client.Send(Variant(QStringLiteral("second \u00e9")), 0), 8);
    QTRY_COMPARE(server.probe.count(EVENTID_OnReceive), 1);
    const Variant got = server.Receive(1); // text whatever the type asked for
    QCOMPARE(got.type(), Variant::Type::Text);
    QCOMPARE(got.toText(), QStringLiteral("firstsecond \u00e9"));
    QCOMPARE(server.call(DISPID_BytesReceived).toInt(), 0); // blocking receives leave it alone

    // And back, then the peer's close.
    QCOMPARE(server.Send(Variant("ok"), 2), 2);
    QTRY_COMPARE(client.probe.count(EVENTID_OnReceive), 1);
    QCOMPARE(client.Receive(0).toText(), QStringLiteral("ok"));
    server.CloseSocket();
    QTRY_COMPARE(client.probe.count(EVENTID_Closed), 1);
    // The flag outlasts the peer's close in blocking mode too.
    QVERIFY(client.IsConnected());
}

void TestWirelet::recordsArrivedBeforeReceiveComeTogether_data()
{
    QTest::addColumn<QList<QByteArray>>("arrivals");
    QTest::addColumn<QString>("expected");
    // The literals are split after the escape because a hex escape takes in every hex digit that
    // follows: written together, "\x05first" would start with the single byte 0x5f.
    QTest::newRow("two records, events between them") << QList<QByteArray>{"\x05"
                                                                           "first",
                                                                           "\x06"
                                                                           "second"}
                                                      << QStringLiteral("firstsecond");
    QTest::newRow("three records in three arrivals") << QList<QByteArray>{"\x01"
                                                                          "a",
                                                                          "\x01"
                                                                          "b",
                                                                          "\x01"
                                                                          "c"}
                                                     << QStringLiteral("abc");
    // The first piece ends inside the second record, with 3 of its 6 characters; the rest comes
    // with the second piece, and Receive has to put them together.
    QTest::newRow("second record cut over two arrivals") << QList<QByteArray>{"\x05"
                                                                              "first"
                                                                              "\x06"
                                                                              "sec",
                                                                              "ond"}
                                                         << QStringLiteral("firstsecond");
}

void TestWirelet::recordsArrivedBeforeReceiveComeTogether()
{
    QFETCH(QList<QByteArray>, arrivals);
    QFETCH(QString, expected);
    BlockingToRaw b;
    QVERIFY(b.open());
    // The host sees the first notice but reads only once everything is there.
    for (const QByteArray& piece : arrivals) {
        QVERIFY(b.peer.send(piece));
        QTRY_VERIFY(b.c.probe.count(EVENTID_OnReceive) >= 1);
        // Lets the control take in each piece before the next is sent, so that they really arrive
        // separately; the wait above is already satisfied from the second piece on.
        drainEvents();
    }
    QCOMPARE(b.c.Receive(0).toText(), expected);
}

// The caller connects from a timer set for 20 ms, by when Accept is already waiting. That timer
// can fire only if Accept keeps the event loop running; otherwise the call would not return.
void TestWirelet::blockingAcceptWaitsForCaller()
{
    Ctrl c;
    c.Blocking(true);
    const int port = freePort();
    QVERIFY(c.Listen(port));
    RawPeer caller;
    QTimer::singleShot(20, [&] { caller.connect(port); });
    QVERIFY(!c.Accept()); // returned only once the caller was taken
    QVERIFY(c.IsConnected());
    QVERIFY(!c.IsListening());
    QCOMPARE(c.probe.count(EVENTID_Connected), 0);
}

// Shows that a waiting Receive holds up neither timers nor other controls. The record announces
// 0x0a, or 10, characters and brings 5. The timer at 10 ms sends a ping over the other connection,
// which is delivered inside the wait, and at 60 ms the missing 5 arrive and let Receive return.
void TestWirelet::blockingWaitKeepsDispatchingEvents()
{
    BlockingToRaw b;
    QVERIFY(b.open());
    Pair other;
    QVERIFY(other.open());

    QStringList order;
    other.server.probe.hooks[EVENTID_OnReceive] = [&](const Probe::Event&) {
        order << QStringLiteral("other:") + other.server.Receive(0).toText();
    };
    QString got;
    b.c.probe.hooks[EVENTID_OnReceive] = [&](const Probe::Event&) {
        // Only half the record is there: this waits, and everything below runs inside it.
        QTimer::singleShot(10, [&] {
            order << QStringLiteral("timer");
            other.client.Send(Variant("ping"), 4);
        });
        QTimer::singleShot(60, [&] { b.peer.send("world"); });
        got = b.c.Receive(0).toText();
        order << QStringLiteral("received");
    };
    QVERIFY(b.peer.send(QByteArray("\x0ahello")));
    QTRY_COMPARE(got, QStringLiteral("helloworld"));
    QCOMPARE(order, (QStringList{"timer", "other:ping", "received"}));
}

// The host may close or release a control while one of its own calls is still waiting. The call
// then has to return with an empty or failed result, and the control must last until it has.
void TestWirelet::closeInsideOwnBlockingWait()
{
    {
        // A receive waiting for the rest of a record; a timer closes the control under it.
        BlockingToRaw b;
        QVERIFY(b.open());
        // A value Receive would not return here, so the empty text checked below proves that the
        // call came back and stored its result.
        Variant got(QStringLiteral("unset"));
        b.c.probe.hooks[EVENTID_OnReceive] = [&](const Probe::Event&) {
            QTimer::singleShot(10, [&] {
                b.c.CloseSocket();
                b.c.release();
            });
            got = b.c.Receive(0);
        };
        // Announces 10 characters and brings 3, so Receive cannot finish by itself.
        QVERIFY(b.peer.send(QByteArray("\x0ahel")));
        QTRY_VERIFY(!b.c.control);
        QCOMPARE(got.toText(), QString());
        QTRY_VERIFY(b.peer.peerClosed());
    }
    {
        // A send waiting for room; the host lets go of the control from a timer. The wait ends
        // at once and the control goes when the call returns.
        BlockingToRaw b;
        QVERIFY(b.open());
        // Kept apart because release() clears b.c.control while Invoke is still running. The
        // pointer is not used again after Invoke returns, when the control is gone.
        Control* c = b.c.control;
        QTimer::singleShot(30, [&] { b.c.release(); });
        // 4 << 20 is 4194304 characters, far more than the socket buffers take while the peer does
        // not read, so Send is still waiting when the timer fires at 30 ms.
        const std::vector<Variant> args{Variant(QString(4 << 20, QLatin1Char('x'))), Variant(int32_t(0))};
        Variant result;
        QCOMPARE(c->Invoke(DISPID_Send, args, &result), S_OK);
        QCOMPARE(result.toInt(), -1);
        QVERIFY(!b.c.control);
        // The peer sees the end of the stream only after reading what was sent before it, so it
        // drains on every pass.
        QVERIFY(QTest::qWaitFor([&] {
            b.peer.drain();
            return b.peer.peerClosed();
        }));
    }
}

// A second Send while the first is partly written would put its bytes into the middle of the
// record. It has to fail with -1 and 10102 and write nothing, while the first goes on to the end.
void TestWirelet::nestedSendOnBusySocketFailsCleanly()
{
    BlockingToRaw b;
    QVERIFY(b.open());
    const QByteArray big = pattern(4 << 20);
    int nested = 0;
    QTimer::singleShot(10, [&] { nested = b.c.Send(Variant("intruder"), 0); });
    QTimer reader;
    connect(&reader, &QTimer::timeout, [&] { b.peer.drain(); });
    // Reading starts well after the nested Send at 10 ms, so that the big one is still stuck at
    // that moment.
    QTimer::singleShot(30, [&] { reader.start(0); });
    QCOMPARE(b.c.Send(Variant(QString::fromLatin1(big)), 0), big.size());
    QCOMPARE(nested, -1);
    QCOMPARE(b.c.probe.last(EVENTID_OnError)->args[0].toInt(), 10102);
    QTRY_COMPARE(b.peer.drain().size(), 7 + big.size());
    reader.stop();
    // 4194304 is 0x00400000, written low byte first as 00 00 40 00 after the three ff bytes.
    QCOMPARE(b.peer.received, QByteArray("\xff\xff\xff\x00\x00\x40\x00", 7) + big); // the record intact
}

// The second record claims 0xfffffff0 characters, close to 4 GiB. The control must not wait for
// them or reserve room: it raises 10053 and drops the connection. The complete record "ok" in
// front of it still reaches the host.
void TestWirelet::hugeRecordLengthDropsConnection()
{
    BlockingToRaw b;
    QVERIFY(b.open());
    Variant got;
    b.c.probe.hooks[EVENTID_OnReceive] = [&](const Probe::Event&) { got = b.c.Receive(0); };
    QVERIFY(b.peer.send(QByteArray("\x02ok\xff\xff\xff\xf0\xff\xff\xff"
                                   "data",
                                   14)));
    QTRY_COMPARE(b.c.probe.count(EVENTID_OnError), 1);
    QCOMPARE(b.c.probe.last(EVENTID_OnError)->args[0].toInt(), 10053);
    QCOMPARE(got.toText(), QStringLiteral("ok"));
    QTRY_VERIFY(b.peer.peerClosed());
}

namespace {
// Counts socket activations delivered anywhere in the application.
class ActivationCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::SockAct)
            ++count;
        return QObject::eventFilter(watched, e);
    }
};
} // namespace

// The waits are nested: a's Receive starts, at 10 ms b's Receive starts inside it, and it has to
// return before a's can. a's data comes at 20 ms and b's at 150 ms. For those 130 ms a's socket is
// readable with nobody reading, and a notifier left switched on would fire on every pass of the
// loop.
void TestWirelet::waitUnderAnotherWaitDoesNotSpin()
{
    // a's receive waits; its data comes while a timer's receive on b waits inside it, so a
    // cannot take its data until b's arrives. a's readiness must not fire on every pass.
    BlockingToRaw a, b;
    QVERIFY(a.open());
    QVERIFY(b.open());
    QString inner;
    ActivationCounter counter;
    QTimer::singleShot(10, [&] { inner = b.c.Receive(0).toText(); });
    QTimer::singleShot(20, [&] {
        a.peer.send("\x01x");
        qApp->installEventFilter(&counter);
    });
    QTimer::singleShot(150, [&] {
        qApp->removeEventFilter(&counter);
        b.peer.send("\x01y");
    });
    QCOMPARE(a.c.Receive(0).toText(), QStringLiteral("x"));
    QCOMPARE(inner, QStringLiteral("y"));
    // The bound is loose on purpose: a few activations are normal, while a spinning loop would
    // give far more than 20.
    QVERIFY2(counter.count < 20, qPrintable(QString::number(counter.count)));
}

void TestWirelet::unreadNoticeUnderAWaitComesOnce()
{
    // A non-blocking control's data-arrived handler waits (a blocking receive elsewhere) before
    // it reads: the notice is not re-armed meanwhile, so it neither repeats nor spins.
    Pair p;
    QVERIFY(p.open());
    BlockingToRaw b;
    QVERIFY(b.open());
    ActivationCounter counter;
    QString inner, outer;
    p.server.probe.hooks[EVENTID_OnReceive] = [&](const Probe::Event&) {
        // A repeated notice after the wait returns here without reading; the event count at the
        // end would still show it.
        if (!inner.isEmpty())
            return;
        // A zero timer starts the count from within the wait below, so the activation that led to
        // this handler is not included.
        QTimer::singleShot(0, [&] { qApp->installEventFilter(&counter); });
        QTimer::singleShot(100, [&] {
            qApp->removeEventFilter(&counter);
            b.peer.send("\x01y");
        });
        // Waits about 100 ms while the server's own data stays unread, and just then its notice
        // must stay off.
        inner = b.c.Receive(0).toText();
        outer = p.server.Receive(0).toText();
    };
    QCOMPARE(p.client.Send(Variant("x"), 1), 1);
    QTRY_COMPARE(outer, QStringLiteral("x"));
    QCOMPARE(inner, QStringLiteral("y"));
    QCOMPARE(p.server.probe.count(EVENTID_OnReceive), 1);
    QVERIFY2(counter.count < 20, qPrintable(QString::number(counter.count)));
}

// The handler releases the very control that is raising the event, so the control has to stay
// valid until the handler has returned to it.
void TestWirelet::releaseInsideEventHandler()
{
    Pair p;
    QVERIFY(p.open());
    p.server.probe.hooks[EVENTID_OnReceive] = [&](const Probe::Event&) { p.server.release(); };
    QCOMPARE(p.client.Send(Variant("x"), 1), 1);
    QTRY_VERIFY(!p.server.control);
    // Closed with unread data, the server's socket resets rather than closes.
    QTRY_COMPARE(p.client.probe.count(EVENTID_Closed) + p.client.probe.count(EVENTID_OnError), 1);
}

// Supplies main() with an application object and runs the slots. The generated .moc file has to be
// included after it because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TestWirelet)
#include "tst_wirelet.moc"
