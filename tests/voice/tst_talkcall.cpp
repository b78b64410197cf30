// SPDX-License-Identifier: GPL-3.0-or-later
// A voice conversation between two copies of the program binary, each in its own profile and
// folder, both started with --talk (the voice sense toggle pressed in each talk window; the
// caller also presses Talk). The caller speaks first; the answerer stays silent for a while,
// then speaks. What each side heard must be the other's speech, not merely sound.
//
// On files (default): both capture from and play into WAV files. With VELNARO_TALK_PULSE set,
// run inside the private sound server of with-pulseaudio.sh: the caller captures from its
// monitor source "mic" (the test plays the speech into the sink "spk") and plays into "spk",
// which the test records.
#include <SpeechMatch.h>

#include <ExitAfterTests.h>
#include <ProgramCopy.h>

#include <FileBackend.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
QString fixture()
{
    return QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/speech.wav");
}

std::vector<uint8_t> readSound(const QString& path)
{
    std::vector<uint8_t> v;
    if (!FileBackend::readSoundFile(path, v, nullptr))
        v.clear();
    return v;
}

std::vector<uint8_t> readRaw(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Silence, then the speech: the answerer's side of the conversation.
bool writeLateSpeech(const QString& path, int silentSeconds)
{
    std::vector<uint8_t> speech = readSound(fixture());
    if (speech.empty())
        return false;
    std::vector<int16_t> samples(size_t(silentSeconds) * 8000, 0);
    for (uint8_t s : speech)
        samples.push_back(int16_t((int(s) - 128) * 256));
    return SpeechMatch::writeWav(path, samples);
}

bool pactlHasRecording()
{
    QProcess p;
    p.start(QStringLiteral("pactl"),
            {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    return p.waitForFinished(5000) && !p.readAllStandardOutput().trimmed().isEmpty();
}

// The fixture holds about 3 s of sound between its pauses: most of it must come through.
constexpr double SpokenSeconds = 2.5;

// The walkie-talkie (tst_conversationcall has the conversation mode).
constexpr const char* AnswererSettings =
    "[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Bea\nemail=bea@example.org\nConversation=0\n";
constexpr const char* CallerSettings =
    "[Startup]\nSRVMode=0\nSNDMode=0\nMSGWindow=0\nusernm=Al\nemail=al@example.org\nConversation=0\n";
} // namespace

class TestTalkCall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QFile::exists(QStringLiteral(VELNARO_BIN_DIR "/velnaro")))
            QSKIP("the program is not built");
        QVERIFY(m_dir.isValid());
        m_speech = readSound(fixture());
        QVERIFY(!m_speech.empty());
        // The measure tells this speech from other sound of the same loudness: itself backwards.
        const std::vector<uint8_t> backwards(m_speech.rbegin(), m_speech.rend());
        QVERIFY2(SpeechMatch::similarity(m_speech, backwards) < 0.4,
                 qPrintable(QString::number(SpeechMatch::similarity(m_speech, backwards))));
    }

    void conversation()
    {
        const bool pulse = qEnvironmentVariableIsSet("VELNARO_TALK_PULSE");
        const QString answererIn = m_dir.filePath(QStringLiteral("answerer-in.wav"));
        const QString answererHeard = m_dir.filePath(QStringLiteral("answerer-heard.wav"));
        const QString callerHeard = m_dir.filePath(QStringLiteral("caller-heard.wav"));
        const QString sinkRecording = m_dir.filePath(QStringLiteral("sink.raw"));
        // The answerer's silence outlasts the caller's turn (its capture pauses while it plays).
        QVERIFY(writeLateSpeech(answererIn, pulse ? 25 : 12));

        ProgramCopy answerer(AnswererSettings, {QStringLiteral("--talk"), QStringLiteral("--audio-in"),
                                                answererIn, QStringLiteral("--audio-out"), answererHeard});
        QVERIFY(answerer.started());
        QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);
        QStringList callerArgs{QStringLiteral("--call"), QStringLiteral("127.0.0.1"),
                               QStringLiteral("--talk")};
        if (!pulse)
            callerArgs << QStringLiteral("--audio-in") << fixture() << QStringLiteral("--audio-out")
                       << callerHeard;
        ProgramCopy caller(CallerSettings, callerArgs);
        QVERIFY(caller.started());

        QProcess speaker;
        if (pulse) {
            // The caller's capture is running once the server lists a recording stream. A live
            // microphone loses what is said while capture restarts (the answerer's first
            // "StopTalk" makes the caller stop to play), so the speech comes three times.
            QTRY_VERIFY_WITH_TIMEOUT(pactlHasRecording(), 30000);
            speaker.start(QStringLiteral("sh"),
                          {QStringLiteral("-c"),
                           QStringLiteral("for i in 1 2 3; do paplay -d spk \"$0\"; done"), fixture()});
            QVERIFY(speaker.waitForStarted());
        }

        // The caller's turn: the answerer hears it, once the talk windows on both sides opened
        // and the caller's voice activation let the speech through.
        QTRY_VERIFY_WITH_TIMEOUT(SpeechMatch::loudSeconds(readSound(answererHeard)) >= SpokenSeconds, 60000);
        const double first = SpeechMatch::similarity(m_speech, readSound(answererHeard));
        qInfo() << "the answerer heard the caller, similarity" << first;
        QVERIFY2(first > 0.6, qPrintable(QString::number(first)));

        // The answerer's turn, after its silence.
        QProcess recorder;
        if (pulse) {
            QVERIFY(speaker.waitForFinished(30000));
            recorder.setStandardOutputFile(sinkRecording);
            recorder.start(QStringLiteral("parec"),
                           {QStringLiteral("-d"), QStringLiteral("spk.monitor"), QStringLiteral("--raw"),
                            QStringLiteral("--format=u8"), QStringLiteral("--rate=8000"),
                            QStringLiteral("--channels=1")});
            QVERIFY(recorder.waitForStarted());
        }
        auto callerHeardSound = [&] { return pulse ? readRaw(sinkRecording) : readSound(callerHeard); };
        QTRY_VERIFY_WITH_TIMEOUT(SpeechMatch::loudSeconds(callerHeardSound()) >= SpokenSeconds, 60000);
        if (pulse) {
            recorder.terminate();
            recorder.waitForFinished(5000);
        }
        const double second = SpeechMatch::similarity(m_speech, callerHeardSound());
        qInfo() << "the caller heard the answerer, similarity" << second;
        QVERIFY2(second > 0.6, qPrintable(QString::number(second)));

        QVERIFY(caller.running() && answerer.running());
        QVERIFY(caller.stop());
        QVERIFY(answerer.stop());
    }

private:
    QTemporaryDir m_dir;
    std::vector<uint8_t> m_speech;
};

int main(int argc, char** argv)
{
    return execAndExit<QCoreApplication, TestTalkCall>(argc, argv);
}
#include "tst_talkcall.moc"
