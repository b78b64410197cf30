// SPDX-License-Identifier: GPL-3.0-or-later
// Two copies of the program binary, each in its own profile and with the default echo cancellation
// and noise suppression, agree on the conversation voice and both speak at once: each captures a
// different speech file from the moment its talk window and talk connection are up, and what each
// heard must be the other's speech, in both directions at the same time. Then one copy's
// loudspeaker leaks into its microphone, and the canceller must remove the echo. With
// VELNARO_CONVERSATION_PULSE set (inside with-pulseaudio.sh), the same conversation through the
// sound server's devices: each copy on a microphone and a speaker of its own, the test speaking
// into one and listening at the other.
#include <PulseScene.h>
#include <SpeechMatch.h>

#include <ExitAfterTests.h>
#include <ProgramCopy.h>

#include <FileBackend.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {
QString fixture(const char* name)
{
    return QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/") + QLatin1String(name);
}

std::vector<uint8_t> readSound(const QString& path)
{
    std::vector<uint8_t> v;
    if (!FileBackend::readSoundFile(path, v, nullptr))
        v.clear();
    return v;
}

std::vector<int16_t> readSound48(const QString& path)
{
    std::vector<int16_t> v;
    if (!FileBackend::readSoundFile48(path, v, nullptr))
        v.clear();
    return v;
}

double energy(const std::vector<int16_t>& v, size_t from, size_t to)
{
    double e = 0;
    for (size_t i = from; i < to && i < v.size(); ++i)
        e += double(v[i]) * double(v[i]);
    return e;
}

// What one direction through the sound server lost: its loud seconds heard against those said,
// which 0.1 s pieces of the speech are missing (seconds into it), and whether the recorder kept
// up with the wall clock (a recorder that dropped data records less than the time it ran).
QString lossReport(const std::vector<uint8_t>& speech, const PulseScene::Recorder& heard)
{
    const std::vector<uint8_t> h = heard.samples();
    QStringList lost;
    for (const SpeechMatch::Piece& p : SpeechMatch::follow(speech, h, 0, double(speech.size()) / 8000))
        if (p.loud && !p.found)
            lost << QString::number(p.from, 'f', 1);
    const qint64 noted = static_cast<const SoundTiming::Arrivals&>(heard).samples();
    const double ran = noted > 0 ? (heard.timeOf(long(noted) - 1) - heard.timeOf(0)) / 1000 : 0;
    return QStringLiteral("%1 of %2 loud seconds, pieces lost at [%3] s, %4 s recorded in %5 s")
        .arg(SpeechMatch::loudSeconds(h))
        .arg(SpeechMatch::loudSeconds(speech))
        .arg(lost.join(QLatin1Char(' ')))
        .arg(double(noted) / 8000, 0, 'f', 2)
        .arg(ran, 0, 'f', 2);
}

// The copies' settings; echo cancellation and noise suppression are on by default.
constexpr const char* AnswererSettings = "[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Bea\nemail="
                                         "bea@example.org\n";
constexpr const char* CallerSettings = "[Startup]\nSRVMode=0\nSNDMode=0\nMSGWindow=0\nusernm=Al\nemail=al@"
                                       "example.org\n";
// Through the sound server each copy's speaker and microphone are apart, with no echo to cancel;
// the transport is measured there.
const QByteArray NoProcessing = "[Voice]\nEchoCancel=0\nNoiseSuppress=0\n";
} // namespace

