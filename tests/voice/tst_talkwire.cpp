// SPDX-License-Identifier: GPL-3.0-or-later
// The voice service over a real call: the program's side with its real socket controls against
// raw-socket peers on the control channel and on the voice port 6002.
#include <ProgramSide.h>

#include <ProgramCopy.h>
#include <RawPeer.h>

#include <Talk.h>
#include <TalkService.h>
#include <VoiceReceiver.h>
#include <WaveStream.h>

#include <QTest>

class TestTalkWire : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VELNARO_SKIP_UNLESS_CALLS_POSSIBLE(false); }

    // The peer opens the voice channel: the talk window opens with 64000-byte buffers, the
    // peer's words reach it, a second connection starts cleanly, and "TalkClose" closes it.
    void voiceChannelOverTheWire()
    {
        auto program = ProgramSide::serving();
        QVERIFY(program);
        ControlPeer control;
        QVERIFY(ProgramSide::callIn(control));
        TalkService& talk = program->session.talk();
        WaveStream& engine = program->session.voiceEngine();
        QVERIFY(control.send(QStringLiteral("SoundQuality1")));
        QTRY_COMPARE(engine.waveChunkSize, 325);

        RawPeer voice;
        QTRY_VERIFY_WITH_TIMEOUT(voice.dial(ports::Talk), 5000);
        QTRY_VERIFY(talk.isOpen());
        Talk* window = talk.window();
        QVERIFY(window->isVisible() && !window->isModal());
        QCOMPARE(program->sockets.Sock5->GetSendBuffer(), 64000);
        QCOMPARE(program->sockets.Sock5->GetReceiveBuffer(), 64000);

        QVERIFY(control.send(QStringLiteral("StartTalk")));
        QTRY_COMPARE(window->panelText(2), QStringLiteral("Remote Machine Talking"));
        // Two chunks and a part of a third, then the connection ends.
        QVERIFY(voice.send(QByteArray(750, '\x11')));
        QTRY_COMPARE(engine.chunksInStream(21), 2);
        QCOMPARE(program->session.voiceReceiver().pending().size(), 100);
        voice.close();
        // The server has seen the close once its socket is no longer connected, and listens.
        QTRY_VERIFY_WITH_TIMEOUT(!program->sockets.Sock5->IsConnected(), 5000);
        QVERIFY(program->sockets.Sock5->IsListening());
        QVERIFY(talk.isOpen());

        // The next connection's first chunk is its own first 325 bytes, not the old part
        // followed by them.
        RawPeer again;
        QTRY_VERIFY_WITH_TIMEOUT(again.dial(ports::Talk), 5000);
        QVERIFY(again.send(QByteArray(325, '\x22')));
        QTRY_COMPARE(engine.chunksInStream(21), 3);
        QCOMPARE(program->session.voiceReceiver().pending().size(), 0);

        QVERIFY(control.send(QStringLiteral("StopTalk")));
        QTRY_COMPARE(window->panelText(2), QStringLiteral("Play Message"));
        QVERIFY(control.send(QStringLiteral("TalkClose")));
        QTRY_VERIFY(!talk.isOpen());
        // Its closing handler answers with its own close word, which the peer's closed window
        // ignores.
        QTRY_VERIFY(control.has(QStringLiteral("TalkClose")));
        QCOMPARE(engine.chunksInStream(21), 0);
    }
};

QTEST_MAIN(TestTalkWire)
#include "tst_talkwire.moc"
