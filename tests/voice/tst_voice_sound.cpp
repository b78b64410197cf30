// SPDX-License-Identifier: GPL-3.0-or-later
// The engine on a real sound server (run by with-pulseaudio.sh): what the Qt output device plays
// into the null sink comes back through the Qt capture device as slices with the right levels.
#include <ExitAfterTests.h>

#include <AudioBackend.h>
#include <CodecStream.h>
#include <ConversationAudio.h>
#include <FileBackend.h>
#include <QtAudioBackend.h>
#include <QtAudioModule.h>
#include <TestPlatform.h>
#include <VoiceReceiver.h>
#include <WaveStream.h>

#include <Dialogs.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <cmath>

namespace {
// Both tests take their input from here, as 8-bit samples that the rest of the code treats as 8
// kHz mono.
std::vector<uint8_t> speech8()
{
    std::vector<uint8_t> samples;
    FileBackend::readSoundFile(QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/speech.wav"), samples,
                               nullptr);
    return samples;
}

// The source format is fixed at uncompressed mono, 8000 samples and 8000 bytes a second, so pcm
// must already be in that form; code only picks the target format.
std::vector<uint8_t> encode(const std::vector<uint8_t>& pcm, int code)
{
    WaveFormat gsm;
    WaveStream::BuildWaveFormat(gsm, code);
    std::vector<uint8_t> out;
    CodecStream(WaveFormat{1, 1, 8000, 8000, 1, 8, {}}, gsm).convert(pcm.data(), pcm.size(), out);
    return out;
}

// Loudness per 20 ms of 8-bit audio.
std::vector<double> envelope(const std::vector<uint8_t>& v)
{
    std::vector<double> e;
    // 160 samples at 8 kHz make 20 ms. A shorter remainder is dropped, so 400 samples give two
    // values.
    for (size_t at = 0; at + 160 <= v.size(); at += 160) {
        double sum = 0;
        // Unsigned 8-bit audio rests at 128, so the distance from 128 is the amplitude.
        for (size_t i = at; i < at + 160; ++i)
            sum += std::abs(double(v[i]) - 128.0);
        e.push_back(sum / 160);
    }
    return e;
}

// Slides b back by 0 to maxLag steps and returns the highest normalised correlation over the
// overlap. Means are taken afresh for each lag, so neither a constant offset nor a different
// volume lowers the score. The result is 0 when no lag correlates positively.
double bestCorrelation(const std::vector<double>& a, const std::vector<double>& b, int maxLag)
{
    double best = 0;
    for (int lag = 0; lag <= maxLag; ++lag) {
        double ab = 0, aa = 0, bb = 0, ma = 0, mb = 0;
        size_t n = 0;
        for (size_t i = 0; i < a.size() && i + size_t(lag) < b.size(); ++i, ++n) {
            ma += a[i];
            mb += b[i + size_t(lag)];
        }
        // Once b has no values left past this lag, larger lags have none either.
        if (n == 0)
            break;
        ma /= double(n);
        mb /= double(n);
        for (size_t i = 0; i < n; ++i) {
            const double x = a[i] - ma, y = b[i + size_t(lag)] - mb;
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        // A flat stretch has zero variance and would divide by zero.
        if (aa > 0 && bb > 0)
            best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}
} // namespace

class TestVoiceSound : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QString error;
        const QtAudioModule* devices = QtAudioModule::get(&error);
        QVERIFY2(devices, qPrintable(error));
        if (!devices->hasInput() || !devices->hasOutput())
            QSKIP("the sound server offers no input or no output device");
        m_platform.audio.choose(std::make_unique<QtAudioBackend>(*devices));
    }
    void init() { m_platform.dialogs.shown.clear(); }
    void cleanupTestCase() { m_platform.audio.choose(nullptr); }

    void capturesWhatThePlayerPlays();
    void playWaveThroughTheSink();
    void conversationHearsItsPlaybackAfterHandingItOver();
    void conversationPlaysOnWhileCaptureStalls();

private:
    TestPlatform m_platform; // the sound server's devices once the test case starts
};

