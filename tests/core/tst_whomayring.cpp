// SPDX-License-Identifier: GPL-3.0-or-later
// Who may ring, on the real program against raw callers at several addresses of the loopback
// net: a stranger gets not a byte, a flood from one address is let go beyond the rate, and the
// next honest caller is answered. Binds the fixed ports: runs in its own network namespace.
#include <ControlPeer.h>
#include <ProgramCopy.h>

#include <QElapsedTimer>
#include <QTest>

namespace {
const QByteArray Identity =
    controlFrame("MyInfoBea$$user@localhost") + controlFrame("SoundQuality1") + controlFrame("Charset UTF-8");

// Calls from source and waits until the program has answered or let go; true when answered.
bool callFrom(const QByteArray& source, RawPeer& peer)
{
    peer.source = source;
    if (!peer.connect(6001))
        return false;
    (void)QTest::qWaitFor([&] { return peer.peerClosed() || peer.drain().size() >= Identity.size(); }, 5000);
    return peer.received == Identity;
}
} // namespace

class TestWhoMayRing : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QFileInfo::exists(QStringLiteral(VELNARO_BIN_DIR "/velnaro")))
            QSKIP("the program is not built");
    }

    // The book holds a name: its look-up, made at start, lets 127.0.0.1 in; 127.0.0.2 is nobody's.
    void strangerGetsNotAByte()
    {
        ProgramCopy answerer(
            "[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Bea\nAcceptFrom=addressbook\n[AddBook]\n"
            "Add1=localhost\n");
        QVERIFY(answerer.started());
        QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);
        RawPeer stranger;
        QVERIFY(!callFrom("127.0.0.2", stranger));
        QVERIFY(stranger.peerClosed());
        QCOMPARE(stranger.received, QByteArray());
        RawPeer known;
        QTRY_VERIFY(callFrom("127.0.0.1", known) || (known.close(), false));
    }

    // A hundred connections from one address, each closed by its caller at once: what the rate
    // allows is answered, every other one is let go without a byte; then a caller at another
    // address is answered at its first try.
    void floodLetGoHonestCallerAnswered()
    {
        ProgramCopy answerer("[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Bea\n");
        QVERIFY(answerer.started());
        QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);
        int answered = 0, letGo = 0;
        QElapsedTimer flooding;
        flooding.start();
        for (int i = 0; i < 100; ++i) {
            RawPeer flood;
            if (callFrom("127.0.0.3", flood))
                ++answered;
            else if (flood.peerClosed() && flood.received.isEmpty())
                ++letGo;
            flood.close();
            // An answered one is over once the program listens again.
            QTRY_VERIFY(!established(6001));
        }
        // Ten at once, then one more for every six seconds the flood took.
        const int allowed = 10 + int(flooding.elapsed() / 6000);
        QVERIFY2(answered >= 10 && answered <= allowed, qPrintable(QString::number(answered)));
        QCOMPARE(letGo, 100 - answered);
        RawPeer honest;
        QVERIFY(callFrom("127.0.0.1", honest));
    }
};

QTEST_GUILESS_MAIN(TestWhoMayRing)
#include "tst_whomayring.moc"
