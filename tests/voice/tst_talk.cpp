// SPDX-License-Identifier: GPL-3.0-or-later
// The talk window and the sensitivity dialog on the file back-end, headless: voice activation
// driven by the levels of the speech fixture and of silence, the playback watcher, playing while
// talking, closing, the quality the call settles on, and the threshold dialog.
#include <FakeView.h>

#include <CallCore.h>
#include <CallSession.h>
#include <CodecStream.h>
#include <ConversationEngine.h>
#include <ConversationPanel.h>
#include <FileBackend.h>
#include <NullBackend.h>
#include <PassThroughProcessor.h>
#include <SensitivityDialog.h>
#include <TalkChannel.h>
#include <TalkService.h>
#include <TalkWindow.h>
#include <VoiceReceiver.h>
#include <WaveStream.h>

#include <Dialogs.h>
#include <PictureLists.h>
#include <ProgramState.h>
#include <TestPlatform.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <memory>

namespace {
// fixtures/speech.wav: 5.2 s of synthetic speech; its levels, one per 0.4 s, are all above the
// start threshold of 6 but one that equals it.
QString fixture(const char* name)
{
    return QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/") + QLatin1String(name);
}

// The fixture as a peer's voice channel carries it at normal quality, cut into 325-byte chunks.
QList<QByteArray> speechChunks()
{
    std::vector<uint8_t> speech;
    if (!FileBackend::readSoundFile(fixture("speech.wav"), speech, nullptr))
        qFatal("fixture missing");
    WaveFormat pcm, gsm;
    WaveStream::BuildWaveFormat(pcm, 1);
    WaveStream::BuildWaveFormat(gsm, 49);
    std::vector<uint8_t> wire;
    CodecStream(pcm, gsm).convert(speech.data(), speech.size(), wire);
    QList<QByteArray> chunks;
    for (size_t at = 0; at + 325 <= wire.size(); at += 325)
        chunks << QByteArray(reinterpret_cast<const char*>(wire.data() + at), 325);
    return chunks;
}

class RecordingChannel : public TalkChannel {
public:
    QStringList commands;
    int voiceCloses = 0;
    int talkButtonEnables = 0;
    QStringList helpTopics;

    void sendCommand(const QString& body) override { commands << body; }
    void closeVoiceChannel() override { ++voiceCloses; }
    void enableTalkButton() override { ++talkButtonEnables; }
    void showHelpTopic(const QString& topic) override { helpTopics << topic; }
};

bool samePicture(const QIcon& a, const QIcon& b)
{
    return a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
}
} // namespace

class TestTalk : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_state.reset();
        m_platform = std::make_unique<TestPlatform>();
        ProgramState& s = m_state;
        m_engine = std::make_unique<WaveStream>(AudioCounters{s.TransmitGate, s.CurrentLevel, s.ChunksWaiting,
                                                              s.PendingVoiceBytes, s.BytesOut, s.BytesIn},
                                                m_platform->audio, m_platform->dialogs, m_platform->messages);
        m_engine->InitACMCodec(49, 0.2f);
        m_engine->setVoiceChannel([this](const QByteArray& bytes, int) { m_sent << bytes; });
        m_receiver = std::make_unique<VoiceReceiver>(*m_engine);
        m_channel = RecordingChannel{};
        m_sent.clear();
        m_beforeStep = m_afterStep = nullptr;
        // Capture runs nested in whatever wait the test is in, so a test acts and looks from
        // inside it, with each measured level: before the window's voice-activation step and
        // after it (connected before and after the window's own handler).
        connect(m_engine.get(), &WaveStream::levelMeasured, this, [this](int level) {
            if (m_beforeStep)
                m_beforeStep(level);
        });
        m_window = std::make_unique<TalkWindow>(m_channel, m_state, *m_engine);
        connect(m_engine.get(), &WaveStream::levelMeasured, this, [this](int level) {
            if (m_afterStep)
                m_afterStep(level);
        });
    }
    void cleanup()
    {
        if (m_window && m_window->isLoaded())
            m_window->close();
        QTRY_VERIFY(m_engine->RecDeviceFree && m_engine->PlayDeviceFree);
        m_window.reset();
        m_receiver.reset();
        m_engine.reset();
        QCOMPARE(m_platform->dialogs.texts(), QStringList{});
        m_platform.reset();
    }

    void layoutAndToolbar();
    void voiceActivation_data();
    void voiceActivation();
    void gateFollowsSpeechThenSilence();
    void peerStopsAfterFiveChunks();
    void chunksArrivingWhileTalking();
    void soundDuringCapture();
    void closeWhileCapturing_data();
    void closeWhileCapturing();
    void peerWordsAndFloodWithWindowClosed();
    void noSoundOutputOneBoxThenDropped();
    void hangUpStopsTalking();
    void peerMeterShowsEachIntervalsLoudest();
    void qualityNegotiation_data();
    void qualityNegotiation();
    void sensitivityDialog_data();
    void sensitivityDialog();
    void sensitivityNotStored();

