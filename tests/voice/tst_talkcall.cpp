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
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>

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

    // Three utterances with pauses long enough for the talker's gate to close between them: each
    // arrives whole at a listener that also has voice sense on.
    void threeUtterances()
    {
        if (qEnvironmentVariableIsSet("VELNARO_TALK_PULSE"))
            QSKIP("on files only");
        const QString talkerIn =
            QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/three-utterances.wav");
        const std::vector<uint8_t> said = readSound(talkerIn);
        QVERIFY(!said.empty());
        const QString listenerIn = m_dir.filePath(QStringLiteral("quiet.wav"));
        QVERIFY(SpeechMatch::writeWav(listenerIn, std::vector<int16_t>(60 * 8000, 0)));
        const QString heard = m_dir.filePath(QStringLiteral("three-heard.wav"));

        ProgramCopy listener(AnswererSettings, {QStringLiteral("--talk"), QStringLiteral("--audio-in"),
                                                listenerIn, QStringLiteral("--audio-out"), heard});
        QVERIFY(listener.started());
        QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);
        ProgramCopy talker(CallerSettings,
                           {QStringLiteral("--call"), QStringLiteral("127.0.0.1"), QStringLiteral("--talk"),
                            QStringLiteral("--audio-in"), talkerIn, QStringLiteral("--audio-out"),
                            m_dir.filePath(QStringLiteral("three-talker-heard.wav"))});
        QVERIFY(talker.started());
        const double spoken = SpeechMatch::loudSeconds(said);
        // Everything said has been played once the loud time heard reaches it (or never).
        const bool all = QTest::qWaitFor(
            [&] { return SpeechMatch::loudSeconds(readSound(heard)) >= spoken - 0.05; }, 60000);
        qInfo() << "all loud time came through:" << all;
        QTest::qWait(1000);
        const std::vector<uint8_t> got = readSound(heard);
        qInfo() << "said" << spoken << "s loud, heard" << SpeechMatch::loudSeconds(got) << "s loud";
        // The utterances of the fixture, in seconds.
        const std::array<std::pair<double, double>, 3> utterances{
            {{1.0, 4.13}, {7.13, 10.73}, {13.73, 16.51}}};
        for (const auto& [from, to] : utterances) {
            const std::vector<SpeechMatch::Piece> pieces = SpeechMatch::follow(said, got, from, to);
            QString lost;
            for (const SpeechMatch::Piece& p : pieces)
                if (p.loud && !p.found)
                    lost += QStringLiteral(" %1(%2)").arg(p.from, 0, 'f', 1).arg(p.score, 0, 'f', 2);
            const double loss = SpeechMatch::longestLoss(pieces);
            long first = -1, last = -1;
            for (const SpeechMatch::Piece& p : pieces)
                if (p.found) {
                    first = first < 0 ? p.heardAt : first;
                    last = p.heardAt + 800;
                }
            const std::vector<uint8_t> part(said.begin() + long(from * 8000), said.begin() + long(to * 8000));
            const double similar =
                first < 0 ? 0
                          : SpeechMatch::similarity(
                                part, std::vector<uint8_t>(got.begin() + first, got.begin() + last));
            qInfo() << "utterance" << from << "-" << to << "similarity" << similar << "longest loss" << loss
                    << "s; lost:" << lost;
            QVERIFY2(similar >= 0.9, qPrintable(QString::number(similar)));
            // Inside an utterance no more than one slice goes. Its onset may lose more: the gate
            // opens only on a slice measured above the sensitivity (every other slice is
            // measured), and only the one slice before it is kept back.
            std::vector<SpeechMatch::Piece> inside = pieces;
            while (!inside.empty() && !inside.front().found)
                inside.erase(inside.begin());
            QVERIFY2(SpeechMatch::longestLoss(inside) <= 0.2 + 1e-9, qPrintable(lost));
            QVERIFY2(loss <= 0.6 + 1e-9, qPrintable(lost));
        }
        QVERIFY(talker.running() && listener.running());
        QVERIFY(talker.stop());
        QVERIFY(listener.stop());
    }

    // Through the sound server: tone bursts from a talker on files come out of the listener's
    // playback stream once each, whole, in order and as loud as they went in, and the server
    // holds a few periods of that stream, not seconds.
    //
    // The listener plays until its ring runs dry. Bursts 3 s apart keep its runs going from one
    // burst into the next, and each run catches up by the silence the talker's closed gate never
    // sent, until the ring runs dry where a burst begins; a slice a little late then ends the run
    // inside that burst, and its rest plays in the next run, which the playback watcher starts
    // 1.5 s after this one ended at the soonest. So a burst may come out in two pieces, with at
    // least a second between them (a gap inside a run, from a slice lost or an underrun, is
    // shorter). Each burst has a tone of its own, so the test knows which burst a piece is of.
    void toneBursts()
    {
        if (!qEnvironmentVariableIsSet("VELNARO_TALK_PULSE"))
            QSKIP("through the sound server only");
        constexpr int Bursts = 8;
        constexpr double Lead = 1.0, Period = 3.0, Length = 0.5;
        // 150 Hz apart, without 1200 Hz, which the codec gives out half as loud again.
        auto toneHz = [](int burst) { return 600.0 + 150.0 * (burst < 4 ? burst : burst + 1); };
        std::vector<int16_t> tones(size_t((Lead + Bursts * Period) * 8000), 0);
        for (int b = 0; b < Bursts; ++b)
            for (size_t i = 0; i < size_t(Length * 8000); ++i)
                tones[size_t((Lead + b * Period) * 8000) + i] =
                    int16_t(12000 * std::sin(2 * M_PI * toneHz(b) * double(i) / 8000));
        const QString talkerIn = m_dir.filePath(QStringLiteral("tones.wav"));
        QVERIFY(SpeechMatch::writeWav(talkerIn, tones));
        const QString sinkRecording = m_dir.filePath(QStringLiteral("tones-heard.raw"));
        QProcess recorder;
        recorder.setStandardOutputFile(sinkRecording);
        recorder.start(QStringLiteral("parec"),
                       {QStringLiteral("-d"), QStringLiteral("spk.monitor"), QStringLiteral("--raw"),
                        QStringLiteral("--format=u8"), QStringLiteral("--rate=8000"),
                        QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
        QVERIFY(recorder.waitForStarted());

        ProgramCopy listener(AnswererSettings, {QStringLiteral("--talk")});
        QVERIFY(listener.started());
        QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);
        QElapsedTimer clock;
        clock.start();
        ProgramCopy talker(CallerSettings,
                           {QStringLiteral("--call"), QStringLiteral("127.0.0.1"), QStringLiteral("--talk"),
                            QStringLiteral("--audio-in"), talkerIn, QStringLiteral("--audio-out"),
                            m_dir.filePath(QStringLiteral("tones-talker-heard.wav"))});
        QVERIFY(talker.started());
        // While the listener plays, what the server holds of its stream.
        std::vector<double> heldMs;
        const bool waited = QTest::qWaitFor(
            [&] {
                const double ms = playbackLatencyMs();
                if (ms >= 0)
                    heldMs.push_back(ms);
                return clock.elapsed() > 45000;
            },
            50000);
        Q_UNUSED(waited);
        recorder.terminate();
        recorder.waitForFinished(5000);

        const std::vector<uint8_t> heard = readRaw(sinkRecording);
        const std::vector<double> wave = SpeechMatch::centred(heard);
        const std::vector<double> env = SpeechMatch::envelope(wave);
        // Each piece of sound: its onset, its loudest 20 ms, how long it stays loud, and the
        // burst whose tone it carries (-1 for none).
        struct Piece {
            double onset = 0, level = 0, seconds = 0;
            int burst = -1;
        };
        std::vector<Piece> pieces;
        int quiet = 1000;
        for (size_t f = 0; f < env.size(); ++f) {
            if (env[f] >= 8.0) {
                if (quiet >= 10)
                    pieces.push_back({double(f) * 0.02, 0, 0});
                pieces.back().level = std::max(pieces.back().level, env[f]);
                pieces.back().seconds = double(f + 1) * 0.02 - pieces.back().onset;
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        for (Piece& p : pieces) {
            const size_t from = size_t(p.onset * 8000),
                         to = std::min(wave.size(), from + size_t(p.seconds * 8000));
            // The burst whose tone is strongest in it.
            double strongest = 0;
            for (int b = 0; b < Bursts; ++b) {
                const double w = 2 * M_PI * toneHz(b) / 8000;
                double re = 0, im = 0;
                for (size_t i = from; i < to; ++i) {
                    re += wave[i] * std::cos(w * double(i));
                    im += wave[i] * std::sin(w * double(i));
                }
                if (re * re + im * im > strongest) {
                    strongest = re * re + im * im;
                    p.burst = b;
                }
            }
        }
        QString heardText;
        for (const Piece& p : pieces)
            heardText += QStringLiteral(" %1:%2s/%3/%4s")
                             .arg(p.burst)
                             .arg(p.onset, 0, 'f', 2)
                             .arg(p.level, 0, 'f', 0)
                             .arg(p.seconds, 0, 'f', 2);
        std::sort(heldMs.begin(), heldMs.end());
        qInfo() << "pieces heard" << pieces.size() << "(burst:onset/level/length):" << heardText;
        qInfo() << "the talker heard"
                << SpeechMatch::loudSeconds(
                       readSound(m_dir.filePath(QStringLiteral("tones-talker-heard.wav"))))
                << "s of loud sound";
        if (!heldMs.empty())
            qInfo() << "playback held in the server: median" << heldMs[heldMs.size() / 2] << "ms, most"
                    << heldMs.back() << "ms";
        // Every burst comes out, in order, and as loud as it went in (a sine of amplitude 12000
        // measures about 30 as 8-bit audio): none lost, repeated or weakened.
        size_t at = 0;
        for (int b = 0; b < Bursts; ++b) {
            const QString which = QStringLiteral("burst %1:%2").arg(b).arg(heardText);
            QVERIFY2(at < pieces.size() && pieces[at].burst == b, qPrintable(which));
            double seconds = pieces[at].seconds;
            QVERIFY2(pieces[at].level >= 20 && pieces[at].level <= 40, qPrintable(which));
            if (at + 1 < pieces.size() && pieces[at + 1].burst == b) {
                const double gap = pieces[at + 1].onset - pieces[at].onset - pieces[at].seconds;
                QVERIFY2(gap >= 1.0, qPrintable(which));
                QVERIFY2(pieces[at + 1].level >= 20 && pieces[at + 1].level <= 40, qPrintable(which));
                seconds += pieces[at + 1].seconds;
                ++at;
            }
            ++at;
            // Its onset may lose up to a slice while the talker's gate opens (as on files).
            QVERIFY2(seconds >= Length - 0.2 - 0.01 && seconds <= Length + 0.2, qPrintable(which));
        }
        QVERIFY2(at == pieces.size(), qPrintable(heardText));
        if (!heldMs.empty())
            QVERIFY2(heldMs[heldMs.size() / 2] < 200, qPrintable(QString::number(heldMs[heldMs.size() / 2])));
        QVERIFY(talker.stop());
        QVERIFY(listener.stop());
    }

private:
    // The latency of the program's playback stream in the server (buffer and sink), -1 for none.
    static double playbackLatencyMs()
    {
        QProcess p;
        p.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
        if (!p.waitForFinished(5000))
            return -1;
        double us = -1;
        const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
        bool ours = false;
        double buffer = 0;
        for (const QByteArray& line : lines) {
            const QByteArray t = line.trimmed();
            if (t.startsWith("Sink Input #")) {
                ours = false;
                buffer = 0;
            } else if (t.startsWith("Buffer Latency:")) {
                buffer = t.mid(15).trimmed().split(' ').value(0).toDouble();
            } else if (t.startsWith("Sink Latency:")) {
                buffer += t.mid(13).trimmed().split(' ').value(0).toDouble();
            } else if (t.startsWith("application.process.binary") && t.contains("velnaro")) {
                ours = true;
            }
            if (ours && t.startsWith("application.process.binary"))
                us = std::max(us, buffer);
        }
        return us < 0 ? -1 : us / 1000.0;
    }

    QTemporaryDir m_dir;
    std::vector<uint8_t> m_speech;
};

int main(int argc, char** argv)
{
    return execAndExit<QCoreApplication, TestTalkCall>(argc, argv);
}
#include "tst_talkcall.moc"
