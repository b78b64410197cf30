// SPDX-License-Identifier: GPL-3.0-or-later
// The port mapper's states and lease renewal against a scripted router: forwarding, renewal
// before the lease ends, removal, a router that refuses, one that is missing and one that hangs.
#include "ExternalAddress.h"
#include "PortMapper.h"
#include "SystemMessages.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <map>

namespace {

// A router whose answers the test sets; it records each request. Called on the mapper's thread.
class FakeGateway : public PortGateway {
public:
    // One complete set of answers. Tests swap it whole and the gateway reads it as a copy, so a
    // request never sees half of a change.
    struct Script {
        Found found{
            true, QStringLiteral("UPnP IGD"), QStringLiteral("203.0.113.7"), QStringLiteral("10.0.0.2"), {}};
        // The lease granted, whatever the mapper asked for; 0 makes the forwarding permanent.
        int leaseSeconds = 3600;
        std::map<std::uint16_t, QString> refused; // port and the router's error
        bool hang = false;                        // discover waits until release()
    };

    // Takes effect at the next request. A discover() waiting in m_gate reads the script again when
    // it wakes, so it answers from the newest one.
    void setScript(const Script& script)
    {
        QMutexLocker lock(&m_mutex);
        m_script = script;
    }
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    // Matches the whole text of a call: "add 6003 3600" does not count a request for another
    // lease.
    int count(const QString& call) const { return int(calls().count(call)); }
    void release() { m_gate.release(); }

    // Recorded before any wait, so a test can see the request while the router hangs. script()
    // returns a copy and drops the mutex before acquire(); with the mutex held there, calls()
    // would block the test's thread.
    Found discover() override
    {
        record(QStringLiteral("discover"));
        if (script().hang)
            m_gate.acquire();
        return script().found;
    }
    Mapped addMapping(std::uint16_t port, int leaseSeconds) override
    {
        // Records the lease asked for, not the one granted: a router that grants 2 s still shows
        // "add 6001 3600".
        record(QStringLiteral("add %1 %2").arg(port).arg(leaseSeconds));
        // One copy serves the whole answer: the iterator below points into it, and the refusal and
        // the lease come from the same script.
        const Script s = script();
        if (const auto refused = s.refused.find(port); refused != s.refused.end())
            return {false, 0, refused->second};
        return {true, s.leaseSeconds, {}};
    }
    QString removeMapping(std::uint16_t port) override
    {
        record(QStringLiteral("remove %1").arg(port));
        return {};
    }

private:
    Script script() const
    {
        QMutexLocker lock(&m_mutex);
        return m_script;
    }
    void record(const QString& call)
    {
        QMutexLocker lock(&m_mutex);
        m_calls << call;
    }

    // Guards m_script and m_calls, which the test's thread and the mapper's both use; mutable
    // because the const readers lock it too.
    mutable QMutex m_mutex;
    Script m_script;
    QStringList m_calls;
    // Starts at zero, so discover() waits until release(). Each release lets one discover()
    // through, and one made early is kept for the next wait.
    QSemaphore m_gate;
};

// A mapper with its log, its external address and a fake router. Members are destroyed in reverse
// order, so the mapper goes before the log and the address it was given; keep it declared last.
struct Fixture {
    explicit Fixture(const FakeGateway::Script& script = {})
    {
        // The script is set before the mapper exists, so its first request already sees it. The
        // raw pointer has to be taken before the move, which leaves fake null.
        auto fake = std::make_unique<FakeGateway>();
        fake->setScript(script);
        gateway = fake.get();
        mapper = std::make_unique<PortMapper>(std::move(fake), log, external);
    }
    // Drops whatever else is in the log, so tests can compare the full list or its size.
    QStringList mappingLines() const
    {
        QStringList lines;
        for (const QString& line : log.lines())
            if (line.startsWith(QLatin1String("Port mapping: ")))
                lines << line;
        return lines;
    }

    SystemMessages log;
    ExternalAddress external;
    FakeGateway* gateway = nullptr; // owned by the mapper
    std::unique_ptr<PortMapper> mapper;
};

// In the order the mapper asks for them and names them in its messages, not in numeric order; the
// exact comparisons below depend on it.
const QStringList AllPorts = {"6001", "5999", "6000", "6002", "6003"};

} // namespace

// Except for renewDelay, each test builds its own Fixture and drives it with start() and stop().
// Results come back while the event loop runs, so a plain check directly after a call sees the
// state before the router's answer, and the QTRY macros wait for the one after.
class TestPortMapper : public QObject {
    Q_OBJECT
private slots:
    void renewDelay_data();
    void renewDelay();
    void forwardsRenewsAndRemoves();
    void refusedPorts_data();
    void refusedPorts();
    void noRouterIsOneLine();
    void hangingRouterNeverBlocks();
    void renewalFailureRetries();
    void startWhileClosingStartsAgain();
};