void TestVoiceSound::capturesWhatThePlayerPlays()
{
    const std::vector<uint8_t> speech = speech8();
    QVERIFY(!speech.empty());
    WaveFormat gsm;
    WaveStream::BuildWaveFormat(gsm, 49);

    // Queue the whole fixture on the output device; the sink pulls it in real time while the
    // capture loop below runs.
    std::unique_ptr<WaveOutDevice> speaker;
    QCOMPARE(m_platform.audio.backend().WaveOutOpen(speaker, gsm), AudioError::NoError);
    const std::vector<uint8_t> coded = encode(speech, 49);
    WaveHeader all;
    all.Data = coded;
    all.BufferLength = int32_t(coded.size());
    QCOMPARE(speaker->PrepareHeader(all), AudioError::NoError);
    QCOMPARE(speaker->Write(all), AudioError::NoError);

    WaveStream engine(m_platform.audio, m_platform.dialogs, m_platform.messages);
    engine.InitACMCodec(49, 0.2f);
    engine.Talking = true;
    engine.counters().TransmitGate = true;
    const int slices = int(speech.size() / 1600) + 10; // the speech and two seconds after it
    QList<QByteArray> sent;
    engine.setVoiceChannel([&](const QByteArray& bytes, int) {
        sent << bytes;
        if (sent.size() == slices)
            engine.Recording = false;
    });
    QList<int> levels;
    connect(&engine, &WaveStream::levelMeasured, &engine, [&levels](int level) { levels << level; });
    engine.Recording = true;
    QVERIFY(engine.RecordWave(nullptr, 21));
    QVERIFY(m_platform.dialogs.shown.isEmpty());
    speaker->Reset();
    speaker->UnprepareHeader(all);
    speaker->Close();

    QCOMPARE(sent.size(), slices);
    for (const QByteArray& s : sent)
        QCOMPARE(s.size(), 325);
    QVERIFY2(*std::max_element(levels.begin(), levels.end()) > 15,
             qPrintable(QString::number(levels.size())));
    QVERIFY2(levels.last() <= 6, qPrintable(QStringLiteral("last level %1").arg(levels.last())));

    // The captured speech follows the played speech.
    QByteArray wire;
    for (const QByteArray& s : sent)
        wire += s;
    std::vector<uint8_t> heard;
    CodecStream(gsm, WaveFormat{1, 1, 8000, 8000, 1, 8, {}})
        .convert(reinterpret_cast<const uint8_t*>(wire.constData()), size_t(wire.size()), heard);
    const double match = bestCorrelation(envelope(speech), envelope(heard), 100);
    qInfo() << "levels" << levels << "envelope match" << match;
    QVERIFY2(match > 0.8, qPrintable(QString::number(match)));
}

void TestVoiceSound::playWaveThroughTheSink()
{
    const std::vector<uint8_t> speech = speech8();
    const std::vector<uint8_t> coded = encode(speech, 49);
    WaveStream engine(m_platform.audio, m_platform.dialogs, m_platform.messages);
    engine.InitACMCodec(49, 0.2f);
    VoiceReceiver receiver(engine);
    receiver.Receive(QByteArray(reinterpret_cast<const char*>(coded.data()), qsizetype(coded.size())),
                     int(coded.size()));
    const int chunks = engine.chunksInStream(21);
    QVERIFY(chunks > 20);
    engine.Playing = true;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(engine.PlayWave(nullptr, 21));
    QVERIFY(engine.PlayDeviceFree);
    QVERIFY(m_platform.dialogs.shown.isEmpty());
    QCOMPARE(engine.chunksInStream(21), 0);
    qInfo() << chunks << "chunks played in" << clock.elapsed() << "ms";
    // The device plays at its own pace, and PlayWave returns only once the last chunk was heard.
    QVERIFY2(clock.elapsed() >= chunks * 200 - 100, qPrintable(QString::number(clock.elapsed())));
}

