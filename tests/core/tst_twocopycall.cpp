// SPDX-License-Identifier: GPL-3.0-or-later
// Two real copies of the program on one loopback, each with its own profile and working
// folder: one answers in server mode, the other places the call with --call. What the test sees
// is what the network shows: the answerer's ports and the control connection between the two.
#include <ControlPeer.h>
#include <ProgramCopy.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestTwoCopyCall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VELNARO_SKIP_UNLESS_PROGRAM_BUILT(); }

    void callerSideWithCallOption()
    {
        // A raw answerer sees exactly what the program sends when it places a call.
        RawPeer answerer, chat;
        QVERIFY(answerer.listen(6001));
        QVERIFY(chat.listen(5999));
        ProgramCopy caller("[Startup]\nSNDMode=0\nMSGWindow=0\nusernm=Ben\nemail=ben@example.org\nQSound=1\n",
                           {"--call", "127.0.0.1"});
        QVERIFY(caller.started());
        QVERIFY(answerer.accept(20000));
        const QByteArray identity = controlFrame("MyInfoBen$$ben@example.org") +
                                    controlFrame("SoundQuality2") + controlFrame("Charset UTF-8");
        QTRY_COMPARE_WITH_TIMEOUT(answerer.drain(), identity, 10000);
        // Once identified, the caller's dispatcher answers, and dials the chat port when asked.
        QVERIFY(answerer.send(controlFrame("MyInfoAnn$$ann@example.org") + controlFrame("SoundQuality1") +
                              controlFrame("Delay77")));
        QTRY_COMPARE_WITH_TIMEOUT(answerer.drain(), identity + controlFrame("TimeReturn77"), 10000);
        QVERIFY(answerer.send(controlFrame("Chat")));
        QVERIFY(chat.accept(10000));
        QVERIFY(caller.stop());
    }

    void callComesUpAndEnds()
    {
        ProgramCopy answerer("[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Ann\n", {});
        QVERIFY(answerer.started());
        QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);
        QVERIFY(noServiceListening()); // the service ports open only for a call

        {
            ProgramCopy caller("[Startup]\nSNDMode=0\nMSGWindow=0\nusernm=Ben\n", {"--call", "127.0.0.1"});
            QVERIFY(caller.started());
            // The answerer accepted: it listens on the four service ports for this call.
            QTRY_VERIFY_WITH_TIMEOUT(established(6001) && servicesListening(), 20000);
            QVERIFY(caller.stop());
        }
        // The caller has gone: the answerer closes the call's ports and answers again.
        QTRY_VERIFY_WITH_TIMEOUT(noServiceListening(), 10000);
        QVERIFY(listening(6001));

        // A second call to the same answerer comes up the same way.
        ProgramCopy again("[Startup]\nSNDMode=0\nMSGWindow=0\n", {"--call", "localhost"});
        QVERIFY(again.started());
        QTRY_VERIFY_WITH_TIMEOUT(established(6001) && servicesListening(), 20000);
    }
};

QTEST_GUILESS_MAIN(TestTwoCopyCall)
#include "tst_twocopycall.moc"