void TestPortMapper::renewDelay_data()
{
    QTest::addColumn<int>("lease");
    QTest::addColumn<int>("delay");
    // Half the lease, in milliseconds: 3600 s * 1000 / 2 = 1800000.
    QTest::newRow("an hour: renewed at half an hour") << 3600 << 1800000;
    QTest::newRow("one second: half of it") << 1 << 500;
    // A lease of 0 never ends, and -1 says that no renewal is due.
    QTest::newRow("permanent: never") << 0 << -1;
    // Half of 2147483647 s is about 1.07e12 ms, more than an int holds, so the delay is capped at
    // the largest int, about 24.8 days.
    QTest::newRow("a router's largest lease stays in range") << 0x7fffffff << 0x7fffffff;
}

void TestPortMapper::renewDelay()
{
    QFETCH(int, lease);
    QFETCH(int, delay);
    QCOMPARE(PortMapper::renewDelayMs(lease), delay);
}

void TestPortMapper::forwardsRenewsAndRemoves()
{
    FakeGateway::Script script;
    script.leaseSeconds = 2; // the router grants less than asked: renewed after 1 s
    Fixture f(script);
    // Made before start() so that no change is missed. The count below must be 1: the address is
    // announced once for the round, not once per port.
    QSignalSpy addressSpy(&f.external, &ExternalAddress::changed);
    f.mapper->start();
    QCOMPARE(f.mapper->state(), PortMapper::State::Opening);
    QTRY_COMPARE(f.mapper->state(), PortMapper::State::Mapped);
    QCOMPARE(f.external.address(), QStringLiteral("203.0.113.7"));
    QCOMPARE(addressSpy.count(), 1);
    QStringList added;
    for (const QString& port : AllPorts)
        added << QStringLiteral("add %1 3600").arg(port);
    // The whole list is compared: one search, then one request per port in order, and nothing else
    // yet. The first renewal, due after 1 s, would add to it.
    QCOMPARE(f.gateway->calls(), QStringList{QStringLiteral("discover")} + added);
    QCOMPARE(f.mappingLines(), QStringList{QStringLiteral(
                                   "Port mapping: the router (UPnP IGD) forwards TCP ports 6001, 5999, 6000, "
                                   "6002 and 6003 of 203.0.113.7 to this machine (10.0.0.2), renewed before "
                                   "each lease of 2 s ends.")});
    QVERIFY(f.mapper->renewTimer().isActive());
    QCOMPARE(f.mapper->renewTimer().interval(), 1000);

    // Renewed before the 2 s lease ends, without looking for the router again.
    QElapsedTimer sinceGrant;
    sinceGrant.start();
    // 6003 is the last port of a round, so its second request shows that the renewal has reached
    // every port. The 3 s is only the limit of the wait; the check below holds it to the 2 s
    // lease.
    QTRY_COMPARE_WITH_TIMEOUT(f.gateway->count(QStringLiteral("add 6003 3600")), 2, 3000);
    QVERIFY2(sinceGrant.elapsed() < 2000, qPrintable(QString::number(sinceGrant.elapsed())));
    QCOMPARE(f.gateway->count(QStringLiteral("discover")), 1);
    // A renewal that succeeds is not logged.
    QCOMPARE(f.mappingLines().size(), 1);

    // The spy is in place before stop(), and wait() runs the event loop that brings the removal's
    // result.
    QSignalSpy stopped(f.mapper.get(), &PortMapper::stopped);
    f.mapper->stop();
    QVERIFY(stopped.wait(2000));
    QCOMPARE(f.mapper->state(), PortMapper::State::Off);
    QVERIFY(!f.mapper->renewTimer().isActive());
    QVERIFY(f.external.address().isEmpty());
    for (const QString& port : AllPorts)
        QCOMPARE(f.gateway->count(QStringLiteral("remove ") + port), 1);
    QCOMPARE(f.mappingLines().last(),
             QStringLiteral(
                 "Port mapping: the router no longer forwards TCP ports 6001, 5999, 6000, 6002 and 6003."));
}