private:
    FileBackend& useFiles(const QString& in, const QString& out, FileBackend::Pacing pacing)
    {
        auto backend = std::make_unique<FileBackend>(in, out, pacing);
        FileBackend& ref = *backend;
        m_platform->audio.choose(std::move(backend));
        return ref;
    }
    // The peer's voice channel delivers n chunks of speech.
    void arrive(int n)
    {
        static const QList<QByteArray> chunks = speechChunks();
        QByteArray bytes;
        for (int i = 0; i < n; ++i)
            bytes += chunks[i % chunks.size()];
        m_receiver->Receive(bytes, int(bytes.size()));
    }
    // Opens the window, switches talking on and waits, events running (capture included),
    // until done holds; a hook ends capture by clearing Recording.
    bool talkUntil(const std::function<bool()>& done, int timeoutMs = 20000)
    {
        m_window->open();
        m_window->voiceSenseAction()->trigger();
        return QTest::qWaitFor(done, timeoutMs);
    }

    ProgramState m_state;
    std::unique_ptr<TestPlatform> m_platform;
    std::unique_ptr<WaveStream> m_engine;
    std::unique_ptr<VoiceReceiver> m_receiver;
    RecordingChannel m_channel;
    QList<QByteArray> m_sent;
    std::function<void(int)> m_beforeStep, m_afterStep;
    std::unique_ptr<TalkWindow> m_window;
    QTemporaryDir m_dir;
};

// What the user sees on opening: the tool bar in its order with its pictures and tips, the
// meter, the status panels; reopening builds the same bar again, not a second one.
void TestTalk::layoutAndToolbar()
{
    for (int round = 0; round < 2; ++round) {
        m_window->open();
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Talk"));
        struct Button {
            const char* key;
            int image;
            const char* tip;
        };
        const Button expected[] = {{"SensMode", Pictures::SensModeOffPicture, "Voice Sense Mode Toggle"},
                                   {"Sound", Pictures::PlayPicture, "Play"},
                                   {nullptr, 0, nullptr},
                                   {"Setup", Pictures::SetupPicture, "Setup"},
                                   {nullptr, 0, nullptr},
                                   {"Help", Pictures::HelpPicture, "Help"},
                                   {nullptr, 0, nullptr},
                                   {"Close", Pictures::ClosePicture, "Close"}};
        const QList<QAction*> actions = m_window->toolbar()->actions();
        QCOMPARE(actions.size(), int(std::size(expected)));
        for (int i = 0; i < actions.size(); ++i) {
            const Button& b = expected[i];
            QCOMPARE(actions[i]->isSeparator(), b.key == nullptr);
            if (!b.key)
                continue;
            QCOMPARE(actions[i]->objectName(), QLatin1String(b.key));
            QCOMPARE(actions[i]->toolTip(), QLatin1String(b.tip));
            QVERIFY2(samePicture(actions[i]->icon(), ImageList1(b.image)), b.key);
        }
        QVERIFY(samePicture(m_window->windowIcon(), ImgIcons(Pictures::TalkPicture)));
        QCOMPARE(m_window->findChild<QGroupBox*>()->title(), QStringLiteral("Sound Level"));
        QCOMPARE(m_window->levelMeter()->minimum(), 0);
        QCOMPARE(m_window->levelMeter()->maximum(), 60);
        QCOMPARE(m_window->levelMeter()->value(), 0);
        QCOMPARE(m_window->panelText(1), QStringLiteral("Status:"));
        QCOMPARE(m_window->panelText(2), QStringLiteral("Idle"));
        QCOMPARE(m_window->panelPicture(3), int(Pictures::MicIdle));
        QCOMPARE(m_window->panelPicture(4), int(Pictures::SpeakerIdle));
        QCOMPARE(m_window->playbackWatcher().interval(), 1000);
        QVERIFY(m_window->playbackWatcher().isActive() && !m_window->captureStarter().isActive());
        QVERIFY(m_engine->Talking);
        m_window->helpAction()->trigger();
        QCOMPARE(m_channel.helpTopics.last(), QStringLiteral("Voice Communications"));
        // The toggle's picture flips between on and off; each press starts or arms talking.
        m_window->voiceSenseAction()->trigger();
        QCOMPARE(m_window->sensModeImage(), int(Pictures::SensModePicture));
        QVERIFY(samePicture(m_window->voiceSenseAction()->icon(), ImageList1(Pictures::SensModePicture)));
        QCOMPARE(m_window->captureStarter().interval(), 500);
        QVERIFY(m_window->captureStarter().isActive());
        m_window->close();
        QVERIFY(!m_window->captureStarter().isActive() && !m_window->playbackWatcher().isActive());
    }
}