class TestConversationCall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QFile::exists(QStringLiteral(VELNARO_BIN_DIR "/velnaro")))
            QSKIP("the program is not built");
        QVERIFY(m_dir.isValid());
        m_first = readSound(fixture("speech.wav"));
        m_second = readSound(fixture("speech2.wav"));
        QVERIFY(!m_first.empty() && !m_second.empty());
        // The measure tells the two speeches apart.
        QVERIFY2(SpeechMatch::similarity(m_first, m_second) < 0.5,
                 qPrintable(QString::number(SpeechMatch::similarity(m_first, m_second))));
    }

    void bothSpeakAtOnce_data()
    {
        QTest::addColumn<QByteArray>("voice"); // the [Voice] settings of both copies
        QTest::addColumn<double>("least");     // the least similarity each way
        QTest::newRow("no processing") << QByteArray("[Voice]\nEchoCancel=0\nNoiseSuppress=0\n") << 0.9;
        // Neither microphone hears a speaker here: after its first seconds the canceller leaves
        // the near speech to the noise suppressor.
        QTest::newRow("the defaults") << QByteArray() << 0.9;
    }
    void bothSpeakAtOnce()
    {
        if (qEnvironmentVariableIsSet("VELNARO_CONVERSATION_PULSE"))
            QSKIP("on files only");
        QFETCH(QByteArray, voice);
        QFETCH(double, least);
        const QString answererHeard =
            m_dir.filePath(QStringLiteral("%1-answerer-heard.wav").arg(QTest::currentDataTag()));
        const QString callerHeard =
            m_dir.filePath(QStringLiteral("%1-caller-heard.wav").arg(QTest::currentDataTag()));
        ProgramCopy answerer(QByteArray(AnswererSettings) + voice,
                             {QStringLiteral("--talk"), QStringLiteral("--audio-in"), fixture("speech2.wav"),
                              QStringLiteral("--audio-out"), answererHeard});
        QVERIFY(answerer.started());
        QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);
        ProgramCopy caller(QByteArray(CallerSettings) + voice,
                           {QStringLiteral("--call"), QStringLiteral("127.0.0.1"), QStringLiteral("--talk"),
                            QStringLiteral("--audio-in"), fixture("speech.wav"),
                            QStringLiteral("--audio-out"), callerHeard});
        QVERIFY(caller.started());

        // Each hears most of the other's speech (the copies start their conversations a moment
        // apart, so the beginnings may differ; the noise suppressor turns the quiet ends of words
        // down, under what counts as loud).
        const double firstLoud = SpeechMatch::loudSeconds(m_first);
        const double secondLoud = SpeechMatch::loudSeconds(m_second);
        const auto heardAll = [](const std::vector<uint8_t>& heard, const std::vector<uint8_t>& spoken,
                                 double loud) {
            return heard.size() >= spoken.size() + 12000 && SpeechMatch::loudSeconds(heard) >= 0.6 * loud;
        };
        QTRY_VERIFY_WITH_TIMEOUT(heardAll(readSound(answererHeard), m_first, firstLoud) &&
                                     heardAll(readSound(callerHeard), m_second, secondLoud),
                                 60000);
        const double toAnswerer = SpeechMatch::similarity(m_first, readSound(answererHeard));
        const double toCaller = SpeechMatch::similarity(m_second, readSound(callerHeard));
        qInfo() << "the answerer heard the caller, similarity" << toAnswerer;
        qInfo() << "the caller heard the answerer, similarity" << toCaller;
        QVERIFY2(toAnswerer >= least, qPrintable(QString::number(toAnswerer)));
        QVERIFY2(toCaller >= least, qPrintable(QString::number(toCaller)));
        // Neither heard its own speech back.
        QVERIFY(SpeechMatch::similarity(m_second, readSound(answererHeard)) < 0.5);

        QVERIFY(caller.running() && answerer.running());
        QVERIFY(caller.stop());
        QVERIFY(answerer.stop());
    }

    // Both speak at once into their microphones; each speaker gives out the other's speech, soon.
    void throughSoundServer()
    {
        if (!qEnvironmentVariableIsSet("VELNARO_CONVERSATION_PULSE"))
            QSKIP("through the sound server only");
        QVERIFY(PulseScene::addPerson(QStringLiteral("al")) && PulseScene::addPerson(QStringLiteral("bea")));
        PulseScene::Recorder alSaid(m_dir.filePath(QStringLiteral("al-said.raw")),
                                    QStringLiteral("al_mouth"));
        PulseScene::Recorder alHeard(m_dir.filePath(QStringLiteral("al-heard.raw")),
                                     QStringLiteral("al_ear"));
        PulseScene::Recorder beaSaid(m_dir.filePath(QStringLiteral("bea-said.raw")),
                                     QStringLiteral("bea_mouth"));
        PulseScene::Recorder beaHeard(m_dir.filePath(QStringLiteral("bea-heard.raw")),
                                      QStringLiteral("bea_ear"));
        QVERIFY(alSaid.started() && alHeard.started() && beaSaid.started() && beaHeard.started());
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        poll.setTimerType(Qt::PreciseTimer);
        connect(&poll, &QTimer::timeout, this, [&] {
            const double now = double(clock.nsecsElapsed()) / 1e6;
            for (PulseScene::Recorder* r : {&alSaid, &alHeard, &beaSaid, &beaHeard})
                r->sample(now);
        });
        poll.start(2);

        ProgramCopy answerer(AnswererSettings + NoProcessing +
                                 PulseScene::deviceSettings(QStringLiteral("bea")),
                             {QStringLiteral("--talk")});
        QVERIFY(answerer.started());
        QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);
        ProgramCopy caller(CallerSettings + NoProcessing + PulseScene::deviceSettings(QStringLiteral("al")),
                           {QStringLiteral("--call"), QStringLiteral("127.0.0.1"), QStringLiteral("--talk")});
        QVERIFY(caller.started());
        // Both microphones are open beside the four recorders; a monitor's capture may take a
        // second or two before it delivers.
        QTRY_VERIFY_WITH_TIMEOUT(PulseScene::recordings() >= 6, 30000);
        QTest::qWait(3000);
        QProcess alSpeaks, beaSpeaks;
        alSpeaks.start(QStringLiteral("paplay"),
                       {QStringLiteral("-d"), QStringLiteral("al_mouth"), fixture("speech.wav")});
        beaSpeaks.start(QStringLiteral("paplay"),
                        {QStringLiteral("-d"), QStringLiteral("bea_mouth"), fixture("speech2.wav")});
        QVERIFY(alSpeaks.waitForStarted() && beaSpeaks.waitForStarted());

        const double firstLoud = SpeechMatch::loudSeconds(m_first);
        const double secondLoud = SpeechMatch::loudSeconds(m_second);
        const auto heardBoth = [&] {
            return SpeechMatch::loudSeconds(beaHeard.samples()) >= 0.85 * firstLoud &&
                   SpeechMatch::loudSeconds(alHeard.samples()) >= 0.85 * secondLoud;
        };
        // On the wall clock: each look reads the growing recordings whole, which on a slow build
        // takes longer than the 50 ms the wait counts for it.
        const qint64 giveUpAt = clock.elapsed() + 60000;
        QTRY_VERIFY_WITH_TIMEOUT(heardBoth() || clock.elapsed() > giveUpAt, 60000);
        qInfo().noquote() << "the answerer heard" << lossReport(m_first, beaHeard);
        qInfo().noquote() << "the caller heard" << lossReport(m_second, alHeard);
        QVERIFY2(heardBoth(), "each side heard most of the other's speech");
        QTRY_VERIFY_WITH_TIMEOUT(
            alSpeaks.state() == QProcess::NotRunning && beaSpeaks.state() == QProcess::NotRunning, 30000);
        QTest::qWait(1000);
        poll.stop();
        const double toAnswerer = SpeechMatch::similarity(m_first, beaHeard.samples());
        const double toCaller = SpeechMatch::similarity(m_second, alHeard.samples());
        qInfo() << "through the sound server, the answerer heard the caller, similarity" << toAnswerer
                << "; the caller heard the answerer" << toCaller;
        // The server resamples each way twice more than on files: 0.88 to 0.97 measured, 0.5
        // for speech that is not this speech.
        QVERIFY2(toAnswerer >= 0.85, qPrintable(QString::number(toAnswerer)));
        QVERIFY2(toCaller >= 0.85, qPrintable(QString::number(toCaller)));
        QVERIFY(SpeechMatch::similarity(m_second, beaHeard.samples()) < 0.5);

        // From the first onset said to the first heard, each way: a conversation's delay, with
        // room for a loaded machine (the benchmark measures it).
        const auto delay = [](const PulseScene::Recorder& said, const PulseScene::Recorder& heard) {
            const std::vector<long> in = SoundTiming::onsets(said.samples());
            const std::vector<long> out = SoundTiming::onsets(heard.samples());
            return in.empty() || out.empty() ? -1.0 : heard.timeOf(out.front()) - said.timeOf(in.front());
        };
        const double alToBea = delay(alSaid, beaHeard), beaToAl = delay(beaSaid, alHeard);
        qInfo() << "mouth to ear, caller to answerer" << alToBea << "ms, answerer to caller" << beaToAl
                << "ms";
        QVERIFY2(alToBea > 0 && alToBea < 500, qPrintable(QString::number(alToBea)));
        QVERIFY2(beaToAl > 0 && beaToAl < 500, qPrintable(QString::number(beaToAl)));

        QVERIFY(caller.running() && answerer.running());
        QVERIFY(caller.stop());
        QVERIFY(answerer.stop());
    }

    // The answerer's loudspeaker leaks into its microphone (60 ms, 6 dB down). The answerer
    // speaks first, alone; then the caller, alone. With the answerer's canceller on, the caller
    // hears its own speech back at least 20 dB weaker than with it off, and the answerer's speech
    // whole. Noise suppression is off in both, so that only the canceller makes the difference.
    void echoIsCancelled()
    {
        if (qEnvironmentVariableIsSet("VELNARO_CONVERSATION_PULSE"))
            QSKIP("on files only");
        const QString callerIn = m_dir.filePath(QStringLiteral("late-speech.wav"));
        std::vector<int16_t> late(size_t(LateSeconds * 8000), 0);
        for (uint8_t v : m_first)
            late.push_back(int16_t((int(v) - 128) * 256));
        QVERIFY(SpeechMatch::writeWav(callerIn, late));
        std::vector<int16_t> off, on;
        echoCall(QStringLiteral("off"), "[Voice]\nEchoCancel=0\nNoiseSuppress=0\n", callerIn, off);
        if (QTest::currentTestFailed())
            return;
        echoCall(QStringLiteral("on"), "[Voice]\nNoiseSuppress=0\n", callerIn, on);
        if (QTest::currentTestFailed())
            return;
        // The answerer's speech comes first, then the caller's own back (the copies start a
        // moment apart).
        const size_t echoFrom = size_t((LateSeconds - 0.5) * 48000);
        const double erle = 10 * std::log10(energy(off, echoFrom, off.size()) /
                                            std::max(1.0, energy(on, echoFrom, on.size())));
        qInfo() << "the caller's echo" << erle << "dB weaker with cancellation";
        QVERIFY2(erle >= 20, qPrintable(QString::number(erle)));
        std::vector<uint8_t> answer = readSound(m_dir.filePath(QStringLiteral("echo-on-caller-heard.wav")));
        answer.resize(std::min(answer.size(), echoFrom / 6));
        const double near = SpeechMatch::similarity(m_second, answer);
        qInfo() << "the caller heard the answerer, similarity" << near;
        // 0.905-0.947 in ten runs beside the rest of the suite, 0.86 once in a heavier one: frames
        // a stall made the jitter buffer drop or conceal, as in the unprocessed row above.
        QVERIFY2(near >= 0.9, qPrintable(QString::number(near)));
    }

