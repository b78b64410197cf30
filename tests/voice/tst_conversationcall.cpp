// SPDX-License-Identifier: GPL-3.0-or-later
// Two copies of the program binary, each in its own profile, agree on the conversation voice and
// both speak at once: each captures a different speech file from the moment its talk window and
// talk connection are up, and what each heard must be the other's speech, in both directions
// at the same time. With VELNARO_CONVERSATION_PULSE set (inside with-pulseaudio.sh), the same
// through the sound server's devices: each copy on a microphone and a speaker of its own, the
// test speaking into one and listening at the other.
#include <PulseScene.h>
#include <SpeechMatch.h>

#include <ExitAfterTests.h>
#include <ProgramCopy.h>

#include <FileBackend.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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

// The transport both ways at once, without the echo canceller and noise suppressor, which the
// processing tests measure on their own (with both on, double talk here scores under 0.9).
const QByteArray AnswererSettings = "[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Bea\nemail="
                                    "bea@example.org\n[Voice]\nEchoCancel=0\nNoiseSuppress=0\n";
const QByteArray CallerSettings = "[Startup]\nSRVMode=0\nSNDMode=0\nMSGWindow=0\nusernm=Al\nemail=al@"
                                  "example.org\n[Voice]\nEchoCancel=0\nNoiseSuppress=0\n";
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

    void bothSpeakAtOnce()
    {
        if (qEnvironmentVariableIsSet("VELNARO_CONVERSATION_PULSE"))
            QSKIP("on files only");
        const QString answererHeard = m_dir.filePath(QStringLiteral("answerer-heard.wav"));
        const QString callerHeard = m_dir.filePath(QStringLiteral("caller-heard.wav"));
        ProgramCopy answerer(AnswererSettings,
                             {QStringLiteral("--talk"), QStringLiteral("--audio-in"), fixture("speech2.wav"),
                              QStringLiteral("--audio-out"), answererHeard});
        QVERIFY(answerer.started());
        QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);
        ProgramCopy caller(CallerSettings,
                           {QStringLiteral("--call"), QStringLiteral("127.0.0.1"), QStringLiteral("--talk"),
                            QStringLiteral("--audio-in"), fixture("speech.wav"),
                            QStringLiteral("--audio-out"), callerHeard});
        QVERIFY(caller.started());

        // Each hears nearly all of the other's speech (the copies start their conversations a
        // moment apart, so the beginnings may differ).
        const double firstLoud = SpeechMatch::loudSeconds(m_first);
        const double secondLoud = SpeechMatch::loudSeconds(m_second);
        QTRY_VERIFY_WITH_TIMEOUT(SpeechMatch::loudSeconds(readSound(answererHeard)) >= 0.85 * firstLoud &&
                                     SpeechMatch::loudSeconds(readSound(callerHeard)) >= 0.85 * secondLoud,
                                 60000);
        QTest::qWait(1000);
        const double toAnswerer = SpeechMatch::similarity(m_first, readSound(answererHeard));
        const double toCaller = SpeechMatch::similarity(m_second, readSound(callerHeard));
        qInfo() << "the answerer heard the caller, similarity" << toAnswerer;
        qInfo() << "the caller heard the answerer, similarity" << toCaller;
        QVERIFY2(toAnswerer >= 0.9, qPrintable(QString::number(toAnswerer)));
        QVERIFY2(toCaller >= 0.9, qPrintable(QString::number(toCaller)));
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

        ProgramCopy answerer(AnswererSettings + PulseScene::deviceSettings(QStringLiteral("bea")),
                             {QStringLiteral("--talk")});
        QVERIFY(answerer.started());
        QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);
        ProgramCopy caller(CallerSettings + PulseScene::deviceSettings(QStringLiteral("al")),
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
        QTRY_VERIFY_WITH_TIMEOUT(SpeechMatch::loudSeconds(beaHeard.samples()) >= 0.85 * firstLoud &&
                                     SpeechMatch::loudSeconds(alHeard.samples()) >= 0.85 * secondLoud,
                                 60000);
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
            const std::vector<long> in = PulseScene::onsets(said.samples());
            const std::vector<long> out = PulseScene::onsets(heard.samples());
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

private:
    QTemporaryDir m_dir;
    std::vector<uint8_t> m_first;
    std::vector<uint8_t> m_second;
};

int main(int argc, char** argv)
{
    return execAndExit<QCoreApplication, TestConversationCall>(argc, argv);
}
#include "tst_conversationcall.moc"