void TestTalk::voiceActivation_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<QList<int>>("levels");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<bool>("gate");
    const QStringList open{"StartTalk"}, closed{"StartTalk", "StopTalk"};
    QTest::newRow("three quiet after the toggle close the gate")
        << 6 << QList<int>{2, 2, 2} << closed << false;
    QTest::newRow("a level at the threshold is quiet") << 6 << QList<int>{6, 6, 6} << closed << false;
    QTest::newRow("a loud one before the third resets the count")
        << 6 << QList<int>{2, 2, 30, 2, 2, 2} << open << true;
    QTest::newRow("after a reset four quiet close")
        << 6 << QList<int>{2, 2, 30, 2, 2, 2, 2} << closed << false;
    QTest::newRow("quiet goes on after closing: one StopTalk")
        << 6 << QList<int>{2, 2, 2, 2, 2, 2} << closed << false;
    QTest::newRow("the first loud one after closing reopens")
        << 6 << QList<int>{2, 2, 2, 2, 30} << QStringList{"StartTalk", "StopTalk", "StartTalk"} << true;
    QTest::newRow("threshold 0: level 1 is speech") << 0 << QList<int>{1, 1, 1} << open << true;
    QTest::newRow("threshold 0: only 0 is silence") << 0 << QList<int>{0, 0, 0} << closed << false;
}

// The voice-activation step right after the talk toggle, fed measured levels.
void TestTalk::voiceActivation()
{
    QFETCH(int, threshold);
    QFETCH(QList<int>, levels);
    m_state.SensitivityLevel = int16_t(threshold);
    m_window->open();
    m_window->voiceSenseAction()->trigger();
    QCOMPARE(m_window->panelText(2), QStringLiteral("Talking"));
    for (int level : levels)
        m_window->VoiceActivation(level);
    QTEST(m_channel.commands, "sent");
    QTEST(m_state.TransmitGate, "gate");
    QCOMPARE(m_window->panelText(2),
             m_state.TransmitGate ? QStringLiteral("Talking") : QStringLiteral("Idle"));
}

// Real capture of the fixture, then the silence after its end: whole 325-byte slices go out
// while the gate is open; silence closes it with one "StopTalk", capture goes on and sends
// nothing more.
void TestTalk::gateFollowsSpeechThenSilence()
{
    useFiles(fixture("speech.wav"), {}, FileBackend::Pacing::AsFastAsTaken);
    int highestMeter = 0;
    connect(m_window->levelMeter(), &QProgressBar::valueChanged, this,
            [&](int v) { highestMeter = std::max(highestMeter, v); });
    struct {
        bool taken = false, capturing = false, gate = true;
        int picture = 0, sent = 0, quietAfter = 0;
        QString panel;
    } atClose;
    m_afterStep = [&](int) {
        if (!m_channel.commands.contains(QStringLiteral("StopTalk")))
            return;
        if (!atClose.taken) {
            atClose = {true,
                       m_engine->Recording && m_state.CaptureActive,
                       m_state.TransmitGate,
                       m_window->panelPicture(3),
                       int(m_sent.size()),
                       0,
                       m_window->panelText(2)};
        } else if (++atClose.quietAfter == 3) {
            m_engine->Recording = false;
        }
    };
    QVERIFY(talkUntil([&] { return m_engine->RecDeviceFree && atClose.quietAfter == 3; }));
    QCOMPARE(m_channel.commands, (QStringList{"StartTalk", "StopTalk"}));
    QVERIFY(atClose.capturing && !atClose.gate);
    QCOMPARE(atClose.picture, int(Pictures::MicIdle));
    QCOMPARE(atClose.panel, QStringLiteral("Idle"));
    // 5.2 s of speech is 26 slices; the quiet measurements before the gate closes let a few
    // more through, and none go after.
    QVERIFY2(atClose.sent >= 26 && atClose.sent <= 34, qPrintable(QString::number(atClose.sent)));
    QCOMPARE(int(m_sent.size()), atClose.sent);
    for (const QByteArray& slice : m_sent)
        QCOMPARE(slice.size(), 325);
    QVERIFY(highestMeter > 15 && highestMeter <= 60);
    QCOMPARE(m_window->levelMeter()->value(), 0);
}