void TestPortMapper::refusedPorts_data()
{
    QTest::addColumn<QList<int>>("refused");
    QTest::addColumn<int>("lease");
    QTest::addColumn<PortMapper::State>("state");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one port held by another machine")
        << QList<int>{6002} << 3600 << PortMapper::State::Mapped
        << QStringList{"Port mapping: the router (UPnP IGD) forwards TCP ports 6001, 5999, 6000 and 6003 of "
                       "203.0.113.7 to this machine (10.0.0.2), renewed before each lease of 3600 s ends.",
                       "Port mapping: the router refused 6002 (ConflictInMappingEntry (718))."};
    // With nothing forwarded the state is Failed, and a single line carries all the refusals
    // instead of a forwarding line and a second one.
    QTest::newRow("every port refused")
        << QList<int>{6001, 5999, 6000, 6002, 6003} << 3600 << PortMapper::State::Failed
        << QStringList{
               "Port mapping: the router (UPnP IGD) refused every port: 6001 (ConflictInMappingEntry "
               "(718)), 5999 (ConflictInMappingEntry (718)), 6000 (ConflictInMappingEntry (718)), 6002 "
               "(ConflictInMappingEntry (718)), 6003 (ConflictInMappingEntry (718))."};
    // No port is refused, but the lease of 0 changes the end of the message and leaves the renewal
    // timer off.
    QTest::newRow("permanent forwarding: nothing to renew")
        << QList<int>{} << 0 << PortMapper::State::Mapped
        << QStringList{
               "Port mapping: the router (UPnP IGD) forwards TCP ports 6001, 5999, 6000, 6002 and 6003 of "
               "203.0.113.7 to this machine (10.0.0.2), until they are removed."};
}

void TestPortMapper::refusedPorts()
{
    QFETCH(QList<int>, refused);
    QFETCH(int, lease);
    QFETCH(PortMapper::State, state);
    QFETCH(QStringList, lines);
    FakeGateway::Script script;
    script.leaseSeconds = lease;
    for (const int port : refused)
        script.refused[std::uint16_t(port)] = QStringLiteral("ConflictInMappingEntry (718)");
    Fixture f(script);
    f.mapper->start();
    // Waits for any state after Opening, so a wrong outcome fails at once in the next comparison,
    // which prints it, rather than by running out of time.
    QTRY_VERIFY(f.mapper->state() != PortMapper::State::Opening);
    QCOMPARE(f.mapper->state(), state);
    QCOMPARE(f.mappingLines(), lines);
    QVERIFY(!f.mapper->renewTimer().isActive() || lease > 0);
    // Needs both conditions: of the three rows only the first starts the timer, as the second has
    // no forwarding and the third a lease of 0.
    QCOMPARE(f.mapper->renewTimer().isActive(), state == PortMapper::State::Mapped && lease > 0);
    // The router gives its address even when it refuses every port, but the address is shown only
    // if at least one port is forwarded.
    QCOMPARE(f.external.address().isEmpty(), state != PortMapper::State::Mapped);

    // Only what was forwarded is removed.
    QSignalSpy stopped(f.mapper.get(), &PortMapper::stopped);
    // Stopping has to end in stopped() from the Failed state too, where there is nothing to
    // remove.
    f.mapper->stop();
    QVERIFY(stopped.wait(2000));
    int removed = 0;
    for (const QString& call : f.gateway->calls())
        removed += call.startsWith(QLatin1String("remove ")) ? 1 : 0;
    // 4 removals with one port refused, 0 with all five refused, 5 with none.
    QCOMPARE(removed, 5 - int(refused.size()));
}

void TestPortMapper::noRouterIsOneLine()
{
    FakeGateway::Script script;
    script.found.ok = false;
    script.found.error =
        QStringLiteral("UPnP IGD: no UPnP device answered; NAT-PMP: the gateway did not answer");
    Fixture f(script);
    f.mapper->start();
    QTRY_COMPARE(f.mapper->state(), PortMapper::State::Failed);
    QCOMPARE(f.mappingLines(), QStringList{QStringLiteral(
                                   "Port mapping: no router answered (UPnP IGD: no UPnP device answered; "
                                   "NAT-PMP: the gateway did not answer). Callers outside reach this machine "
                                   "only if TCP ports 6001, 5999, 6000, 6002 and 6003 are forwarded to it by "
                                   "hand.")});
    QVERIFY(!f.mapper->renewTimer().isActive());
    QSignalSpy stopped(f.mapper.get(), &PortMapper::stopped);
    f.mapper->stop();
    QVERIFY(stopped.wait(2000));
    // A failed search is followed by no add requests, and stop() then has nothing to remove.
    QCOMPARE(f.gateway->calls(), QStringList{QStringLiteral("discover")});
    QCOMPARE(f.mappingLines().size(), 1);
}

