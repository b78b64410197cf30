// SPDX-License-Identifier: GPL-3.0-or-later
// The control on IPv6, in a private network namespace with a hosts file of its own
// (tests/support/hosts.ipv6): dialling ::1 bare, in brackets and by a name with only an AAAA
// record, in both modes; one listener that takes a caller of each family in turn, each read
// back in its own form; and a name whose first address refuses, dialled at its next one.
#include <WireletTestSupport.h>

#include <QApplication>
#include <QTest>

using namespace wirelet;
using namespace wirelet::test;

namespace {
QString text(Ctrl& c, int32_t dispId)
{
    return c.call(dispId).toText();
}

// server listens on port and accepts whoever calls.
void answer(Ctrl& server, int port)
{
    server.probe.hooks[EVENTID_ConnectionRequest] = [&server](const Probe::Event&) { server.Accept(); };
    server.Listen(port);
}
} // namespace

class TestWireletIPv6 : public QObject {
    Q_OBJECT
private slots:
    void dialsIPv6_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("blocking");
        QTest::newRow("bare") << "::1" << false;
        QTest::newRow("in brackets") << "[::1]" << false;
        QTest::newRow("a name with only an AAAA record") << "six.test" << false;
        QTest::newRow("blocking, in brackets") << "[::1]" << true;
    }
    void dialsIPv6()
    {
        QFETCH(QString, address);
        QFETCH(bool, blocking);
        Ctrl server, client;
        const int port = freePort();
        answer(server, port);
        client.Blocking(blocking);
        QVERIFY(client.Connect(port, address));
        QTRY_VERIFY(server.IsConnected());
        QCOMPARE(client.probe.count(EVENTID_Connected), 1);
        QCOMPARE(client.probe.count(EVENTID_OnError), 0);
        QCOMPARE(text(server, DISPID_RemoteAddress), QStringLiteral("::1"));
        QCOMPARE(text(client, DISPID_RemoteAddress), QStringLiteral("::1"));
        QCOMPARE(text(server, DISPID_RemoteName), QStringLiteral("localhost"));
        if (!blocking) {
            QCOMPARE(client.Send(Variant(QStringLiteral("abc")), 3), 3);
            QTRY_COMPARE(server.probe.count(EVENTID_OnReceive), 1);
            QCOMPARE(server.Receive(0).toText(), QStringLiteral("abc"));
        }
    }

    void oneListenerTakesEachFamilyInTurn()
    {
        Ctrl server;
        const int port = freePort();
        answer(server, port);
        const struct {
            QString dial, seen;
        } callers[] = {{"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}, {"127.0.0.1", "127.0.0.1"}};
        int requests = 0;
        for (const auto& caller : callers) {
            Ctrl client;
            QVERIFY(client.Connect(port, caller.dial));
            ++requests;
            QTRY_COMPARE(server.probe.count(EVENTID_ConnectionRequest), requests);
            QTRY_VERIFY(client.IsConnected());
            // An IPv4 peer reads as IPv4 on both sides, not as ::ffff:127.0.0.1.
            QCOMPARE(text(server, DISPID_RemoteAddress), caller.seen);
            QCOMPARE(text(client, DISPID_RemoteAddress), caller.seen);
            server.call(DISPID_ReuseAddress);
        }
    }

    void nextAddressAfterARefusal()
    {
        // both.test is ::1 first, then 127.0.0.1; only IPv4 listens.
        RawPeer peer;
        const int port = peer.listen();
        Ctrl client;
        QVERIFY(client.Connect(port, QStringLiteral("both.test")));
        QVERIFY(peer.accept());
        QTRY_VERIFY(client.IsConnected());
        QCOMPARE(client.probe.count(EVENTID_OnError), 0);
        QCOMPARE(text(client, DISPID_RemoteAddress), QStringLiteral("127.0.0.1"));

        // Refused on every address: one error, the last attempt's.
        Ctrl refused;
        QVERIFY(refused.Connect(freePort(), QStringLiteral("both.test")));
        QTRY_COMPARE(refused.probe.count(EVENTID_OnError), 1);
        QCOMPARE(refused.probe.last(EVENTID_OnError)->args.at(0).toInt(), 10061);
        QVERIFY(!refused.IsConnected());
    }
};

QTEST_MAIN(TestWireletIPv6)
#include "tst_wireletipv6.moc"