// The peer stops after 5 chunks: its "StopTalk" makes the next watcher tick play them.
void TestTalk::peerStopsAfterFiveChunks()
{
    FileBackend& files =
        useFiles({}, m_dir.filePath(QStringLiteral("five.wav")), FileBackend::Pacing::AsFastAsTaken);
    m_window->open();
    m_window->RemoteStartTalk();
    QCOMPARE(m_window->panelText(2), QStringLiteral("Remote Machine Talking"));
    QCOMPARE(m_window->panelPicture(4), int(Pictures::RemoteTalking));
    arrive(5);
    QCOMPARE(m_state.ChunksWaiting, 5);
    m_state.RemoteStopped = true; // the dispatcher's part of "StopTalk"
    m_window->RemoteStopTalk();
    QCOMPARE(m_window->panelText(2), QStringLiteral("Play Message"));
    QTRY_COMPARE_WITH_TIMEOUT(files.outputLength(), uint64_t(5 * 1600), 5000);
    QTRY_VERIFY(!m_engine->Playing);
    QCOMPARE(m_state.ChunksWaiting, 0);
    QVERIFY(!m_state.RemoteStopped);
    QCOMPARE(m_window->panelPicture(4), int(Pictures::SpeakerIdle));
    QCOMPARE(m_window->panelText(2), QStringLiteral("Idle"));
    QCOMPARE(m_window->playbackWatcher().interval(), 1500);
    QVERIFY(m_window->playbackWatcher().isActive());
    QCOMPARE(m_channel.commands, QStringList{});
}

// Eleven chunks while talking: capture stops without a word to the peer, they play, and
// capture comes back with the gate closed until the talker's next loud measurement.
void TestTalk::chunksArrivingWhileTalking()
{
    FileBackend& files = useFiles(fixture("speech.wav"), m_dir.filePath(QStringLiteral("eleven.wav")),
                                  FileBackend::Pacing::RealTime);
    int run = 0, levels = 0;
    bool gateAtFirst = false;
    struct {
        bool gate = true, capturing = false;
        QString panel;
        int16_t silence = 0;
        uint64_t heard = 0;
        QStringList sent;
    } resumed;
    connect(&m_window->captureStarter(), &QTimer::timeout, this, [&] { levels = 0; });
    m_beforeStep = [&](int) {
        if (levels++ > 0)
            return;
        if (++run == 1) {
            gateAtFirst = m_state.TransmitGate;
            arrive(11);
        } else {
            resumed = {m_state.TransmitGate,     m_state.CaptureActive, m_window->panelText(2),
                       m_window->silenceCount(), files.outputLength(),  m_channel.commands};
        }
    };
    m_afterStep = [&](int) {
        if (run == 2)
            m_engine->Recording = false;
    };
    QVERIFY(talkUntil([&] { return run == 2 && m_engine->RecDeviceFree; }));
    QVERIFY(gateAtFirst);
    // Played whole, and capture came back with the gate closed.
    QCOMPARE(resumed.heard, uint64_t(11 * 1600));
    QCOMPARE(resumed.sent, QStringList{"StartTalk"});
    QVERIFY(!resumed.gate && resumed.capturing);
    QCOMPARE(resumed.panel, QStringLiteral("Idle"));
    QCOMPARE(resumed.silence, int16_t(4));
    // Its first measurement is speech: the peer hears of it and the gate opens.
    QCOMPARE(m_channel.commands, (QStringList{"StartTalk", "StartTalk"}));
    QVERIFY(m_state.TransmitGate);
    QCOMPARE(m_window->panelText(2), QStringLiteral("Talking"));
    QCOMPARE(m_window->panelPicture(4), int(Pictures::SpeakerIdle));
    QCOMPARE(m_state.ChunksWaiting, 0);
}

