// SPDX-License-Identifier: GPL-3.0-or-later
// A real answering copy of the program with its directory window logged into a hostile IRC
// server (a raw socket here), which floods it: notices, quits, a huge channel listing and then
// everyone's quit. Meanwhile a caller dials the copy and must be answered in good time; the
// copy must get through the whole flood (it answers a PING sent last) with its memory bounded.
#include <ControlPeer.h>
#include <DrivenCopy.h>
#include <ProgramCopy.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray Settings =
    "[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Ann\nemail=ann@example.org\n"
    "[IRCServers]\n127.0.0.1=6667\n";

// Far above what the copy needs when it holds only bounded lists, far below what it needs
// when it keeps all it is sent.
constexpr qint64 GrowthBoundKiB = 150 * 1024;

// count lines of the pattern, numbered 1 to count, or count down to 1 when backwards.
QByteArray lines(int count, const char* pattern, bool backwards = false)
{
    QByteArray out;
    for (int i = 1; i <= count; ++i)
        out += QByteArray(pattern).replace("%1", QByteArray::number(backwards ? count + 1 - i : i));
    return out;
}

} // namespace

class TestDirectoryFlood : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        for (const char* file : {"/velnaro", "/libwirelet.so", "/plugins/generic/libvelnarodrive.so"}) {
            if (!QFile::exists(QStringLiteral(VELNARO_BIN_DIR) + QLatin1String(file)))
                QSKIP("the program is not built");
        }
        smallSanitizerQuarantine();
    }

    void floodThenNextCaller_data()
    {
        QTest::addColumn<QByteArray>("flood");
        QTest::addColumn<int>("rowsAfter");
        QTest::newRow("20000 notices")
            << lines(20000, ":irc.test NOTICE v127001 :flood notice number %1\r\n") << 0;
        QTest::newRow("50000 quits") << lines(50000, ":u%1!~u@10.0.%1 QUIT :gone\r\n") << 0;
        // Newest first: a list searched from its top meets every other row before the leaving one.
        QTest::newRow("50000 listed users, then their quits")
            << lines(50000, ":irc.test 352 v127001 #VLN ~u%1 10.1.%1 irc.test u%1 H :0 User %1\r\n") +
                   lines(50000, ":u%1!~u%1@10.1.%1 QUIT :gone\r\n", true)
            << 0;
        QTest::newRow("50000 listed users")
            << lines(50000, ":irc.test 352 v127001 #VLN ~u%1 10.1.%1 irc.test u%1 "
                            "H :0 User %1\r\n")
            << 10000; // the list's bound
    }
    void floodThenNextCaller()
    {
        QFETCH(QByteArray, flood);
        QFETCH(int, rowsAfter);
        QTemporaryDir home;
        DrivenCopy copy(QStringLiteral("answerer"), home.path(), QStringLiteral(VELNARO_BIN_DIR));
        QString error;
        QVERIFY2(copy.start(Settings, {}, &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);

        // The directory logs into the server: NICK, USER, JOIN, WHO.
        RawPeer server;
        QCOMPARE(server.listen(6667), 6667);
        QVERIFY2(copy.click(QStringLiteral("MainForm/IRCClick")), qPrintable(copy.lastError()));
        QVERIFY2(
            !copy.waitFor(QStringLiteral("IRCServer/Connect"), {{QStringLiteral("visible"), true}}).isEmpty(),
            qPrintable(copy.lastError()));
        QVERIFY2(copy.click(QStringLiteral("IRCServer/Connect")), qPrintable(copy.lastError()));
        QVERIFY(server.accept(10000));
        QTRY_VERIFY_WITH_TIMEOUT(server.drain().contains("WHO #VLN\r\n"), 10000);
        server.received.clear();
        const qint64 before = residentKiB(copy.processId());
        QVERIFY(before > 0);

        // The flood, and a PING after it: its answer says the copy got through all of it.
        QVERIFY(server.send(flood + "PING :flood.end\r\n"));
        QElapsedTimer waited;
        waited.start();
        ControlPeer caller;
        QVERIFY(caller.connect(6001));
        QTRY_VERIFY_WITH_TIMEOUT(caller.withPrefix(QStringLiteral("MyInfoAnn")).has_value(), 10000);
        qInfo("the caller was answered %lld ms after the flood was sent", waited.elapsed());

        QTRY_VERIFY_WITH_TIMEOUT(server.drain().contains("pong :flood.end\r\n"), 60000);
        qInfo("the copy got through the flood in %lld ms", waited.elapsed());
        const qint64 after = residentKiB(copy.processId());
        qInfo("resident memory %lld KiB before the flood, %lld KiB after", before, after);
        QVERIFY2(after - before < GrowthBoundKiB,
                 qPrintable(QStringLiteral("grew by %1 KiB").arg(after - before)));

        const QString rows = copy.read(QStringLiteral("IRCServer/ListView1"));
        QCOMPARE(rows.isEmpty() ? 0 : int(rows.count(QLatin1Char('\n')) + 1), rowsAfter);
        // The message log holds at most its bound and one line, newest on top.
        const QString log = copy.read(QStringLiteral("IRCServer/IRCMsg"));
        QVERIFY2(log.contains(QStringLiteral(" PING :flood.end")), qPrintable(log.left(200)));
        QVERIFY(log.size() <= 10000 + 200);
        copy.stop();
    }
};

QTEST_GUILESS_MAIN(TestDirectoryFlood)
#include "tst_directoryflood.moc"
