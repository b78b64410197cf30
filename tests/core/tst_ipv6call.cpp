// SPDX-License-Identifier: GPL-3.0-or-later
// Two real copies of the program calling each other over IPv6, in this test's own network
// namespace with its own hosts file (tests/support/hosts.ipv6): over ::1, bare, in brackets and
// by a name with only an AAAA record; over a unique local address on a veth pair to a second
// namespace the test makes; and one answerer taking a caller of each family in turn. What the
// test sees is the kernel's table of the caller's connection.
#include <ProgramCopy.h>

#include <GlobalIPv6.h>
#include <NameLookup.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace {

const QByteArray Answerer = "[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Ann\n";
const QByteArray Caller = "[Startup]\nSNDMode=0\nMSGWindow=0\nusernm=Ben\n";

// True once a connection to remote:port is established in this namespace (IPv4 peers of an
// IPv6 socket as ::ffff:a.b.c.d). /proc/net/tcp6 writes each 32-bit word of the address in
// the machine's byte order.
bool establishedTo(const QString& remote, int port)
{
    in6_addr want{};
    if (inet_pton(AF_INET6, remote.toLatin1().constData(), &want) != 1)
        return false;
    QFile tcp6(QStringLiteral("/proc/net/tcp6"));
    if (!tcp6.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : tcp6.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 4 || f[3] != "01")
            continue;
        const QList<QByteArray> address = f[2].split(':');
        if (address.size() != 2 || address[0].size() != 32 || address[1].toInt(nullptr, 16) != port)
            continue;
        in6_addr seen{};
        for (int word = 0; word < 4; ++word) {
            const uint32_t v = address[0].mid(word * 8, 8).toUInt(nullptr, 16);
            std::memcpy(seen.s6_addr + word * 4, &v, 4);
        }
        if (std::memcmp(&seen, &want, sizeof want) == 0)
            return true;
    }
    return false;
}

bool run(const QString& command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray output(const QString& command)
{
    QProcess p;
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    p.waitForFinished(5000);
    return p.readAllStandardOutput().trimmed();
}

} // namespace

class TestIPv6Call : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VELNARO_SKIP_UNLESS_PROGRAM_BUILT(); }

    void lookUpGivesAAAARecords()
    {
        QString why;
        const NameLookup* names = NameLookup::get(&why);
        QVERIFY2(names, qPrintable(why));
        QObject context;
        QStringList found;
        bool done = false;
        names->lookUp(QStringLiteral("six.test"), &context,
                      [&](NameLookup::Result result, const QStringList& addresses, const QString&) {
                          QCOMPARE(result, NameLookup::Result::Found);
                          found = addresses;
                          done = true;
                      });
        QTRY_VERIFY(done);
        QCOMPARE(found, QStringList{"::1"});
    }

    void callsOverLoopback_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("bare") << "::1";
        QTest::newRow("in brackets") << "[::1]";
        QTest::newRow("a name with only an AAAA record") << "six.test";
    }
    void callsOverLoopback()
    {
        QFETCH(QString, host);
        ProgramCopy answerer(Answerer);
        QVERIFY(answerer.started());
        QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);
        ProgramCopy caller(Caller, {"--call", host});
        QVERIFY(caller.started());
        QTRY_VERIFY_WITH_TIMEOUT(establishedTo(QStringLiteral("::1"), 6001) && servicesListening(), 20000);
        QVERIFY(!establishedTo(QStringLiteral("::ffff:127.0.0.1"), 6001));
    }

    void oneAnswererTakesEachFamilyInTurn()
    {
        ProgramCopy answerer(Answerer);
        QVERIFY(answerer.started());
        QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);
        const struct {
            QString dial, seen;
        } callers[] = {{"127.0.0.1", "::ffff:127.0.0.1"}, {"::1", "::1"}};
        for (const auto& c : callers) {
            ProgramCopy caller(Caller, {"--call", c.dial});
            QVERIFY(caller.started());
            QTRY_VERIFY_WITH_TIMEOUT(establishedTo(c.seen, 6001) && servicesListening(), 20000);
            QVERIFY(caller.stop());
            // The caller has gone: the answerer closes the call's ports and answers again.
            QTRY_VERIFY_WITH_TIMEOUT(noServiceListening(), 10000);
        }
    }

    // The answerer in a namespace of its own, reached over a veth pair at a unique local
    // address; the caller's side of the pair also has a global address, which is the one the
    // machine shows beside its IPv4 address.
    void callsOverAVethPair()
    {
        const QString ns = QStringLiteral("velnaro-ipv6-%1").arg(QCoreApplication::applicationPid());
        if (!run(QStringLiteral("ip netns add %1").arg(ns)))
            QSKIP("cannot make a named network namespace here");
        struct Drop {
            QString ns;
            ~Drop() { run(QStringLiteral("ip netns del %1").arg(ns)); }
        } drop{ns};
        QVERIFY(
            run(QStringLiteral("ip link add va type veth peer name vb && ip link set vb netns %1 && "
                               "ip addr add fd00:7e57::1/64 dev va nodad && "
                               "ip addr add 2001:db8::5/64 dev va nodad && ip link set va up && "
                               "ip -n %1 link set lo up && ip -n %1 addr add fd00:7e57::2/64 dev vb nodad && "
                               "ip -n %1 link set vb up")
                    .arg(ns)));
        QTRY_COMPARE(output(QStringLiteral("ip -br link show dev va | awk '{print $2}'")), QByteArray("UP"));
        QCOMPARE(GlobalIPv6::find(), QStringLiteral("2001:db8::5"));

        ProgramCopy answerer(Answerer, {}, {"ip", "netns", "exec", ns});
        QVERIFY(answerer.started());
        const QString listens =
            QStringLiteral("ip netns exec %1 grep -cE ':1771 0+:0000 0A' /proc/net/tcp6").arg(ns);
        QTRY_VERIFY_WITH_TIMEOUT(output(listens).toInt() > 0, 20000);
        ProgramCopy caller(Caller, {"--call", "fd00:7e57::2"});
        QVERIFY(caller.started());
        QTRY_VERIFY_WITH_TIMEOUT(establishedTo(QStringLiteral("fd00:7e57::2"), 6001), 20000);
        QVERIFY(caller.stop());
        QVERIFY(answerer.stop());
    }
};

QTEST_GUILESS_MAIN(TestIPv6Call)
#include "tst_ipv6call.moc"