// "Sound" while capturing plays nothing at once: the watcher retries at 500 ms, and playback
// (capture stopped first) comes when its condition holds; then capture resumes.
void TestTalk::soundDuringCapture()
{
    FileBackend& files =
        useFiles({}, m_dir.filePath(QStringLiteral("sound.wav")), FileBackend::Pacing::RealTime);
    int runs = 0, levels = 0;
    struct {
        bool playing = true, recording = false, resume = false, watcher = false;
        int interval = 0;
        uint64_t heard = 1;
    } atSound;
    bool stoppedBeforePlay = false;
    uint64_t heardOnResume = 0;
    connect(&m_window->captureStarter(), &QTimer::timeout, this, [&] { levels = 0; });
    connect(m_window->playAction(), &QAction::triggered, this, [&] {
        atSound = {m_engine->Playing,
                   m_engine->Recording,
                   m_window->resumeAfterPlay(),
                   m_window->playbackWatcher().isActive(),
                   m_window->playbackWatcher().interval(),
                   files.outputLength()};
    });
    QTimer watchPlay;
    connect(&watchPlay, &QTimer::timeout, this, [&] {
        if (m_engine->Playing && !m_engine->Recording && m_engine->RecDeviceFree)
            stoppedBeforePlay = true;
    });
    watchPlay.start(20);
    m_afterStep = [&](int) {
        if (levels++ > 0)
            return;
        if (++runs == 1) {
            arrive(3);
            m_window->playAction()->trigger();
            m_state.RemoteStopped = true; // the peer's "StopTalk"
        } else {
            heardOnResume = files.outputLength();
            m_engine->Recording = false;
        }
    };
    QVERIFY(talkUntil([&] { return runs == 2 && m_engine->RecDeviceFree; }));
    QVERIFY(!atSound.playing && atSound.recording && atSound.resume && atSound.watcher);
    QCOMPARE(atSound.interval, 500);
    QCOMPARE(atSound.heard, uint64_t(0));
    QVERIFY(stoppedBeforePlay);
    QCOMPARE(heardOnResume, uint64_t(3 * 1600));
}

void TestTalk::closeWhileCapturing_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("controlDown");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<int>("voiceCloses");
    QTest::newRow("server, call up: TalkClose") << 2 << false << QStringList{"TalkClose"} << 0;
    QTest::newRow("client, call up: TalkClose, voice channel closed")
        << 1 << false << QStringList{"TalkClose"} << 1;
    QTest::newRow("client, control going down: no word") << 1 << true << QStringList{} << 1;
}

// Closing while capturing stops capture, discards what waits in stream 21 and says so to the
// peer unless the control connection is going down.
void TestTalk::closeWhileCapturing()
{
    QFETCH(int, role);
    QFETCH(bool, controlDown);
    useFiles(fixture("speech.wav"), {}, FileBackend::Pacing::RealTime);
    m_state.MyRole = role;
    int waitingBefore = 0, waitingAfter = -1;
    bool stopped = false;
    m_afterStep = [&](int) {
        if (waitingAfter >= 0)
            return;
        arrive(5);
        waitingBefore = m_engine->chunksInStream(21);
        m_state.ControlDown = controlDown;
        m_channel.commands.clear();
        m_window->closeAction()->trigger(); // the user's click, handled inside the capture's wait
        waitingAfter = m_engine->chunksInStream(21);
        stopped = !m_engine->Recording && !m_engine->Playing;
    };
    QVERIFY(talkUntil([&] { return waitingAfter >= 0 && m_engine->RecDeviceFree; }));
    QCOMPARE(waitingBefore, 5);
    QCOMPARE(waitingAfter, 0);
    QVERIFY(stopped);
    QVERIFY(!m_window->isVisible() && !m_window->isLoaded());
    QTEST(m_channel.commands, "sent");
    QTEST(m_channel.voiceCloses, "voiceCloses");
    QCOMPARE(m_channel.talkButtonEnables, 1);
    // The run ended and nothing starts again.
    QVERIFY(!m_window->captureStarter().isActive() && !m_window->playbackWatcher().isActive());
    QVERIFY(!m_state.CaptureActive && !m_state.TransmitGate);
}

