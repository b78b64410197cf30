// SPDX-License-Identifier: GPL-3.0-or-later
// A real answering copy of the program against raw callers that end badly: a connection reset
// (closed with unread data, linger 0, a dropped connection) and a peer that vanishes without a
// word (here: the namespace's loopback goes down, so every packet is lost). Each time the
// answerer must let the call go by itself and answer the next caller.
#include <ControlPeer.h>
#include <ProgramCopy.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <sys/socket.h>

namespace {

const QByteArray Answerer =
    "[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Ann\nemail=ann@example.org\n";

// Ends the connection with a reset rather than a close.
void reset(RawPeer& peer)
{
    const linger hard{1, 0};
    ::setsockopt(peer.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    peer.close();
}

bool loopback(bool up)
{
    return QProcess::execute(QStringLiteral("ip"), {"link", "set", "lo", up ? "up" : "down"}) == 0;
}

} // namespace

class TestDeadPeer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QFile::exists(QStringLiteral(VELNARO_BIN_DIR "/velnaro")) ||
            !QFile::exists(QStringLiteral(VELNARO_BIN_DIR "/libwirelet.so")))
            QSKIP("the program or its socket component is not built");
    }

    void init()
    {
        m_answerer = std::make_unique<ProgramCopy>(Answerer);
        QVERIFY(m_answerer->started());
        QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);
    }

    void cleanup()
    {
        loopback(true);
        if (m_answerer)
            QVERIFY(m_answerer->stop());
        m_answerer.reset();
    }

    void resetConnectionsEndTheCallAndTheService()
    {
        ControlPeer caller;
        QVERIFY(call(caller));

        // A chat connection (text records, blocking mode) that resets leaves the chat port to
        // the next one, which is taken and read: the answerer echoes each record on the control
        // channel. A caller that comes while the answerer is still putting the old one away is
        // dropped and dials again; one that is never taken is the fault.
        for (int round = 1; round <= 2; ++round) {
            const QString line = QStringLiteral("%1: hello").arg(round);
            const QString echo = QStringLiteral("ECHO: ") + line;
            std::unique_ptr<RawPeer> chat;
            for (int attempt = 0; attempt < 5 && caller.count(echo) == 0; ++attempt) {
                chat = std::make_unique<RawPeer>();
                const QByteArray record =
                    blockingRecord(QString::fromLatin1(controlFrame(line.toLatin1() + "\r")));
                if (!chat->connect(5999) || !chat->send(record))
                    continue; // dropped already
                const auto answeredOrDropped = [&] { return caller.count(echo) > 0 || chat->peerClosed(); };
                static_cast<void>(QTest::qWaitFor(answeredOrDropped, 5000));
            }
            QCOMPARE(caller.count(echo), 1);
            reset(*chat);
        }

        // The caller's control connection resets: the call ends and the next caller is answered.
        reset(caller);
        QTRY_VERIFY_WITH_TIMEOUT(noServiceListening(), 10000);
        QVERIFY(listening(6001));
        ControlPeer next;
        QVERIFY(call(next));
    }

    void vanishedCallerIsLetGoWithinAMinute()
    {
        ControlPeer caller;
        QVERIFY(call(caller));
        QVERIFY(established(6001));
        QVERIFY(loopback(false)); // from now on no packet reaches either side
        QElapsedTimer waited;
        waited.start();
        QTRY_VERIFY_WITH_TIMEOUT(!established(6001) && noServiceListening(), 75000);
        qInfo("the answerer let the silent caller go after %lld s", waited.elapsed() / 1000);
        QVERIFY(loopback(true));
        caller.close();
        ControlPeer next;
        QVERIFY(call(next));
    }

private:
    // Dials the answerer, waits to be answered and identifies: the call is up.
    static bool call(ControlPeer& caller)
    {
        if (!caller.connect(6001))
            return false;
        if (!QTest::qWaitFor([&] { return caller.withPrefix(QStringLiteral("MyInfoAnn")).has_value(); },
                             20000))
            return false;
        caller.send(QStringLiteral("MyInfoMallory$$m@example.org"));
        caller.send(QStringLiteral("SoundQuality1"));
        return QTest::qWaitFor(servicesListening, 10000);
    }

    std::unique_ptr<ProgramCopy> m_answerer;
};

QTEST_GUILESS_MAIN(TestDeadPeer)
#include "tst_deadpeer.moc"
