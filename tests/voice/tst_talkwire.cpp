// SPDX-License-Identifier: GPL-3.0-or-later
// The voice service over a real call: the program's side with its real socket controls against
// raw-socket peers on the control channel and on the voice port 6002.
#include <ProgramSide.h>

#include <ProgramCopy.h>
#include <RawPeer.h>

#include <CallLifecycle.h>
#include <ConversationEngine.h>
#include <ConversationFramer.h>
#include <FileBackend.h>
#include <OpusCodec.h>
#include <TalkService.h>
#include <TalkWindow.h>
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
        TalkWindow* window = talk.window();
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

    // A raw peer that says the voice word gets the conversation stream on 6002, marker and
    // frames; its garbage there ends the talk connection, and the call goes on.
    void conversationOverTheWire()
    {
        auto program = ProgramSide::serving();
        QVERIFY(program);
        program->platform.audio.choose(std::make_unique<FileBackend>(
            QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/speech.wav"), QString(),
            FileBackend::Pacing::RealTime));
        ControlPeer control;
        QVERIFY(ProgramSide::callIn(control));
        QVERIFY(control.send(QStringLiteral("SoundQuality1")));
        QVERIFY(control.send(QStringLiteral("Charset UTF-8")));
        QTRY_VERIFY(control.has(CallLifecycle::VoiceWord.toString()));
        QVERIFY(control.send(QStringLiteral("MSGUnknownSecure")));
        QVERIFY(control.send(CallLifecycle::VoiceWord.toString()));
        TalkService& talk = program->session.talk();
        QTRY_VERIFY(talk.conversationMode());

        RawPeer voice;
        QTRY_VERIFY_WITH_TIMEOUT(voice.dial(ports::Talk), 5000);
        QTRY_VERIFY(talk.isOpen());
        QVERIFY(talk.window()->inConversation());
        QCOMPARE(talk.window()->panelText(2), QStringLiteral("Conversation"));
        // The speech comes as frames behind the marker.
        std::vector<ConversationFrame> frames;
        const auto cut = [&] {
            frames.clear();
            ConversationReceiver receiver([&](const ConversationFrame& f) { frames.push_back(f); });
            return receiver.receive(voice.drain());
        };
        QTRY_VERIFY_WITH_TIMEOUT(cut() && frames.size() >= 10, 10000);
        for (size_t i = 1; i < frames.size(); ++i)
            QVERIFY(frames[i].sequence > frames[i - 1].sequence &&
                    frames[i].timestamp >= frames[i - 1].timestamp);

        QVERIFY(voice.send(QByteArray("garbage on the talk connection")));
        QTRY_VERIFY_WITH_TIMEOUT(!program->sockets.Sock5->IsConnected(), 5000);
        QVERIFY(!program->session.conversation().isRunning());
        QVERIFY(program->core->lifecycle().callIsUp());
        QVERIFY(control.send(QStringLiteral("Chat")));
        QTRY_VERIFY(control.has(QStringLiteral("ChatOK")));
    }

    void frameLengthIsAgreed_data()
    {
        QTest::addColumn<QString>("own");      // [Voice] FrameMs
        QTest::addColumn<QString>("peerWord"); // what the raw peer says
        QTest::addColumn<QString>("ownWord");  // what the program says
        QTest::addColumn<int>("frameMs");      // what both then use
        const QString w10 = QStringLiteral("Voice opus/48000/10"), w20 = CallLifecycle::VoiceWord.toString();
        QTest::newRow("both 10") << QStringLiteral("10") << w10 << w10 << 10;
        QTest::newRow("10 against 20: the longer") << QStringLiteral("10") << w20 << w10 << 20;
        QTest::newRow("20 by default against 10") << QString() << w10 << w20 << 20;
        QTest::newRow("an unknown frame counts as 20")
            << QStringLiteral("10") << QStringLiteral("Voice opus/48000/5") << w10 << 20;
    }
    // Each side names its frame in the word; the stream's packets are of the frame both agreed.
    void frameLengthIsAgreed()
    {
        QFETCH(QString, own);
        QFETCH(QString, peerWord);
        QFETCH(QString, ownWord);
        QFETCH(int, frameMs);
        auto program = ProgramSide::serving();
        QVERIFY(program);
        if (!own.isNull())
            program->platform.settings.SaveSetting(QStringLiteral("Voice"), QStringLiteral("FrameMs"), own);
        program->platform.audio.choose(std::make_unique<FileBackend>(
            QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/speech.wav"), QString(),
            FileBackend::Pacing::RealTime));
        ControlPeer control;
        QVERIFY(ProgramSide::callIn(control));
        QVERIFY(control.send(QStringLiteral("SoundQuality1")));
        QVERIFY(control.send(QStringLiteral("Charset UTF-8")));
        QTRY_VERIFY(control.has(ownWord));
        QVERIFY(control.send(QStringLiteral("MSGUnknownSecure")));
        QVERIFY(control.send(peerWord));
        QTRY_VERIFY(program->session.talk().conversationMode());
        RawPeer voice;
        QTRY_VERIFY_WITH_TIMEOUT(voice.dial(ports::Talk), 5000);
        std::vector<ConversationFrame> frames;
        const auto cut = [&] {
            frames.clear();
            ConversationReceiver receiver([&](const ConversationFrame& f) { frames.push_back(f); });
            return receiver.receive(voice.drain());
        };
        QTRY_VERIFY_WITH_TIMEOUT(cut() && frames.size() >= 10, 10000);
        QCOMPARE(program->session.conversation().frameMs(), frameMs);
        OpusCodec decoder(frameMs);
        std::vector<int16_t> pcm(size_t(decoder.frameSamples()));
        for (const ConversationFrame& f : frames)
            QVERIFY(decoder.decode(f.payload, pcm.data()));
    }
};

QTEST_MAIN(TestTalkWire)
#include "tst_talkwire.moc"