// Words and voice from a peer while no window is open change nothing for the next one: a flood
// of chunks fills the ring at most, and the window that opens afterwards plays what comes next.
void TestTalk::peerWordsAndFloodWithWindowClosed()
{
    FileBackend& files =
        useFiles({}, m_dir.filePath(QStringLiteral("flood.wav")), FileBackend::Pacing::AsFastAsTaken);
    FakeView view;
    CallSession session(m_platform->context, view);
    WaveStream& engine = session.voiceEngine();
    engine.InitACMCodec(49, 0.2f);
    for (const char* word : {"StartTalk", "StopTalk", "TalkClose"})
        session.core().ProcessCommand(QLatin1String(word));
    QVERIFY(!session.talk().isOpen());
    const QList<QByteArray> chunks = speechChunks();
    for (int i = 0; i < 600; ++i)
        session.voiceReceiver().Receive(chunks[i % chunks.size()], 325);
    QCOMPARE(engine.chunksInStream(21), WaveStream::SlotCount);

    session.talk().open();
    QVERIFY(!session.state().RemoteStopped);
    QCOMPARE(session.state().ChunksWaiting, 0);
    QCOMPARE(engine.chunksInStream(21), 0);
    for (int i = 0; i < 11; ++i)
        session.voiceReceiver().Receive(chunks[i], 325);
    QTRY_COMPARE_WITH_TIMEOUT(files.outputLength(), uint64_t(11 * 1600), 5000);
    session.core().ProcessCommand(QStringLiteral("TalkClose"));
    QVERIFY(!session.talk().isOpen());
}

void TestTalk::qualityNegotiation_data()
{
    QTest::addColumn<int>("local");
    QTest::addColumn<QString>("received");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("chunk");
    QTest::newRow("high here, normal there") << 2 << "SoundQuality1" << 49 << 325;
    QTest::newRow("normal here, high there") << 1 << "SoundQuality2" << 49 << 325;
    QTest::newRow("high on both") << 2 << "SoundQuality2" << 256 << 448;
}

// The quality the call settles on is the voice engine's codec, so both ends cut alike.
void TestTalk::qualityNegotiation()
{
    QFETCH(int, local);
    QFETCH(QString, received);
    FakeView view;
    CallSession session(m_platform->context, view);
    session.state().QualityLevel = local;
    session.core().ProcessCommand(received);
    QTEST(session.voiceEngine().waveCodec, "code");
    QTEST(session.voiceEngine().waveChunkSize, "chunk");
}

void TestTalk::sensitivityDialog_data()
{
    QTest::addColumn<int>("moveTo"); // -1: leave the slider alone
    QTest::addColumn<QString>("closeBy");
    QTest::addColumn<int>("result");
    QTest::newRow("opened and closed untouched") << -1 << "Close" << 6;
    QTest::newRow("moved, closed from the tool bar") << 12 << "Close" << 12;
    QTest::newRow("moved to 0, closed with Escape") << 0 << "Escape" << 0;
    QTest::newRow("moved, closed by the close box") << 30 << "window" << 30;
}

// Whichever way the dialog closes, the threshold is the slider's value.
void TestTalk::sensitivityDialog()
{
    QFETCH(int, moveTo);
    QFETCH(QString, closeBy);
    m_window->open();
    m_window->setupAction()->trigger();
    auto* dialog = m_window->findChild<SensitivityDialog*>();
    QVERIFY(dialog && dialog->isVisible() && dialog->isModal());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Sensitivity"));
    QCOMPARE(dialog->levelLabel()->text(), QStringLiteral("Level: 6"));
    QCOMPARE(dialog->highSensitivityLabel()->text(), QStringLiteral("High Sensitivity"));
    QCOMPARE(dialog->lowSensitivityLabel()->text(), QStringLiteral("Low Sensitivity"));
    if (moveTo >= 0) {
        dialog->slider()->setValue(moveTo);
        QCOMPARE(dialog->levelLabel()->text(), QStringLiteral("Level: %1").arg(moveTo));
    }
    QCOMPARE(m_state.SensitivityLevel, int16_t(6)); // applied on closing only
    dialog->helpAction()->trigger();
    QCOMPARE(m_channel.helpTopics, QStringList{"Microphone Sensitivity"});
    QPointer<SensitivityDialog> alive(dialog);
    if (closeBy == QLatin1String("Close"))
        dialog->closeAction()->trigger();
    else if (closeBy == QLatin1String("Escape"))
        QTest::keyClick(dialog, Qt::Key_Escape);
    else
        dialog->close();
    QTEST(int(m_state.SensitivityLevel), "result");
    QTRY_VERIFY(!alive);
}

