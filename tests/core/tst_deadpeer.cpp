// SPDX-License-Identifier: GPL-3.0-or-later
// A real answering copy of the program against raw callers that end badly: a connection reset
// (closed with unread data, linger 0, a dropped connection) and a peer that vanishes without a
// word (here: the namespace's loopback goes down, so every packet is lost), callers that reset
// during the handshake (while the answerer is stopped, so its sends meet the reset), one that
// never says a word and one that freezes (its process stopped). Each time the answerer must
// let the call go by itself and answer the next caller promptly.
#include <ControlPeer.h>
#include <ProgramCopy.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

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

// Stops or continues a process (a loaded machine that has not got round to it yet, or a peer
// that froze).
void pause(const ProgramCopy& copy, bool stopped)
{
    ::kill(pid_t(copy.pid()), stopped ? SIGSTOP : SIGCONT);
}

bool loopback(bool up)
{
    return QProcess::execute(QStringLiteral("ip"), {"link", "set", "lo", up ? "up" : "down"}) == 0;
}

} // namespace

class TestDeadPeer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VELNARO_SKIP_UNLESS_PROGRAM_BUILT(); }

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

    void earlyResetLeavesTheAnswererReady_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("resets before it is answered") << "before";
        QTest::newRow("resets as soon as MyInfo arrives") << "myinfo";
        QTest::newRow("identifies, then resets") << "identified";
        QTest::newRow("asks for services, then resets before the answers") << "asked";
    }

    void earlyResetLeavesTheAnswererReady()
    {
        QFETCH(QString, when);
        // Three rounds: a reset must leave nothing behind that holds the next one.
        for (int round = 0; round < 3; ++round) {
            ControlPeer caller;
            if (when == "before") {
                // The answerer is stopped, so it takes the call only once the caller has gone:
                // its first send meets the reset.
                pause(*m_answerer, true);
                const bool connected = caller.connect(6001);
                reset(caller);
                pause(*m_answerer, false);
                QVERIFY(connected);
            } else {
                QVERIFY(caller.connect(6001));
                QTRY_VERIFY_WITH_TIMEOUT(caller.withPrefix(QStringLiteral("MyInfoAnn")).has_value(), 20000);
                if (when == "asked")
                    pause(*m_answerer, true); // the answers then go to a connection that was reset
                if (when != "myinfo") {
                    caller.send(QStringLiteral("MyInfoMallory$$m@example.org"));
                    caller.send(QStringLiteral("SoundQuality1"));
                }
                if (when == "asked") {
                    caller.send(QStringLiteral("Delay1"));
                    caller.send(QStringLiteral("Chat"));
                }
                reset(caller);
                pause(*m_answerer, false);
            }
            QElapsedTimer answered;
            answered.start();
            std::unique_ptr<ControlPeer> next;
            QVERIFY(answeredWithin(next, 5000));
            qInfo("round %d: the next caller was answered after %lld ms", round, answered.elapsed());
            next->send(QStringLiteral("MyInfoBob$$b@example.org"));
            next->send(QStringLiteral("Delay42"));
            QTRY_VERIFY_WITH_TIMEOUT(next->has(QStringLiteral("TimeReturn42")), 5000);
            next->close();
            QTRY_VERIFY_WITH_TIMEOUT(noServiceListening() && listening(6001), 10000);
        }
    }

    void silentCallerIsLetGoAfter15Seconds()
    {
        ControlPeer mute;
        QVERIFY(mute.connect(6001));
        QElapsedTimer waited;
        waited.start();
        QTRY_VERIFY_WITH_TIMEOUT(mute.peerClosed(), 25000);
        qInfo("the answerer let the mute caller go after %lld ms", waited.elapsed());
        QVERIFY(waited.elapsed() >= 14000);
        QVERIFY(mute.withPrefix(QStringLiteral("MyInfoAnn")).has_value());
        std::unique_ptr<ControlPeer> next;
        QVERIFY(answeredWithin(next, 5000));
    }

    void frozenCallerIsLetGo()
    {
        // Short heartbeat times for the test: a probe after 0.5 s of quiet, the call over after 2 s.
        QVERIFY(m_answerer->stop());
        m_answerer =
            std::make_unique<ProgramCopy>(Answerer, QStringList{"--test-timeouts", "15000,500,2000"});
        QVERIFY(m_answerer->started());
        QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);

        // A raw caller that answers the heartbeat stays; once it stops answering it is let go.
        {
            ControlPeer caller;
            QVERIFY(call(caller));
            QElapsedTimer kept;
            kept.start();
            for (int answered = 0; kept.elapsed() < 4000;) {
                QTest::qWait(50);
                for (; answered < caller.count(QStringLiteral("DelayHeartbeat")); ++answered)
                    caller.send(QStringLiteral("TimeReturnHeartbeat"));
            }
            QVERIFY(caller.count(QStringLiteral("DelayHeartbeat")) >= 2);
            QVERIFY(!caller.peerClosed());
            QElapsedTimer silent;
            silent.start();
            QTRY_VERIFY_WITH_TIMEOUT(caller.peerClosed(), 10000);
            qInfo("a raw caller that stopped answering was let go after %lld ms", silent.elapsed());
        }
        QTRY_VERIFY_WITH_TIMEOUT(noServiceListening() && listening(6001), 10000);

        // A real copy of the program calls, and is then stopped.
        ProgramCopy caller("[Startup]\nSRVMode=0\nSNDMode=0\nusernm=Bob\nemail=bob@example.org\n",
                           {"--call", "127.0.0.1"});
        QVERIFY(caller.started());
        QTRY_VERIFY_WITH_TIMEOUT(established(6001) && servicesListening(), 20000);
        QTest::qWait(3000); // longer than the limit: a caller that answers is kept
        QVERIFY(established(6001));
        pause(caller, true);
        QElapsedTimer frozen;
        frozen.start();
        QTRY_VERIFY_WITH_TIMEOUT(!established(6001) && noServiceListening(), 15000);
        qInfo("the answerer let the frozen caller go after %lld ms", frozen.elapsed());
        std::unique_ptr<ControlPeer> next;
        QVERIFY(answeredWithin(next, 5000));
        pause(caller, false);
        QVERIFY(caller.stop());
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
    // Dials until answered within ms: a caller that is dropped, or finds nothing listening yet,
    // dials again, as a user would. The one answered is left in caller.
    static bool answeredWithin(std::unique_ptr<ControlPeer>& caller, int ms)
    {
        return QTest::qWaitFor(
            [&] {
                if (!caller || !caller->isOpen() || caller->peerClosed()) {
                    caller = std::make_unique<ControlPeer>();
                    caller->connect(6001);
                }
                return caller->withPrefix(QStringLiteral("MyInfoAnn")).has_value();
            },
            ms);
    }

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
