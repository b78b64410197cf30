// SPDX-License-Identifier: GPL-3.0-or-later
// The conversation's echo cancellation and noise suppression on speech through a simulated room,
// the settings that choose it, and the file back-ends' echo path.
#include <EchoCanceller.h>
#include <EchoPath.h>
#include <EchoScene.h>
#include <FileBackend.h>
#include <SettingsStore.h>
#include <VoiceProcessorFactory.h>

#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestVoiceProcessing : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString fixtures = QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/");
        m_far = EchoScene::load48k(fixtures + QStringLiteral("farspeech.wav"));
        m_near = EchoScene::load48k(fixtures + QStringLiteral("speech.wav"));
        QVERIFY(!m_far.empty() && !m_near.empty());
    }

    void cancelsSpeechKeepsNearSpeech_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("delayGiven");
        QTest::addColumn<double>("attenuationDb");
        QTest::addColumn<double>("doubleTalk"); // least share of the near speech kept while both talk
        QTest::newRow("40 ms, delay given, 10 dB") << 40 << true << 10.0 << 0.9;
        QTest::newRow("120 ms, delay given, 10 dB") << 120 << true << 10.0 << 0.9;
        QTest::newRow("120 ms, delay estimated, 10 dB") << 120 << false << 10.0 << 0.9;
        QTest::newRow("250 ms, delay given, 10 dB") << 250 << true << 10.0 << 0.8;
        QTest::newRow("echo as loud as the far speech") << 120 << true << 0.0 << 0.8;
    }
    // The far speech's echo at least 20 dB weaker than with cancellation off; the near speech
    // alone kept whole, and kept while both talk.
    void cancelsSpeechKeepsNearSpeech()
    {
        QFETCH(int, delayMs);
        QFETCH(bool, delayGiven);
        QFETCH(double, attenuationDb);
        QFETCH(double, doubleTalk);
        const EchoScene::Scene scene = EchoScene::make(m_far, m_near, {delayMs, attenuationDb, true});
        EchoCanceller off(false, true, delayGiven ? delayMs : 0), on(true, true, delayGiven ? delayMs : 0);
        const EchoScene::Run without = EchoScene::run(scene, off);
        const EchoScene::Run with = EchoScene::run(scene, on);
        const double erle = EchoScene::erleDb(scene, without, with);
        QVERIFY2(erle >= 20, qPrintable(QStringLiteral("ERLE %1 dB").arg(erle)));
        const double alone = EchoScene::nearAloneSimilarity(scene, with);
        QVERIFY2(alone >= 0.9, qPrintable(QStringLiteral("near speech alone %1").arg(alone)));
        const double both = EchoScene::doubleTalkSimilarity(scene, with);
        QVERIFY2(both >= doubleTalk, qPrintable(QStringLiteral("near speech while both talk %1").arg(both)));
    }

    // The reference must come before its echo: handed over only once its echo was captured (the
    // speaker signal queued behind the microphone), the echo stays.
    void lateReferenceCancelsNothing()
    {
        const EchoScene::Scene scene = EchoScene::make(m_far, m_near, {20, 10.0, true});
        // The played audio as the canceller would get it, 100 ms after its echo was captured.
        EchoScene::Scene late = scene;
        const size_t lag = EchoScene::Rate / 10 + EchoScene::Rate / 50;
        late.played.assign(scene.played.size(), 0.0f);
        std::copy(scene.played.begin(), scene.played.end() - long(lag), late.played.begin() + long(lag));
        EchoCanceller off(false, true, 20), onTimely(true, true, 20), onLate(true, true, 0);
        const EchoScene::Run without = EchoScene::run(scene, off);
        QVERIFY(EchoScene::erleDb(scene, without, EchoScene::run(scene, onTimely)) >= 20);
        QVERIFY(EchoScene::erleDb(scene, without, EchoScene::run(late, onLate)) < 10);
    }

    void settingsChooseTheProcessing_data()
    {
        QTest::addColumn<QString>("echo");
        QTest::addColumn<QString>("noise");
        QTest::addColumn<bool>("processes");
        QTest::newRow("both on by default") << QString() << QString() << true;
        QTest::newRow("echo off, noise on") << QStringLiteral("0") << QString() << true;
        QTest::newRow("echo on, noise off") << QString() << QStringLiteral("0") << true;
        QTest::newRow("both off") << QStringLiteral("0") << QStringLiteral("0") << false;
    }
    void settingsChooseTheProcessing()
    {
        QFETCH(QString, echo);
        QFETCH(QString, noise);
        QFETCH(bool, processes);
        QTemporaryDir dir;
        SettingsStore settings(dir.filePath(QStringLiteral("settings.ini")));
        if (!echo.isNull())
            settings.SaveSetting(VoiceProcessing::Section, VoiceProcessing::EchoCancelKey, echo);
        if (!noise.isNull())
            settings.SaveSetting(VoiceProcessing::Section, VoiceProcessing::NoiseSuppressKey, noise);
        std::unique_ptr<VoiceProcessor> processor = makeVoiceProcessor(settings, 60);
        QVERIFY(processor);
        QCOMPARE(dynamic_cast<PassThroughProcessor*>(processor.get()) == nullptr, processes);
        // Pass-through leaves a frame exactly as captured.
        if (!processes) {
            std::vector<int16_t> frame(EchoScene::Frame), played(EchoScene::Frame, 1000);
            for (size_t i = 0; i < frame.size(); ++i)
                frame[i] = int16_t(i * 37 % 2000 - 1000);
            const std::vector<int16_t> captured = frame;
            processor->farEnd(played.data());
            processor->nearEnd(frame.data());
            QCOMPARE(frame, captured);
        }
    }

    void echoPathAtTheBackEndsRate_data()
    {
        QTest::addColumn<int>("rate");
        QTest::newRow("8 kHz, the walkie-talkie") << 8000;
        QTest::newRow("48 kHz, the conversation") << 48000;
    }
    // What is played at t comes back at t + delay, attenuated, added to what was captured.
    void echoPathAtTheBackEndsRate()
    {
        QFETCH(int, rate);
        EchoPath path(50, 20.0);
        const size_t n = size_t(rate) / 10; // 100 ms blocks
        std::vector<int16_t> block(n);
        for (size_t i = 0; i < n; ++i)
            block[i] = int16_t((i % 64) * 400 - 12800);
        path.played(block.data(), n, rate, 1.0);
        std::vector<float> capture(size_t(rate) / 5, 0.25f); // 200 ms from 0.95 s
        path.addTo(capture.data(), capture.size(), rate, 0.95);
        const size_t at = size_t(rate) / 10; // the echo starts at 1.05 s
        for (size_t i = 0; i < at; ++i)
            QCOMPARE(capture[i], 0.25f);
        for (size_t i = 0; i < n && at + i < capture.size(); ++i)
            QVERIFY(std::abs(capture[at + i] - (0.25f + float(block[i]) / 32768.0f * 0.1f)) < 1e-4f);
    }

    // Through the file back-end's devices, paced in real time: a 100 ms burst played comes back
    // into the capture once, at its length and attenuation.
    void fileBackendHearsItsOwnPlayback()
    {
        QTemporaryDir dir;
        FileBackend files(QString(), dir.filePath(QStringLiteral("out.wav")), FileBackend::Pacing::RealTime);
        QVERIFY(files.load());
        files.setEchoPath(50, 6.0);
        const WaveFormat pcm{1, 1, 8000, 16000, 2, 16, {}}, capture{1, 1, 8000, 8000, 1, 8, {}};
        std::unique_ptr<WaveInDevice> in;
        std::unique_ptr<WaveOutDevice> out;
        QCOMPARE(files.WaveInOpen(in, capture), AudioError::NoError);
        QCOMPARE(files.WaveOutOpen(out, pcm), AudioError::NoError);
        WaveHeader captured, played;
        captured.allocate(4000); // 0.5 s
        QCOMPARE(in->PrepareHeader(captured), AudioError::NoError);
        QCOMPARE(in->AddBuffer(captured), AudioError::NoError);
        QCOMPARE(in->Start(), AudioError::NoError);
        played.allocate(1600); // 100 ms of a square wave at full scale
        for (size_t i = 0; i < 800; ++i) {
            const int16_t v = (i / 10) % 2 ? 32000 : -32000;
            played.Data[2 * i] = uint8_t(v & 0xFF);
            played.Data[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
        }
        QCOMPARE(out->PrepareHeader(played), AudioError::NoError);
        QCOMPARE(out->Write(played), AudioError::NoError);
        QTRY_VERIFY_WITH_TIMEOUT(captured.Flags & WaveHeader::Done, 5000);
        size_t loud = 0;
        for (int i = 0; i < captured.BytesRecorded; ++i)
            if (std::abs(int(captured.Data[size_t(i)]) - 128) > 40)
                ++loud;
        // 32000 at 6 dB weaker is about 62 steps of 128.
        QVERIFY2(loud >= 760 && loud <= 840, qPrintable(QStringLiteral("%1 loud samples").arg(loud)));
        in->Reset();
        out->Reset();
        in->UnprepareHeader(captured);
        out->UnprepareHeader(played);
    }

    void echoOptionParsed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("ms");
        QTest::addColumn<double>("db");
        QTest::newRow("delay and attenuation") << QStringLiteral("80,12.5") << true << 80 << 12.5;
        QTest::newRow("no attenuation") << QStringLiteral("0,0") << true << 0 << 0.0;
        QTest::newRow("one field") << QStringLiteral("80") << false << 0 << 0.0;
        QTest::newRow("negative delay") << QStringLiteral("-5,10") << false << 0 << 0.0;
        QTest::newRow("gain, not attenuation") << QStringLiteral("80,-6") << false << 0 << 0.0;
        QTest::newRow("not numbers") << QStringLiteral("a,b") << false << 0 << 0.0;
        QTest::newRow("delay too long") << QStringLiteral("5000,10") << false << 0 << 0.0;
    }
    void echoOptionParsed()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        int ms = 0;
        double db = 0;
        QCOMPARE(EchoPath::parse(text, &ms, &db), ok);
        if (ok) {
            QTEST(ms, "ms");
            QTEST(db, "db");
        }
    }

private:
    std::vector<float> m_far, m_near;
};

QTEST_GUILESS_MAIN(TestVoiceProcessing)
#include "tst_voiceprocessing.moc"