void TestPortMapper::hangingRouterNeverBlocks()
{
    FakeGateway::Script script;
    script.hang = true;
    Fixture f(script);
    // The second value is the limit on the router's answer in milliseconds: 300 gives the "0.3 s"
    // of the message below.
    f.mapper->setTimes(3600, 300, 60000);
    QElapsedTimer call;
    call.start();
    f.mapper->start();
    // discover() is held on the mapper's thread, so start() has to return without waiting for it.
    QVERIFY(call.elapsed() < 100);
    // The event loop runs while the router says nothing; the limit gives up on it.
    QTRY_COMPARE(f.mapper->state(), PortMapper::State::Failed);
    QCOMPARE(f.mappingLines(), QStringList{QStringLiteral(
                                   "Port mapping: the router did not answer within 0.3 s. Callers outside "
                                   "reach this machine only if TCP ports 6001, 5999, 6000, 6002 and 6003 are "
                                   "forwarded to it by hand.")});

    // Server mode goes off; the router answers late and forwards the ports after all: the removal,
    // queued behind, takes them back, and the late answer changes nothing shown.
    QSignalSpy stopped(f.mapper.get(), &PortMapper::stopped);
    f.mapper->stop();
    // Not Off yet: the removal waits behind the discover() that still hangs.
    QCOMPARE(f.mapper->state(), PortMapper::State::Closing);
    // Only after stop(), so that the late answer meets a mapper that is already closing. Without
    // the release, discover() and the removal behind it would wait without end.
    f.gateway->release();
    QVERIFY(stopped.wait(2000));
    for (const QString& port : AllPorts)
        QCOMPARE(f.gateway->count(QStringLiteral("remove ") + port), 1);
    QVERIFY(f.external.address().isEmpty());
    QCOMPARE(f.mapper->state(), PortMapper::State::Off);
}

void TestPortMapper::renewalFailureRetries()
{
    FakeGateway::Script script;
    // Renewed after 500 ms, so the failure comes soon after the script changes.
    script.leaseSeconds = 1;
    Fixture f(script);
    // The third value is the pause between attempts in milliseconds: 200 is the "every 0.2 s" in
    // the message.
    f.mapper->setTimes(3600, 2000, 200);
    f.mapper->start();
    QTRY_COMPARE(f.mapper->state(), PortMapper::State::Mapped);

    // The router restarts without its forwardings and cannot be found for a while.
    FakeGateway::Script gone = script;
    gone.found.ok = false;
    gone.found.error = QStringLiteral("no UPnP device answered");
    // The ports must be refused as well: a renewal asks for them without a new search, so a
    // failing discover() alone would go unnoticed.
    for (const std::uint16_t port : PortMapper::Ports)
        gone.refused[port] = QStringLiteral("no answer");
    f.gateway->setScript(gone);
    QTRY_VERIFY(f.mappingLines().size() == 2);
    QCOMPARE(f.mappingLines().last(),
             QStringLiteral("Port mapping: the router did not renew the forwarding (no UPnP "
                            "device answered); trying again every 0.2 s."));
    // One search at the start and at least two more while the router is gone.
    QTRY_VERIFY(f.gateway->count(QStringLiteral("discover")) >= 3); // retried, said once
    QCOMPARE(f.mappingLines().size(), 2);
    // A failed renewal does not leave Mapped; the mapper keeps trying from there.
    QCOMPARE(f.mapper->state(), PortMapper::State::Mapped);

    // The first script again: the next attempt succeeds, and this recovery is logged, unlike an
    // ordinary renewal.
    f.gateway->setScript(script);
    QTRY_COMPARE(f.mappingLines().size(), 3);
    QCOMPARE(
        f.mappingLines().last(),
        QStringLiteral("Port mapping: the router forwards TCP ports 6001, 5999, 6000, 6002 and 6003 again."));
}

void TestPortMapper::startWhileClosingStartsAgain()
{
    Fixture f;
    f.mapper->start();
    QTRY_COMPARE(f.mapper->state(), PortMapper::State::Mapped);
    f.mapper->stop();
    f.mapper->start(); // server mode back on before the router answered the removal
    // start() does not cut the removal short; it is remembered, and the mapper opens again once
    // the closing is done.
    QCOMPARE(f.mapper->state(), PortMapper::State::Closing);
    QTRY_COMPARE(f.mapper->state(), PortMapper::State::Mapped);
    // The second opening searches for the router anew rather than reusing the first answer. The
    // default lease of 3600 s keeps renewals out of this test.
    QCOMPARE(f.gateway->count(QStringLiteral("discover")), 2);
    QCOMPARE(f.external.address(), QStringLiteral("203.0.113.7"));
}

// Runs the tests under a QCoreApplication: the event loop that timers and signals need, without a
// display.
QTEST_GUILESS_MAIN(TestPortMapper)
#include "tst_portmapper.moc"