// The conversation's devices: a tone handed to playback comes back through the microphone (which
// hears the speaker here) a few frames after it was handed over, never before, as the echo
// canceller needs; and the devices' latency says how long that takes.
void TestVoiceSound::conversationHearsItsPlaybackAfterHandingItOver()
{
    std::unique_ptr<ConversationAudio> conversation = m_platform.audio.backend().openConversation();
    QVERIFY(conversation);
    constexpr int Every = 50, ToneFrames = 10; // a 100 ms tone each 500 ms
    uint64_t captured = 0, played = 0;
    uint64_t toneAt = 0; // capture frames when the last tone began to be handed over
    bool loud = false;
    std::vector<int> delays; // capture frames from handing a tone over to hearing it
    std::vector<int> latencies;
    const bool started = conversation->start(
        [&](const int16_t* frame) {
            ++captured;
            int64_t sum = 0;
            for (int i = 0; i < ConversationAudio::FrameSamples; ++i)
                sum += std::abs(int(frame[i]));
            const bool nowLoud = sum / ConversationAudio::FrameSamples > 1000;
            if (nowLoud && !loud && toneAt > 0) {
                delays.push_back(int(captured - toneAt));
                latencies.push_back(conversation->latencyMs());
            }
            loud = nowLoud;
        },
        [&](int16_t* frame) {
            const uint64_t n = played++;
            const bool tone = n % Every < ToneFrames;
            if (n % Every == 0)
                toneAt = captured;
            for (int i = 0; i < ConversationAudio::FrameSamples; ++i)
                frame[i] = tone ? int16_t(12000 * std::sin(2 * M_PI * 1000 * double(i) / 48000.0)) : 0;
        });
    QVERIFY(started);
    // A monitor's capture may take two seconds to begin: the last tones tell.
    QTRY_VERIFY_WITH_TIMEOUT(delays.size() >= 4, 15000);
    conversation->stop();
    QString text;
    for (size_t i = 0; i < delays.size(); ++i)
        text += QStringLiteral(" %1 ms (latency %2 ms)").arg(delays[i] * 10).arg(latencies[i]);
    qInfo() << "heard after handing over:" << text;
    for (size_t i = delays.size() - 3; i < delays.size(); ++i) {
        QVERIFY2(delays[i] >= 1, qPrintable(text));
        QVERIFY2(std::abs(delays[i] * 10 - latencies[i]) <= 60, qPrintable(text));
    }
}

// The microphone stops delivering for a while (its source suspended) and then goes on: the peer
// is heard all the while. The speaker holds only a few frames, so it is fed on the clock as soon
// as the capture is late, not only once the capture counts as stalled (100 ms, the speaker long
// run dry by then).
void TestVoiceSound::conversationPlaysOnWhileCaptureStalls()
{
    std::unique_ptr<ConversationAudio> conversation = m_platform.audio.backend().openConversation();
    QVERIFY(conversation);
    QElapsedTimer clock;
    clock.start();
    qint64 captured = 0;
    std::vector<qint64> playedAt; // ms
    QVERIFY(conversation->start([&](const int16_t*) { ++captured; },
                                [&](int16_t* frame) {
                                    playedAt.push_back(clock.elapsed());
                                    std::fill(frame, frame + ConversationAudio::FrameSamples, int16_t(0));
                                }));
    // A monitor's capture may take two seconds to begin.
    QTRY_VERIFY_WITH_TIMEOUT(captured > 50, 15000);
    const auto suspend = [](bool on) {
        return QProcess::execute(QStringLiteral("pactl"),
                                 {QStringLiteral("suspend-source"), QStringLiteral("mic"),
                                  QLatin1String(on ? "1" : "0")}) == 0;
    };
    QVERIFY(suspend(true));
    const qint64 from = clock.elapsed();
    QTest::qWait(300);
    const qint64 to = clock.elapsed();
    QVERIFY(suspend(false));
    const qint64 capturedAfter = captured;
    QTRY_VERIFY_WITH_TIMEOUT(captured > capturedAfter + 50, 5000);
    conversation->stop();
    qint64 longestGap = 0;
    for (size_t i = 1; i < playedAt.size(); ++i)
        if (playedAt[i - 1] >= from && playedAt[i] <= to)
            longestGap = std::max(longestGap, playedAt[i] - playedAt[i - 1]);
    qInfo() << "while capture stalled" << (to - from)
            << "ms, the longest wait between frames played:" << longestGap << "ms";
    QVERIFY2(longestGap < 90, qPrintable(QString::number(longestGap)));
}

int main(int argc, char* argv[])
{
    return execAndExit<QGuiApplication, TestVoiceSound>(argc, argv);
}

#include "tst_voice_sound.moc"