// The threshold is never written anywhere: a fresh start has 6 again.
void TestTalk::sensitivityNotStored()
{
    const QString ini = m_platform->settings.path();
    {
        int16_t threshold = 6;
        SensitivityDialog dialog(threshold, {});
        dialog.show();
        dialog.slider()->setValue(20);
        dialog.close();
        QCOMPARE(threshold, int16_t(20));
    }
    QVERIFY(!QFile::exists(ini));
    ProgramState fresh;
    QCOMPARE(fresh.SensitivityLevel, int16_t(6));
}

QTEST_MAIN(TestTalk)
#include "tst_talk.moc"

// No sound output: the first playback says so in one box; what the peer goes on sending is
// dropped as a full ring drops it, without another box and without piling up unplayed.
void TestTalk::noSoundOutputOneBoxThenDropped()
{
    m_platform->audio.choose(std::make_unique<NullBackend>());
    m_window->open();
    m_window->playbackWatcher().setInterval(50);
    arrive(11);
    QTRY_COMPARE_WITH_TIMEOUT(m_platform->dialogs.texts().size(), 1, 5000);
    QVERIFY(m_platform->dialogs.texts().first().startsWith(QStringLiteral("Error In waveOutOpen")));
    QCOMPARE(m_state.ChunksWaiting, 0);
    QCOMPARE(m_engine->chunksInStream(21), 0);
    QVERIFY(m_window->playbackWatcher().isActive());
    m_window->playbackWatcher().setInterval(50);
    for (int round = 0; round < 3; ++round) {
        arrive(11);
        QTRY_COMPARE_WITH_TIMEOUT(m_state.ChunksWaiting, 0, 5000);
        QCOMPARE(m_engine->chunksInStream(21), 0);
    }
    m_window->playAction()->trigger(); // Play asks for no second box either
    QCOMPARE(m_platform->dialogs.texts().size(), 1);
    m_platform->dialogs.shown.clear();
}

// The call ended while talking: capture stops, nothing more goes to the peer and the window
// says so; closing it then sends no close word.
void TestTalk::hangUpStopsTalking()
{
    useFiles(fixture("speech.wav"), m_dir.filePath(QStringLiteral("ended.wav")),
             FileBackend::Pacing::RealTime);
    qsizetype sent = -1;
    // From inside the capture loop, once speech has gone out.
    m_afterStep = [&](int) {
        if (!m_sent.isEmpty() && !m_window->hasCallEnded()) {
            m_window->callEnded();
            sent = m_sent.size();
        }
    };
    QVERIFY(talkUntil([&] { return m_window->hasCallEnded() && m_engine->RecDeviceFree; }));
    QCOMPARE(m_window->panelText(2), QStringLiteral("The call has ended"));
    QVERIFY(!m_window->voiceSenseAction()->isEnabled());
    QCOMPARE(m_sent.size(), sent); // the slice in hand stayed here
    QVERIFY(!m_state.TransmitGate);
    QVERIFY(!m_window->captureStarter().isActive());
    m_channel.commands.clear();
    m_window->close();
    QCOMPARE(m_sent.size(), sent);
    QCOMPARE(m_channel.commands, QStringList{});
}

// The peer's meter repaints a few times a second, not with every frame: what it shows then is
// the loudest level since it last changed, so a short loud syllable is not lost between frames.
void TestTalk::peerMeterShowsEachIntervalsLoudest()
{
    PassThroughProcessor processor;
    ConversationEngine engine(m_platform->audio, processor, m_platform->clock, m_platform->messages);
    ConversationPanel panel(engine);
    QProgressBar& meter = *panel.peerMeter();
    emit engine.peerLevel(20);
    QCOMPARE(meter.value(), 20); // the first at once
    emit engine.peerLevel(55);
    emit engine.peerLevel(10);
    QCOMPARE(meter.value(), 20); // within the interval: held
    // Quiet frames go on coming; the next change shows the 55 they came after, then the quiet.
    const auto quietFrame = [&] {
        emit engine.peerLevel(0);
        return meter.value();
    };
    QTRY_COMPARE_WITH_TIMEOUT(quietFrame(), 55, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(quietFrame(), 0, 2000);
}
