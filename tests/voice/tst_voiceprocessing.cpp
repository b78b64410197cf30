// SPDX-License-Identifier: GPL-3.0-or-later
// The conversation's echo cancellation and noise suppression on speech through a simulated room,
// the settings that choose it, and the file back-ends' echo path.
#include <EchoCanceller.h>
#include <EchoDetector.h>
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
        m_other = EchoScene::load48k(fixtures + QStringLiteral("speech2.wav"));
        QVERIFY(!m_far.empty() && !m_near.empty() && !m_other.empty());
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

    void detectorHearsTheSpeaker_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<double>("attenuationDb"); // of the echo; above 200, no echo path at all
        QTest::addColumn<bool>("farFirst");        // the far speech alone first, else both at once
        QTest::addColumn<bool>("heard");
        QTest::newRow("no echo, both talk from the start") << 60 << 999.0 << false << false;
        QTest::newRow("no echo, far speech alone") << 60 << 999.0 << true << false;
        QTest::newRow("echo 6 dB down, both talk from the start") << 60 << 6.0 << false << true;
        QTest::newRow("echo 10 dB down at 250 ms, both talk") << 250 << 10.0 << false << true;
        QTest::newRow("echo 30 dB down, far speech alone first") << 120 << 30.0 << true << true;
        QTest::newRow("echo at the longest delay") << 300 << 6.0 << true << true;
    }
    // The speaker in the microphone is found at any delay up to 320 ms, also under near speech
    // and once heard stays heard through double talk; unrelated speech is told apart within a
    // few seconds of played speech.
    void detectorHearsTheSpeaker()
    {
        QFETCH(int, delayMs);
        QFETCH(double, attenuationDb);
        QFETCH(bool, farFirst);
        QFETCH(bool, heard);
        const EchoScene::Scene scene = farFirst
                                           ? EchoScene::make(m_far, m_near, {delayMs, attenuationDb, true})
                                           : bothFromTheStart(delayMs, attenuationDb);
        EchoDetector detector;
        std::vector<int16_t> played(EchoScene::Frame), captured(EchoScene::Frame);
        size_t decidedAt = 0;
        bool everSilent = false;
        for (size_t at = 0; at + EchoScene::Frame <= scene.at.length; at += EchoScene::Frame) {
            for (size_t i = 0; i < EchoScene::Frame; ++i) {
                played[i] = EchoScene::toSample(scene.played[at + i]);
                captured[i] = EchoScene::toSample(scene.spoken[at + i] + scene.echo[at + i]);
            }
            detector.farEnd(played.data());
            detector.nearEnd(captured.data());
            if (!detector.echoHeard() && !everSilent) {
                everSilent = true;
                decidedAt = at;
            }
        }
        QCOMPARE(detector.echoHeard(), heard);
        QCOMPARE(everSilent, !heard);
        if (!heard)
            QVERIFY2(
                decidedAt < size_t(EchoScene::Rate) * 3,
                qPrintable(QStringLiteral("found silent at %1 s").arg(double(decidedAt) / EchoScene::Rate)));
    }

    // With nothing to cancel, the near speech goes through as the noise suppressor alone leaves
    // it, also while both talk; and speech from the very first frame is not taken for noise.
    void keepsNearSpeechWithoutEcho()
    {
        const EchoScene::Scene scene = bothFromTheStart(0, 999.0);
        EchoCanceller canceller(true, true, 20), noiseOnly(false, true, 20);
        const EchoScene::Run with = EchoScene::run(scene, canceller);
        const EchoScene::Run alone = EchoScene::run(scene, noiseOnly);
        const std::vector<uint8_t> near = EchoScene::as8k(m_other);
        const double kept = SpeechMatch::similarity(near, EchoScene::as8k(with.out, 0, m_other.size()));
        QVERIFY2(kept >= 0.97, qPrintable(QString::number(kept)));
        // Past the detector's few seconds, each second as loud as the noise suppressor alone
        // leaves it (the canceller took 4-7 dB where the far speech was loud).
        const size_t second = size_t(EchoScene::Rate);
        for (size_t at = 3 * second; at + second <= m_other.size(); at += second) {
            const double db = 10 * std::log10(EchoScene::energy(alone.out, at, at + second) /
                                              std::max(1.0, EchoScene::energy(with.out, at, at + second)));
            QVERIFY2(std::abs(db) < 1,
                     qPrintable(QStringLiteral("%1 dB at %2 s").arg(db).arg(double(at) / EchoScene::Rate)));
        }
        // The first half second: the speech within 2 dB of what was spoken.
        const size_t half = second / 2;
        std::vector<int16_t> spoken(half);
        std::transform(scene.spoken.begin(), scene.spoken.begin() + long(half), spoken.begin(),
                       EchoScene::toSample);
        const double lossDb =
            10 * std::log10(EchoScene::energy(spoken, 0, half) / EchoScene::energy(with.out, 0, half));
        QVERIFY2(std::abs(lossDb) < 2, qPrintable(QStringLiteral("%1 dB").arg(lossDb)));
    }

    void speechKeepsItsTimeAsTheCancellerStops_data()
    {
        QTest::addColumn<bool>("noiseSuppress");
        QTest::addColumn<int>("delayMs"); // told to the canceller; 0: it estimates the delay
        QTest::newRow("beside the noise suppressor") << true << 20;
        QTest::newRow("alone") << false << 20;
        QTest::newRow("estimating the delay") << true << 0;
    }
    // Found to have nothing to cancel, the canceller stops holding back the capture; the speech
    // must come out as late as before, neither jumping ahead nor repeating.
    void speechKeepsItsTimeAsTheCancellerStops()
    {
        QFETCH(bool, noiseSuppress);
        QFETCH(int, delayMs);
        const EchoScene::Scene scene = bothFromTheStart(0, 999.0);
        EchoCanceller canceller(true, noiseSuppress, delayMs);
        const EchoScene::Run run = EchoScene::run(scene, canceller);
        const auto lagAt = [&](double seconds) {
            std::vector<int16_t> spoken(scene.spoken.size());
            std::transform(scene.spoken.begin(), scene.spoken.end(), spoken.begin(), EchoScene::toSample);
            const size_t from = size_t(seconds * EchoScene::Rate), n = EchoScene::Rate / 4;
            int best = 0;
            double bestScore = -1;
            for (int lag = 0; lag <= 800; ++lag) {
                double xy = 0, yy = 0;
                for (size_t i = from; i < from + n; ++i) {
                    const double x = spoken[i], y = run.out[i + size_t(lag)];
                    xy += x * y;
                    yy += y * y;
                }
                if (yy > 0 && xy / std::sqrt(yy) > bestScore) {
                    bestScore = xy / std::sqrt(yy);
                    best = lag;
                }
            }
            return best;
        };
        // Cancelling in the first second, not from the fourth on (within a sample or two: the
        // canceller shapes the speech a little).
        const int before = lagAt(0.6), after = lagAt(4.0);
        QVERIFY2(std::abs(after - before) <= 2,
                 qPrintable(QStringLiteral("%1 then %2 samples late").arg(before).arg(after)));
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
    // Two people talking as the conversation opens, as the two copies' test has them: one
    // speech from the first frame on, the other from 0.1 s, played; attenuationDb above 200
    // leaves no echo at all.
    EchoScene::Scene bothFromTheStart(int delayMs, double attenuationDb) const
    {
        EchoScene::Scene s;
        const std::vector<float>&far = m_near, &near = m_other;
        const size_t farAt = EchoScene::Rate / 10;
        s.at.length = (std::max(near.size(), farAt + far.size()) / EchoScene::Frame + 20) * EchoScene::Frame;
        s.spoken.assign(s.at.length, 0.0f);
        s.played.assign(s.at.length, 0.0f);
        std::copy(near.begin(), near.end(), s.spoken.begin());
        std::copy(far.begin(), far.end(), s.played.begin() + long(farAt));
        s.echo = attenuationDb > 200 ? std::vector<float>(s.at.length, 0.0f)
                                     : EchoScene::speakerToMic(s.played, {delayMs, attenuationDb, true});
        return s;
    }

    std::vector<float> m_far, m_near, m_other;
};

QTEST_GUILESS_MAIN(TestVoiceProcessing)
#include "tst_voiceprocessing.moc"