private:
    static constexpr double LateSeconds = 9.0; // the caller's silence before it speaks

    // One call with the echo path at the answerer; what the caller heard (48 kHz).
    void echoCall(const QString& name, const QByteArray& answererExtra, const QString& callerIn,
                  std::vector<int16_t>& callerHeard48)
    {
        const QString answererHeard = m_dir.filePath(QStringLiteral("echo-%1-answerer-heard.wav").arg(name));
        const QString callerHeard = m_dir.filePath(QStringLiteral("echo-%1-caller-heard.wav").arg(name));
        ProgramCopy answerer(QByteArray(AnswererSettings) + answererExtra,
                             {QStringLiteral("--talk"), QStringLiteral("--audio-in"), fixture("speech2.wav"),
                              QStringLiteral("--audio-out"), answererHeard, QStringLiteral("--audio-echo"),
                              QStringLiteral("60,6")});
        QVERIFY(answerer.started());
        QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);
        ProgramCopy caller(CallerSettings, {QStringLiteral("--call"), QStringLiteral("127.0.0.1"),
                                            QStringLiteral("--talk"), QStringLiteral("--audio-in"), callerIn,
                                            QStringLiteral("--audio-out"), callerHeard});
        QVERIFY(caller.started());
        const double wanted = LateSeconds + double(m_first.size()) / 8000 + 1.5;
        QTRY_VERIFY_WITH_TIMEOUT(double(readSound(callerHeard).size()) / 8000 >= wanted, 60000);
        QVERIFY(caller.stop());
        QVERIFY(answerer.stop());
        callerHeard48 = readSound48(callerHeard);
    }

    QTemporaryDir m_dir;
    std::vector<uint8_t> m_first;
    std::vector<uint8_t> m_second;
};

int main(int argc, char** argv)
{
    return execAndExit<QCoreApplication, TestConversationCall>(argc, argv);
}
#include "tst_conversationcall.moc"
