// SPDX-License-Identifier: GPL-3.0-or-later
// The audio engine on the file back-end (headless): capture and slices, the transmit gate,
// levels, error boxes, the rings and queue, the voice receiver, and whole round trips.
#include <AcmStream.h>
#include <AudioBackend.h>
#include <AudioBackendChoice.h>
#include <AudioBackendRegistry.h>
#include <BackendSelection.h>
#include <CodecStream.h>
#include <Decimator.h>
#include <DeferredBackend.h>
#include <Downmix.h>
#include <FileBackend.h>
#include <GsmCodec.h>
#include <NullBackend.h>
#include <RateConverter.h>
#include <SpeechMatch.h>
#include <TestPlatform.h>
#include <VoiceReceiver.h>
#include <WaveFileWriter.h>
#include <WaveStream.h>

#include <Dialogs.h>
#include <Sndfile.h>
#include <Sound.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <random>

namespace {
// fixtures/speech.wav: 5.2 s of synthetic speech, 8 kHz 16-bit mono, made once with
//   espeak-ng -s 150 -w s.wav "Hello, this is a short test of the voice channel. One two three four five."
//   sox s.wav -r 8000 -c 1 -b 16 speech.wav
QString fixture(const char* name)
{
    return QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/") + QLatin1String(name);
}

// Gives the speech fixture as unsigned 8-bit samples at 8 kHz, so 1600 of them make the 0.2 s
// slice used throughout. An unreadable fixture ends the whole run through qFatal, since the tests
// that compare speech would have nothing to compare with.
std::vector<uint8_t> speech8()
{
    std::vector<uint8_t> samples;
    QString error;
    if (!FileBackend::readSoundFile(fixture("speech.wav"), samples, &error))
        qFatal("%s", qPrintable(error));
    return samples;
}

// What a quiet room gives an 8-bit microphone: a sample or two of noise around the middle.
std::vector<uint8_t> quietRoom(size_t n)
{
    // The fixed seed makes the noise the same on each run, so a level test near its threshold
    // cannot pass one time and fail the next. Samples lie in 127 to 129.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-1, 1);
    std::vector<uint8_t> v(n);
    for (auto& s : v)
        s = uint8_t(128 + noise(random));
    return v;
}

using SpeechMatch::centred;

// maxLag is the largest shift, in samples, tried between the two signals. The round trip allows
// 200 (25 ms at 8 kHz) because resampling and coding may move the speech; the comparison with the
// outside decoder allows 0.
double similarity(const std::vector<double>& a, const std::vector<double>& b, int maxLag)
{
    return SpeechMatch::lagged(a, b, maxLag);
}

// Returns an empty vector on failure, even if the reader had filled in some samples, so callers
// need only test for emptiness.
std::vector<uint8_t> readWav(const QString& path)
{
    std::vector<uint8_t> v;
    if (!FileBackend::readSoundFile(path, v, nullptr))
        v.clear();
    return v;
}

// The engine's log lines that carry a measured level.
QStringList levelLines(const SystemMessages& log)
{
    // The log belongs to the platform and not to an engine, so lines from every engine a test has
    // made are counted together.
    QStringList lines;
    for (const QString& line : log.lines()) {
        if (line.startsWith(QLatin1String("M: ")))
            lines << line;
    }
    return lines;
}

// Chooses a file back-end for one test.
FileBackend& useFiles(AudioBackendChoice& choice, const QString& in, const QString& out,
                      FileBackend::Pacing pacing)
{
    // The reference is taken before the move, because the pointer is null afterwards. The choice
    // owns the back-end from then on: the reference is good only until another back-end is chosen.
    auto backend = std::make_unique<FileBackend>(in, out, pacing);
    FileBackend& ref = *backend;
    choice.choose(std::move(backend));
    return ref;
}

// A file back-end that counts the capture devices it opened.
class CountingFileBackend : public FileBackend {
public:
    using FileBackend::FileBackend;
    // Counts before handing on, so an attempt that fails is counted as well. That lets a test show
    // that no open was even tried.
    int WaveInOpen(std::unique_ptr<WaveInDevice>& device, const WaveFormat& format) override
    {
        ++inOpens;
        return FileBackend::WaveInOpen(device, format);
    }
    int inOpens = 0;
};

// The fixture compressed as code 256 sends it (11025 Hz GSM), cut into the receiver's 448-byte
// chunks, which do not end on the 65-byte block boundaries.
QList<QByteArray> highQualityChunks()
{
    // Field order: tag, channels, samples per second, bytes per second, block alignment, bits per
    // sample, extra bytes. One byte per sample makes the two rates equal here.
    const WaveFormat pcm8{1, 1, 8000, 8000, 1, 8, {}};
    WaveFormat gsm;
    WaveStream::BuildWaveFormat(gsm, 256);
    const std::vector<uint8_t> speech = speech8();
    std::vector<uint8_t> wire;
    // One conversion does both steps, from 8000 to 11025 Hz and from PCM to GSM blocks. The
    // temporary stream is dropped afterwards with any samples that did not fill a block.
    CodecStream(pcm8, gsm).convert(speech.data(), speech.size(), wire);
    QList<QByteArray> chunks;
    // A tail shorter than 448 bytes is left out, as the receiver would keep it pending and never
    // file it as a chunk. 448 is 6 blocks of 65 and 58 bytes more, so the cuts fall inside blocks.
    for (size_t at = 0; at + 448 <= wire.size(); at += 448)
        chunks << QByteArray(reinterpret_cast<const char*>(wire.data() + at), 448);
    return chunks;
}

// Keeps the slices apart instead of joining them, so that a test can check the size of each one as
// well as their sum.
struct Recorder {
    QList<QByteArray> slices;
    int total() const
    {
        int n = 0;
        for (const auto& s : slices)
            n += int(s.size());
        return n;
    }
};
} // namespace

// Each test builds its own WaveStream on the platform's audio choice, dialogs and messages, sets
// the codec and the mode flags, and then calls RecordWave or PlayWave. These block until the run
// ends but let the event loop turn while they wait, so tests steer a run from inside it: a
// callback or a timer clears Recording or Playing. Afterwards the counters, the dialogs shown, the
// log and the output files are checked.
class TestVoice : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and again before every data row, so no row
    // sees the dialogs, log lines or chosen back-end of the one before it.
    void init()
    {
        m_platform = std::make_unique<TestPlatform>();
        QVERIFY(m_dir.isValid());
    }
    // Destroying the platform releases the chosen back-end too. The engines are locals of the test
    // functions, so they are gone before this runs.
    void cleanup() { m_platform.reset(); }

    void codecTable_data();
    void codecTable();
    void captureSendsWholeSlices_data();
    void captureSendsWholeSlices();
    void stopDuringWaitSendsSliceInHand_data();
    void stopDuringWaitSendsSliceInHand();
    void closedGateSendsNothingButCounts();
    void messageModeReportsBytes();
    void recordWaitsForPlayersDevice();
    void levelGrowsWithLoudness();
    void levelsOfSilenceAndSpeech();
    void unlistedCodeCascade();
    void errorText_data();
    void errorText();
    void noDevicesShowBoxes();
    void queueOperations();
    void receiverCutsChunks_data();
    void receiverCutsChunks();
    void receiverResetByPendingCount();
    void fullRingDropsChunk();
    void playEmptyRing();
    void clearingPlayingStopsAfterPairInProgress();
    void failedRunKeepsBlockBoundary_data();
    void failedRunKeepsBlockBoundary();
    void streamCutAnywhereDecodesTheSame();
    void roundTripGivesBackSpeech_data();
    void roundTripGivesBackSpeech();
    void independentDecoderAcceptsStream();
    void commandLineSelectsFiles();
    void deferredBackendHandsOnTheDeviceChoice();
    void registryPicksByNameThenPriority_data();
    void registryPicksByNameThenPriority();
    void wholeSoundToMonoAt8k();
    void decimatorKeepsSpeechBand_data();
    void decimatorKeepsSpeechBand();
    void outputFileWholeAfterEveryWrite();

private:
    // Shared by the engines of one test: the talker and the listener of a round trip use the same
    // audio choice, and their error boxes land in one list.
    std::unique_ptr<TestPlatform> m_platform;
    // Lives as long as the test object, not just one row. Rows that use the same file name write
    // over the earlier file, so a test must close and read its output before it ends.
    QTemporaryDir m_dir;
};

// The chunk column follows from the avg column: average bytes per second times 0.2 s. For code 49
// that is 1625 * 0.2 = 325, and for code 256 it is 2239 * 0.2 = 447.8, rounded to 448.
void TestVoice::codecTable_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("avg");
    QTest::addColumn<int>("align");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<int>("chunk");
    QTest::newRow("1 PCM capture format") << 1 << 1 << 8000 << 8000 << 1 << 8 << QByteArray() << 1600;
    QTest::newRow("17 IMA ADPCM") << 17 << 17 << 8000 << 4055 << 256 << 4 << QByteArray("\xF9\x01", 2) << 811;
    QTest::newRow("49 GSM normal quality")
        << 49 << 49 << 8000 << 1625 << 65 << 0 << QByteArray("\x40\x01", 2) << 325;
    QTest::newRow("50 MSN audio") << 50 << 50 << 8000 << 1250 << 50 << 0 << QByteArray("\x40\x01\x10\x27", 4)
                                  << 250;
    // Code and format tag differ here: 256 is the program's own number for the tag 49 codec run at
    // 11025 Hz. The tag alone therefore cannot tell the two qualities apart.
    QTest::newRow("256 GSM high quality")
        << 256 << 49 << 11025 << 2239 << 65 << 0 << QByteArray("\x40\x01", 2) << 448;
    // An average rate of 0 leads to a chunk size of 0. Code that cuts by the chunk size has to
    // cope with that, as the receiver and cascade tests check.
    QTest::newRow("unlisted code leaves the record empty")
        << 999 << 0 << 0 << 0 << 0 << 0 << QByteArray() << 0;
}

void TestVoice::codecTable()
{
    QFETCH(int, code);
    QFETCH(int, tag);
    QFETCH(int, rate);
    QFETCH(int, avg);
    QFETCH(int, align);
    QFETCH(int, bits);
    QFETCH(QByteArray, extra);
    QFETCH(int, chunk);
    WaveFormat f;
    // For a code not in the table the record stays as it was constructed, all zero, which is why
    // Channels is expected to be 0 for 999 only.
    WaveStream::BuildWaveFormat(f, code);
    QCOMPARE(int(f.FormatTag), tag);
    QCOMPARE(int(f.SamplesPerSec), rate);
    QCOMPARE(int(f.AvgBytesPerSec), avg);
    QCOMPARE(int(f.BlockAlign), align);
    QCOMPARE(int(f.BitsPerSample), bits);
    QCOMPARE(f.Extra, extra);
    QCOMPARE(int(f.Channels), code == 999 ? 0 : 1);

    WaveStream engine(m_platform->audio, m_platform->dialogs, m_platform->messages);
    // A new engine is already set to code 1 with 1600-byte chunks before any codec is chosen.
    QCOMPARE(engine.waveCodec, 1);
    QCOMPARE(engine.waveChunkSize, 1600);
    // The second argument is the slice length in seconds. The code is stored even when it is not
    // in the table, so waveCodec alone does not say that the codec can be used.
    engine.InitACMCodec(code, 0.2f);
    QCOMPARE(engine.waveCodec, code);
    QCOMPARE(engine.waveChunkSize, chunk);
}

void TestVoice::captureSendsWholeSlices_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("code 49: 325 bytes a slice") << 49;
    QTest::newRow("code 256: whole blocks averaging 448") << 256;
}

// Runs ten slices through the capture path and compares four views of them: the bytes handed to
// the channel, the meter signals, the logged levels and the BytesOut counter.
void TestVoice::captureSendsWholeSlices()
{
    QFETCH(int, code);
    // With no real-time pacing the run takes only as long as the conversion. The empty output name
    // leaves the playing side without a file.
    useFiles(m_platform->audio, fixture("speech.wav"), {}, FileBackend::Pacing::AsFastAsTaken);
    WaveStream engine(m_platform->audio, m_platform->dialogs, m_platform->messages);
    engine.InitACMCodec(code, 0.2f);
    // Talking selects the voice channel instead of the message channel, and the transmit gate must
    // be open as well, or slices are counted but not handed over.
    engine.Talking = true;
    engine.counters().TransmitGate = true;
    Recorder sent;
    engine.setVoiceChannel([&](const QByteArray& bytes, int count) {
        QCOMPARE(count, int(bytes.size()));
        sent.slices << bytes;
        // Cleared from inside the callback, the flag is seen before another slice is taken, so
        // exactly ten are sent. A stop that arrives during the wait for a buffer sends one more;
        // stopDuringWaitSendsSliceInHand covers that case.
        if (sent.slices.size() == 10)
            engine.Recording = false;
    });
    // The spy must be connected before the run starts, because RecordWave returns only when the
    // signals have already been emitted.
    QSignalSpy meter(&engine, &WaveStream::meterChanged);

    engine.Recording = true;
    QVERIFY(engine.RecordWave(nullptr, 21));
    QVERIFY(engine.RecDeviceFree);
    QVERIFY(m_platform->dialogs.shown.isEmpty());
    QCOMPARE(sent.slices.size(), 10);
    QCOMPARE(meter.size(), 10);
    QCOMPARE(levelLines(m_platform->messages).size(), 5); // measured on buffer A only: once per two slices
    QCOMPARE(engine.counters().BytesOut, sent.total());
    if (code == 49) {
        // 1600 samples are exactly 5 blocks of 320, and 5 * 65 = 325 bytes, so nothing is carried
        // from one slice to the next.
        for (const auto& s : sent.slices)
            QCOMPARE(s.size(), 325);
        QCOMPARE(sent.total(), 3250);
    } else {
        // 2205 samples a slice at 11025 Hz: 6 or 7 blocks, the remainder carried over.
        for (const auto& s : sent.slices) {
            // 2205 / 320 is about 6.9: a slice yields 6 blocks (390 bytes), or 7 (455 bytes) when
            // the samples carried over complete another one.
            QCOMPARE(s.size() % 65, 0);
            QVERIFY(s.size() == 390 || s.size() == 455);
        }
        // 4480 is ten times the nominal 448. Ten slices hold 22050 samples, which make 68 whole
        // blocks or 4420 bytes; two blocks of tolerance cover that and what the resampler may hold
        // back.
        QVERIFY(std::abs(sent.total() - 4480) <= 2 * 65);
    }
}

void TestVoice::stopDuringWaitSendsSliceInHand_data()
{
    // stopAfter is the number of slices already sent when the stop is requested; expected is the
    // number sent by the end of the run. The two buffers take turns, A first, so after an even
    // count the engine waits for A and after an odd one for B.
    QTest::addColumn<int>("stopAfter");
    QTest::addColumn<int>("expected");
    QTest::newRow("stop while waiting for buffer A") << 2 << 3;
    QTest::newRow("stop while waiting for buffer B") << 3 << 4;
}

void TestVoice::stopDuringWaitSendsSliceInHand()
{
    QFETCH(int, stopAfter);
    QFETCH(int, expected);
    // Paced in real time, so the stop request really arrives inside the wait for the next buffer.
    useFiles(m_platform->audio, fixture("speech.wav"), {}, FileBackend::Pacing::RealTime);
    WaveStream engine(m_platform->audio, m_platform->dialogs, m_platform->messages);
    engine.InitACMCodec(49, 0.2f);
    engine.Talking = true;
    engine.counters().TransmitGate = true;
    Recorder sent;
    engine.setVoiceChannel([&](const QByteArray& bytes, int) {
        sent.slices << bytes;
        // A zero timer does not run inside this callback but when the event loop next turns, which
        // is in the engine's wait for the next buffer. Clearing the flag directly here would test
        // the other path, where no further slice follows.
        if (sent.slices.size() == stopAfter)
            QTimer::singleShot(0, &engine, [&engine] { engine.Recording = false; });
    });
    engine.Recording = true;
    QVERIFY(engine.RecordWave(nullptr, 21));
    // The slice being recorded when the request came is still completed and sent at its full 325
    // bytes, so the peer never gets a short slice.
    QCOMPARE(sent.slices.size(), expected);
    QCOMPARE(sent.slices.last().size(), 325);
    QVERIFY(engine.RecDeviceFree);
}

// With the gate closed the engine still captures, compresses, meters and measures; just the
// hand-over to the channel is left out.
void TestVoice::closedGateSendsNothingButCounts()
{
    useFiles(m_platform->audio, fixture("speech.wav"), {}, FileBackend::Pacing::AsFastAsTaken);
    WaveStream engine(m_platform->audio, m_platform->dialogs, m_platform->messages);
    engine.InitACMCodec(49, 0.2f);
    engine.Talking = true;
    engine.counters().TransmitGate = false;
    int sends = 0;
    engine.setVoiceChannel([&](const QByteArray&, int) { ++sends; });
    QSignalSpy levels(&engine, &WaveStream::levelMeasured);
    // The voice channel is never called here, so the run is ended from the meter signal instead,
    // which comes once per slice whether the gate is open or not. The counter lives in the
    // lambda's own capture, hence mutable.
    connect(&engine, &WaveStream::meterChanged, &engine, [&engine, n = 0]() mutable {
        if (++n == 6)
            engine.Recording = false;
    });
    engine.Recording = true;
    QVERIFY(engine.RecordWave(nullptr, 21));
    QCOMPARE(sends, 0);
    // BytesOut grows by 325 for each of the six slices although none was sent: it counts what was
    // produced, not what left.
    QCOMPARE(engine.counters().BytesOut, 6 * 325);
    // Levels are measured on one buffer of each pair, so six slices give three.
    QCOMPARE(levels.size(), 3);
    QCOMPARE(levelLines(m_platform->messages).size(), 3);
}

void TestVoice::messageModeReportsBytes()
{
    useFiles(m_platform->audio, fixture("speech.wav"), {}, FileBackend::Pacing::AsFastAsTaken);
    WaveStream engine(m_platform->audio, m_platform->dialogs, m_platform->messages);
    engine.InitACMCodec(49, 0.2f);
    // With Talking false the slices go to the message channel, a status text is emitted for each
    // one, and no level is measured.
    engine.Talking = false;
    engine.counters().TransmitGate = false; // the gate belongs to talk mode only
    // A value that recording itself would not produce, so the status text shows that it reads the
    // received count from the counters.
    engine.counters().BytesIn = 77;
    Recorder sent;
    engine.setMessageChannel([&](const QByteArray& bytes, int) {
        sent.slices << bytes;
        if (sent.slices.size() == 2)
            engine.Recording = false;
    });
    QSignalSpy status(&engine, &WaveStream::messageStatusChanged);
    QSignalSpy levels(&engine, &WaveStream::levelMeasured);
    engine.Recording = true;
    QVERIFY(engine.RecordWave(nullptr, 21));
    QCOMPARE(sent.total(), 650);
    QCOMPARE(status.size(), 2);
    // The sum is a running total: two slices of 325 bytes make 650 in the last status.
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("Bytes Sent: 650, Bytes Received: 77"));
    QCOMPARE(levels.size(), 0);
}

// Capture must not open the device while the player holds it. No playback runs here: the test sets
// the player's flag by hand and lets it go from a timer that fires inside RecordWave's wait.
void TestVoice::recordWaitsForPlayersDevice()
{
    auto backend = std::make_unique<CountingFileBackend>(fixture("speech.wav"), QString(),
                                                         FileBackend::Pacing::AsFastAsTaken);
    CountingFileBackend& files = *backend;
    m_platform->audio.choose(std::move(backend));
    WaveStream engine(m_platform->audio, m_platform->dialogs, m_platform->messages);
    engine.InitACMCodec(49, 0.2f);
    engine.Talking = true;
    engine.counters().TransmitGate = true;
    engine.PlayDeviceFree = false;
    bool released = false;
    bool busyWhileWaiting = false;
    // -1 marks that the timer never ran, which would otherwise look the same as the wanted answer
    // of 0 opens.
    int opensWhileWaiting = -1;
    // The state is noted before the flag is set free. Once PlayDeviceFree is true the engine may
    // go on and open the device, and the count would no longer describe the wait.
    QTimer::singleShot(150, &engine, [&] {
        busyWhileWaiting = !engine.RecDeviceFree;
        opensWhileWaiting = files.inOpens;
        released = true;
        engine.PlayDeviceFree = true;
    });
    bool sentBeforeRelease = false;
    engine.setVoiceChannel([&](const QByteArray&, int) {
        sentBeforeRelease |= !released;
        engine.Recording = false;
    });
    engine.Recording = true;
    QVERIFY(engine.RecordWave(nullptr, 21));
    QVERIFY(released);
    // The recorder marks its own side as busy before it starts waiting, not just once the device
    // is open.
    QVERIFY(busyWhileWaiting);
    QCOMPARE(opensWhileWaiting, 0); // the device is opened only once the player let go
    QCOMPARE(files.inOpens, 1);
    QVERIFY(!sentBeforeRelease);
}

void TestVoice::levelGrowsWithLoudness()
{
    // Starting at -1 lets the first tone, of amplitude 0, pass with a level of 0 while each later
    // one must be strictly louder.
    int previous = -1;
    for (int amplitude : {0, 2, 8, 24, 64, 127}) {
        // 0.2 s at 440 Hz is 88 whole cycles, so no part of a cycle at the end tilts the average.
        // The largest amplitude, 127 around 128, stays within 1 to 255 and cannot wrap in a byte.
        std::vector<uint8_t> tone(1600);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = uint8_t(std::lround(128 + amplitude * std::sin(2 * M_PI * 440 * double(i) / 8000)));
        const int level = SAvg(tone.data(), int32_t(tone.size()));
        QVERIFY2(level > previous,
                 qPrintable(QStringLiteral("amplitude %1 level %2").arg(amplitude).arg(level)));
        previous = level;
    }
    std::vector<uint8_t> square(1600);
    // Ten samples at 0 and then ten at 255, over and over: the widest swing that 8 bits can hold,
    // so the level must reach its top value of 255.
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 10) % 2 ? 255 : 0;
    QCOMPARE(int(SAvg(square.data(), 1600)), 255);
    // Without a buffer or without samples the level is 0, the same reading as for complete
    // silence.
    QCOMPARE(int(SAvg(nullptr, 1600)), 0);
    QCOMPARE(int(GetSoundLevel(square.data(), 0)), 0);
}

void TestVoice::levelsOfSilenceAndSpeech()
{
    // Silence, with or without a DC offset, stays at or below the start threshold of 6.
    for (int offset : {0, 30}) {
        std::vector<uint8_t> quiet = quietRoom(1600);
        // 30 moves the samples to 157 to 159. The level has to come from the swing of the signal
        // and not from its distance to 128, or this offset alone would read as sound.
        for (auto& s : quiet)
            s = uint8_t(s + offset);
        QVERIFY(SAvg(quiet.data(), 1600) <= 6);
    }
    // Speech: the voiced 0.2 s buffers read well above it.
    const std::vector<uint8_t> speech = speech8();
    std::vector<int> levels;
    // Whole 0.2 s buffers only; a shorter tail is left out, as it would read past the end of the
    // samples.
    for (size_t at = 0; at + 1600 <= speech.size(); at += 1600)
        levels.push_back(SAvg(speech.data() + at, 1600));
    // Sorted so that the middle entry is the median and the last one the loudest. Pauses between
    // the words read low, so the test asks for a level of 15 or more from the median and not from
    // each buffer.
    std::sort(levels.begin(), levels.end());
    QVERIFY2(levels[levels.size() / 2] >= 15, qPrintable(QString::number(levels[levels.size() / 2])));
    QVERIFY(levels.back() <= 60 * 2);

    // Through the engine: the measured levels reach CurrentLevel and the log.
    useFiles(m_platform->audio, fixture("speech.wav"), {}, FileBackend::Pacing::AsFastAsTaken);
    WaveStream engine(m_platform->audio, m_platform->dialogs, m_platform->messages);
    engine.InitACMCodec(49, 0.2f);
    engine.Talking = true;
    QList<int> measured;
    // The slot runs at once, in the same thread, so the comparison shows that CurrentLevel is
    // already set when the signal goes out.
    connect(&engine, &WaveStream::levelMeasured, &engine, [&](int level) {
        measured << level;
        QCOMPARE(int(engine.counters().CurrentLevel), level);
        // Six measurements stand for twelve slices, about 2.4 s of the fixture, since only every
        // second slice is measured.
        if (measured.size() == 6)
            engine.Recording = false;
    });
    engine.Recording = true;
    QVERIFY(engine.RecordWave(nullptr, 21));
    QCOMPARE(levelLines(m_platform->messages).first(), QStringLiteral("M: %1").arg(measured.first()));
    QVERIFY(*std::max_element(measured.begin(), measured.end()) > 15);
}

// A codec without a format makes the first compression call fail, and each later call that needs
// the stream then reports its own error. The test fixes the whole series of boxes and their order,
// and shows that the engine can still be used afterwards.
void TestVoice::unlistedCodeCascade()
{
    useFiles(m_platform->audio, fixture("speech.wav"), {}, FileBackend::Pacing::AsFastAsTaken);
    WaveStream engine(m_platform->audio, m_platform->dialogs, m_platform->messages);
    engine.InitACMCodec(999, 0.2f);
    QCOMPARE(engine.waveChunkSize, 0);
    engine.Talking = true;
    engine.Recording = true;
    QVERIFY(!engine.RecordWave(nullptr, 21));
    QVERIFY(engine.RecDeviceFree);
    // Builds the text of one box. The codes are passed with a leading blank because a number that
    // is not negative is printed with one, which gives the two blanks in "rc=  512".
    auto box = [](const char* label, const char* rc, const char* msg) {
        return QStringLiteral("Error In %1 rc= %2 MSG= %3 LastDllError= 0 Source= \r\n")
            .arg(QLatin1String(label), QLatin1String(rc), QLatin1String(msg));
    };
    const char* invalid = "device handle is invalid";
    // Only the first box carries the real cause, code 512. The others have code 5, since they work
    // on a stream that was never opened.
    QCOMPARE(m_platform->dialogs.texts(),
             (QStringList{box("acmStreamOpen", " 512", "The requested operation cannot be performed"),
                          box("acmStreamSize", " 5", invalid), box("acmStreamSize", " 5", invalid),
                          box("acmStreamPrepareHeader", " 5", invalid),
                          box("acmStreamPrepareHeader_x", " 5", invalid),
                          box("acmStreamConvert_x", " 5", invalid)}));
    // The device was released: another run opens it again.
    m_platform->dialogs.shown.clear();
    // The same engine is used again on purpose: a listed codec must be enough to recover, with
    // nothing left over from the failed run.
    engine.InitACMCodec(49, 0.2f);
    engine.setVoiceChannel([&](const QByteArray&, int) { engine.Recording = false; });
    engine.counters().TransmitGate = true;
    engine.Recording = true;
    QVERIFY(engine.RecordWave(nullptr, 21));
    QVERIFY(m_platform->dialogs.shown.isEmpty());
}

void TestVoice::errorText_data()
{
    // rc is the code a call returned; system is the platform's own error number, 0 for none, which
    // the text shows in hexadecimal as LastDllError.
    QTest::addColumn<int>("rc");
    QTest::addColumn<uint>("system");
    QTest::addColumn<QString>("text");
    QTest::newRow("general error")
        << 1 << 0u << "Error In f rc=  1 MSG= Unspecified Error. LastDllError= 0 Source= \r\n";
    QTest::newRow("wave error")
        << 32 << 0u << "Error In f rc=  32 MSG= unsupported wave format LastDllError= 0 Source= \r\n";
    QTest::newRow("last wave error")
        << 35 << 0u << "Error In f rc=  35 MSG= last error in range LastDllError= 0 Source= \r\n";
    QTest::newRow("compression error")
        << 515 << 0u
        << "Error In f rc=  515 MSG= The acm operation has been canceled LastDllError= 0 Source= \r\n";
    // 0 | 0x2A is 42, which has no text of its own, so the fallback message appears although the
    // call itself returned 0.
    QTest::newRow("system error joins the code, hex upper case")
        << 0 << 0x2Au << "Error In f rc=  0 MSG= Unknown MM Error! LastDllError= 2A Source= \r\n";
    // 8 | 2 = 10 is the number looked up, and its text is the one about the flag. The printed rc
    // remains the 8 that the call returned.
    QTest::newRow("system error ored into the code before the look-up")
        << 8 << 2u << "Error In f rc=  8 MSG= invalid flag passed LastDllError= 2 Source= \r\n";
    // The minus sign takes the place of the leading blank, so there is one blank after "rc=" and
    // not two.
    QTest::newRow("negative code has no leading blank")
        << -1 << 0u << "Error In f rc= -1 MSG= Unknown MM Error! LastDllError= 0 Source= \r\n";
    QTest::newRow("unlisted code")
        << 12 << 0u << "Error In f rc=  12 MSG= Unknown MM Error! LastDllError= 0 Source= \r\n";
}

void TestVoice::errorText()
{
    QFETCH(int, rc);
    QFETCH(uint, system);
    QFETCH(QString, text);
    QCOMPARE(WaveStream::AudioErrorText(rc, QStringLiteral("f"), system), text);
    WaveStream engine(m_platform->audio, m_platform->dialogs, m_platform->messages);
    m_platform->audio.backend().setSystemError(system);
    // The handler fetches the system error from the back-end by itself. In the row with rc 0 it
    // still returns false, because a system error alone counts as a failure.
    QCOMPARE(engine.AudioErrorHandler(rc, QStringLiteral("f")), false);
    QCOMPARE(m_platform->audio.backend().takeSystemError(), 0u); // read once: it cannot leak into the next
    // Code 0 with no system error left is success and shows nothing, so the one box counted below
    // comes from the first call.
    QCOMPARE(engine.AudioErrorHandler(0, QStringLiteral("f")), true);
    QCOMPARE(m_platform->dialogs.shown.size(), 1);
}

// Both directions fail at the open. Each must show one box, return false and mark its device free
// again, or the next run would wait for a device nobody holds.
void TestVoice::noDevicesShowBoxes()
{
    m_platform->audio.choose(std::make_unique<NullBackend>());
    WaveStream engine(m_platform->audio, m_platform->dialogs, m_platform->messages);
    engine.InitACMCodec(49, 0.2f);
    // Playing needs something in the ring, as with an empty one PlayWave gives up without a box,
    // as playEmptyRing checks.
    engine.SaveStreamBuffer(21, QByteArray(325, 'x'));
    engine.Recording = true;
    QVERIFY(!engine.RecordWave(nullptr, 21));
    QVERIFY(engine.RecDeviceFree);
    engine.Playing = true;
    QVERIFY(!engine.PlayWave(nullptr, 21));
    QVERIFY(engine.PlayDeviceFree);
    QCOMPARE(m_platform->dialogs.texts(),
             (QStringList{
                 "Error In WaveInOpen rc=  6 MSG= no device driver present LastDllError= 0 Source= \r\n",
                 "Error In waveOutOpen rc=  6 MSG= no device driver present LastDllError= 0 Source= \r\n"}));
    QCOMPARE(engine.chunksInStream(21), 1); // nothing was taken
}

void TestVoice::queueOperations()
{
    WaveStream engine(m_platform->audio, m_platform->dialogs, m_platform->messages);
    // The result is the stream at the head of the queue, with 0 for an empty queue; streams are
    // therefore numbered from 1.
    QCOMPARE(engine.StreamInQueue(), 0);
    QVERIFY(engine.AddStreamToQueue(21));
    QVERIFY(engine.AddStreamToQueue(5));
    QVERIFY(engine.AddStreamToQueue(21)); // already queued: no second entry
    QVERIFY(engine.AddStreamToQueue(7));
    // Three entries after four calls. Places count from 1, and an unused place reads as 0.
    QCOMPARE(engine.queueEntry(4), 0);

    engine.RemoveStreamFromQueue(9); // not queued: unchanged
    QCOMPARE((QList<int>{engine.queueEntry(1), engine.queueEntry(2), engine.queueEntry(3)}),
             (QList<int>{21, 5, 7}));
    engine.RemoveStreamFromQueue(5); // the entries behind move up
    QCOMPARE((QList<int>{engine.queueEntry(1), engine.queueEntry(2), engine.queueEntry(3)}),
             (QList<int>{21, 7, 0}));
    engine.RemoveStreamFromQueue(21);
    QCOMPARE(engine.StreamInQueue(), 7);
    QCOMPARE(engine.queueEntry(2), 0);

    // Stream 7 is still queued from above, so the call for 7 adds nothing. The loop therefore ends
    // with 32 different streams: 7 in front and the other 31 behind it.
    for (int s = 1; s <= 32; ++s)
        QVERIFY(engine.AddStreamToQueue(s));
    QVERIFY(!engine.AddStreamToQueue(40)); // all 32 entries taken

    // Emptying a stream discards its chunks (ChunksWaiting is not touched); an empty one is a no-op.
    engine.counters().ChunksWaiting = 3;
    engine.Empty_Play_Buffer(21);
    // Filing a chunk directly does not raise ChunksWaiting either: it is still 3 at the end, not
    // 6. Keeping that counter in step is left to the receiver and the player.
    for (int i = 0; i < 3; ++i)
        engine.SaveStreamBuffer(21, "abc");
    QVERIFY(!engine.SaveStreamBuffer(0, "abc")); // no such stream
    QCOMPARE(engine.chunksInStream(21), 3);
    engine.Empty_Play_Buffer(21);
    QCOMPARE(engine.chunksInStream(21), 0);
    QCOMPARE(engine.counters().ChunksWaiting, 3);
}

void TestVoice::receiverCutsChunks_data()
{
    QTest::addColumn<QList<int>>("arrivals");
    // The expected values after each arrival, as running totals and not as changes.
    QTest::addColumn<QList<int>>("chunksAfter");
    QTest::addColumn<QList<int>>("pendingAfter");
    // 700 is 2 * 325 + 50; the 50 bytes left and the next 275 make exactly the third chunk.
    QTest::newRow("700 then 275 bytes") << QList<int>{700, 275} << QList<int>{2, 3} << QList<int>{50, 0};
    QTest::newRow("less than a chunk with nothing pending")
        << QList<int>{100} << QList<int>{0} << QList<int>{100};
    QTest::newRow("exactly one chunk") << QList<int>{325} << QList<int>{1} << QList<int>{0};
    // The fourth arrival brings the total to 400: one chunk of 325 and 75 left over.
    QTest::newRow("a chunk from many small arrivals")
        << QList<int>{100, 100, 100, 100} << QList<int>{0, 0, 0, 1} << QList<int>{100, 200, 300, 75};
    QTest::newRow("empty arrival") << QList<int>{0} << QList<int>{0} << QList<int>{0};
}

void TestVoice::receiverCutsChunks()
{
    QFETCH(QList<int>, arrivals);
    QFETCH(QList<int>, chunksAfter);
    QFETCH(QList<int>, pendingAfter);
    WaveStream engine(m_platform->audio, m_platform->dialogs, m_platform->messages);
    engine.InitACMCodec(49, 0.2f);
    VoiceReceiver receiver(engine);
    QByteArray stream;
    for (int i = 0; i < arrivals.size(); ++i) {
        QByteArray bytes(arrivals[i], Qt::Uninitialized);
        // Each byte is its position in the whole stream, modulo 256, so bytes left pending from
        // the wrong place would show. The stream is added to only after this loop, because its
        // size is the starting position.
        for (auto& b : bytes)
            b = char(stream.size() + (&b - bytes.data()));
        stream += bytes;
        receiver.Receive(bytes, int(bytes.size()));
        QCOMPARE(engine.counters().ChunksWaiting, chunksAfter[i]);
        QCOMPARE(engine.chunksInStream(21), chunksAfter[i]);
        QCOMPARE(int(receiver.pending().size()), pendingAfter[i]);
        // The counter mirrors the receiver's pending buffer. Others may change the counter, which
        // receiverResetByPendingCount relies on.
        QCOMPARE(engine.counters().PendingVoiceBytes, pendingAfter[i]);
    }
    // A stream joins the play queue with its first whole chunk; pending bytes alone do not queue
    // it.
    QCOMPARE(engine.StreamInQueue(), chunksAfter.last() > 0 ? 21 : 0);
    // Every byte is in a chunk or pending, and the pending bytes are the stream's tail.
    QCOMPARE(engine.chunksInStream(21) * 325 + int(receiver.pending().size()), int(stream.size()));
    QCOMPARE(receiver.pending(), stream.right(receiver.pending().size()));
}

void TestVoice::receiverResetByPendingCount()
{
    WaveStream engine(m_platform->audio, m_platform->dialogs, m_platform->messages);
    engine.InitACMCodec(49, 0.2f);
    VoiceReceiver receiver(engine);
    receiver.Receive(QByteArray(200, 'a'), 200);
    QCOMPARE(engine.counters().PendingVoiceBytes, 200);
    // The counter decides how much of the pending buffer still counts. At 0 the 200 old bytes are
    // dropped on the next arrival; if they were kept, 400 bytes would make a chunk mixed from
    // both.
    engine.counters().PendingVoiceBytes = 0; // the talk window empties the pending bytes when it loads
    receiver.Receive(QByteArray(200, 'b'), 200);
    QCOMPARE(engine.chunksInStream(21), 0);
    QCOMPARE(receiver.pending(), QByteArray(200, 'b'));
    // A count larger than what arrived is held to the bytes actually there.
    receiver.Receive(QByteArray(10, 'c'), 5000);
    // The 200 bytes already pending and the 10 that really came, not 5200.
    QCOMPARE(engine.counters().PendingVoiceBytes, 210);
    // No codec to cut for: nothing is filed and nothing piles up.
    engine.InitACMCodec(999, 0.2f);
    receiver.Receive(QByteArray(1000, 'd'), 1000);
    // With a chunk size of 0 nothing can be cut. The 210 bytes already pending are given up
    // together with the 1000 new ones.
    QCOMPARE(engine.chunksInStream(21), 0);
    QCOMPARE(engine.counters().PendingVoiceBytes, 0);
}

void TestVoice::fullRingDropsChunk()
{
    useFiles(m_platform->audio, {}, {}, FileBackend::Pacing::AsFastAsTaken);
    WaveStream engine(m_platform->audio, m_platform->dialogs, m_platform->messages);
    engine.InitACMCodec(49, 0.2f);
    VoiceReceiver receiver(engine);
    // One chunk more than the ring can hold. The last one is dropped and the 501 older ones stay,
    // so a full ring loses the newest sound.
    for (int i = 0; i < 502; ++i) {
        QByteArray chunk(325, char(i));
        receiver.Receive(chunk, 325);
    }
    QCOMPARE(engine.chunksInStream(21), 501);
    QCOMPARE(engine.counters().ChunksWaiting, 501); // the dropped one is not waiting
    QVERIFY(!engine.SaveStreamBuffer(21, QByteArray(325, 'z')));

    // Playback stopped at once takes the buffer pair in progress (three chunks here).
    engine.Playing = false;
    QVERIFY(engine.PlayWave(nullptr, 21));
    QCOMPARE(engine.chunksInStream(21), 498);
    QCOMPARE(engine.counters().ChunksWaiting, 498);
    // Three places were freed, so three of the four chunks are filed and the fourth is dropped.
    // The counter has to follow the ring and not the number of arrivals.
    for (int i = 0; i < 4; ++i)
        receiver.Receive(QByteArray(325, 'n'), 325);
    QCOMPARE(engine.chunksInStream(21), 501);
    QCOMPARE(engine.counters().ChunksWaiting, 501);
}

// Nothing to play is reported by the return value alone: no error box, the device free again and
// not one sample written.
void TestVoice::playEmptyRing()
{
    const QString out = m_dir.filePath(QStringLiteral("empty.wav"));
    FileBackend& files = useFiles(m_platform->audio, {}, out, FileBackend::Pacing::AsFastAsTaken);
    WaveStream engine(m_platform->audio, m_platform->dialogs, m_platform->messages);
    engine.InitACMCodec(49, 0.2f);
    engine.Playing = true;
    QVERIFY(!engine.PlayWave(nullptr, 21));
    QVERIFY(engine.PlayDeviceFree);
    QVERIFY(m_platform->dialogs.shown.isEmpty());
    QCOMPARE(files.outputLength(), 0u);
}

void TestVoice::clearingPlayingStopsAfterPairInProgress()
{
    // Paced in real time, so the request lands inside one of the run's waits for a buffer.
    const QString out = m_dir.filePath(QStringLiteral("stopped.wav"));
    FileBackend& files = useFiles(m_platform->audio, {}, out, FileBackend::Pacing::RealTime);
    WaveStream engine(m_platform->audio, m_platform->dialogs, m_platform->messages);
    engine.InitACMCodec(49, 0.2f);
    const int filed = 30; // 6 s: far more than the run has time for
    for (int i = 0; i < filed; ++i)
        QVERIFY(engine.SaveStreamBuffer(21, QByteArray(325, char(i))));
    // -1 remains if the timer never fires, and then the check for at least two chunks fails.
    int takenAtStop = -1;
    QTimer::singleShot(300, &engine, [&] {
        // Chunks are counted by what has left the ring, so a chunk already loaded into a device
        // buffer counts as taken even while it is still being heard.
        takenAtStop = filed - engine.chunksInStream(21);
        engine.Playing = false;
    });
    engine.Playing = true;
    QVERIFY(engine.PlayWave(nullptr, 21));
    QVERIFY(engine.PlayDeviceFree);
    QVERIFY(m_platform->dialogs.shown.isEmpty());
    const int taken = filed - engine.chunksInStream(21);
    QVERIFY2(takenAtStop >= 2, qPrintable(QString::number(takenAtStop))); // it stopped mid-run
    // After the request at most one more chunk is loaded: the rest of the pair in progress.
    QVERIFY2(taken <= takenAtStop + 1, qPrintable(QStringLiteral("%1 then %2").arg(takenAtStop).arg(taken)));
    // Each 325-byte chunk is 1600 samples: what was written played to its end, and nothing else.
    QCOMPARE(files.outputLength(), uint64_t(taken) * 1600u);
}

void TestVoice::failedRunKeepsBlockBoundary_data()
{
    QTest::addColumn<bool>("unpreparable");
    QTest::newRow("the ring ran dry") << false;
    QTest::newRow("a buffer could not be prepared") << true;
}

// Plays the same twelve chunks twice, once straight through and once with a failing run in
// between, and compares the two files sample by sample. A failed run that dropped the bytes
// carried inside a block, or took a chunk without playing it, would shift or alter everything
// after it.
void TestVoice::failedRunKeepsBlockBoundary()
{
    QFETCH(bool, unpreparable);
    const QList<QByteArray> chunks = highQualityChunks();
    QVERIFY(chunks.size() >= 12);

    // Three chunks (1344 bytes: 20 blocks and 44 bytes carried), optionally a failed run, then
    // nine more chunks; what is heard must not depend on the failed run.
    auto play = [&](const QString& name, bool failedRun) {
        const QString out = m_dir.filePath(name);
        useFiles(m_platform->audio, {}, out, FileBackend::Pacing::AsFastAsTaken);
        WaveStream engine(m_platform->audio, m_platform->dialogs, m_platform->messages);
        engine.InitACMCodec(256, 0.2f);
        for (int i = 0; i < 3; ++i)
            engine.SaveStreamBuffer(21, chunks[i]);
        // Stops after the first buffer pair, which uses up the three chunks and leaves a block cut
        // in two inside the decoder for the next run.
        engine.Playing = false;
        bool ok = engine.PlayWave(nullptr, 21);
        if (failedRun) {
            // Two ways to fail: with the ring empty PlayWave finds nothing to load, while a slice
            // length of 0 gives it a chunk but device buffers of no size, which cannot be
            // prepared.
            if (unpreparable) {
                engine.SaveStreamBuffer(21, chunks[3]);
                engine.InitACMCodec(256, 0.0f); // empty device buffers
            }
            ok = ok && !engine.PlayWave(nullptr, 21);
            // Setting the codec again restores the buffer size. As the output must match the clean
            // run, this call may not clear the bytes the decoder carries either.
            engine.InitACMCodec(256, 0.2f);
        }
        // In the unpreparable case chunk 3 is already in the ring and must still be there after
        // the failure, so filing goes on from 4. Filing it again would play it twice.
        for (int i = failedRun && unpreparable ? 4 : 3; i < 12; ++i)
            engine.SaveStreamBuffer(21, chunks[i]);
        engine.Playing = true;
        ok = ok && engine.PlayWave(nullptr, 21);
        // The file has to be closed before it is read back below.
        m_platform->audio.choose(nullptr); // closes the output file
        return ok ? readWav(out) : std::vector<uint8_t>{};
    };
    const std::vector<uint8_t> clean = play(QStringLiteral("clean.wav"), false);
    QVERIFY(!clean.empty());
    const std::vector<uint8_t> afterFailure = play(QStringLiteral("afterFailure.wav"), true);
    // Only the buffer that could not be prepared is reported. The ring running dry is a normal end
    // and shows no box.
    QCOMPARE(m_platform->dialogs.shown.size(), unpreparable ? 1 : 0);
    QVERIFY(!afterFailure.empty());
    // The form with both ends given stops at the shorter file, so the message can name a position
    // even when the lengths differ.
    const auto differ = std::mismatch(clean.begin(), clean.end(), afterFailure.begin(), afterFailure.end());
    QVERIFY2(afterFailure == clean, qPrintable(QStringLiteral("%1 and %2 samples, first difference at %3")
                                                   .arg(clean.size())
                                                   .arg(afterFailure.size())
                                                   .arg(differ.first - clean.begin())));
}

void TestVoice::streamCutAnywhereDecodesTheSame()
{
    const WaveFormat pcm8{1, 1, 8000, 8000, 1, 8, {}};
    const WaveFormat pcm16{1, 1, 8000, 16000, 2, 16, {}};
    WaveFormat gsm;
    WaveStream::BuildWaveFormat(gsm, 49);
    const std::vector<uint8_t> speech = speech8();

    // Encoding in 1600-sample slices gives the bytes of one whole encoding.
    std::vector<uint8_t> whole, sliced;
    CodecStream(pcm8, gsm).convert(speech.data(), speech.size(), whole);
    // One stream object is kept for all slices because it carries the unfinished block between
    // calls; a new one per slice would lose that remainder.
    CodecStream slicer(pcm8, gsm);
    for (size_t at = 0; at < speech.size(); at += 1600)
        slicer.convert(speech.data() + at, std::min<size_t>(1600, speech.size() - at), sliced);
    QCOMPARE(sliced, whole);
    // Only whole blocks come out: the integer division drops a last part of fewer than 320
    // samples, which stays inside the stream.
    QCOMPARE(whole.size(), speech.size() / 320 * 65);

    // Decoding in 448-byte chunks (and in odd pieces) gives the samples of one whole decoding.
    std::vector<uint8_t> once, chunked, odd;
    CodecStream(gsm, pcm16).convert(whole.data(), whole.size(), once);
    CodecStream byChunk(gsm, pcm16), byOdd(gsm, pcm16);
    // 448 bytes are 6 blocks and 58 bytes, so from the first piece on the decoder must keep part
    // of a block for the next call.
    for (size_t at = 0; at < whole.size(); at += 448)
        byChunk.convert(whole.data() + at, std::min<size_t>(448, whole.size() - at), chunked);
    // The piece size runs 1, 2, 3 up to 97 and back to 1, which puts cuts at many different places
    // in the 65-byte blocks. The position moves on by the old size before the new one is worked
    // out.
    for (size_t at = 0, n = 1; at < whole.size(); at += n, n = n % 97 + 1)
        byOdd.convert(whole.data() + at, std::min(n, whole.size() - at), odd);
    QCOMPARE(chunked, once);
    QCOMPARE(odd, once);
    // Each 65-byte block gives 320 samples of two bytes, 640 bytes in all.
    QCOMPARE(once.size(), whole.size() / 65 * 320 * 2);

    // 16-bit PCM cut inside a sample: the odd byte waits for the next piece.
    std::vector<uint8_t> pcmWhole, pcmPieces;
    CodecStream(pcm16, gsm).convert(once.data(), once.size(), pcmWhole);
    CodecStream byPiece(pcm16, gsm);
    // Sizes 1 to 7 in turn, so that many pieces end on an odd byte, in the middle of a 16-bit
    // sample.
    for (size_t at = 0, n = 1; at < once.size(); at += n, n = n % 7 + 1)
        byPiece.convert(once.data() + at, std::min(n, once.size() - at), pcmPieces);
    QCOMPARE(pcmPieces, pcmWhole);
    const uint8_t le[] = {0x34, 0x12, 0x78, 0x56};
    std::vector<uint8_t> copied;
    CodecStream same(pcm16, pcm16);
    // A single byte is half a sample. Whatever the stream does with it, the output may not exceed
    // what maxOutput promises for that input, as callers size buffers by it.
    same.convert(le, 1, copied);
    QVERIFY(copied.size() <= same.maxOutput(1));
    same.convert(le + 1, 3, copied);
    QCOMPARE(copied, (std::vector<uint8_t>{0x34, 0x12, 0x78, 0x56}));

    // A conversion job gives whole blocks only; what does not fit comes first next time.
    std::unique_ptr<AcmStream> acm;
    QCOMPARE(AcmStream::Open(acm, pcm8, gsm), AudioError::NoError);
    // Room for one 65-byte block but not for two, while the 1600 source samples would make five.
    std::vector<uint8_t> dest(100);
    StreamHeader job;
    job.Source = speech.data();
    job.SourceLength = 1600;
    job.Dest = dest.data();
    job.DestLength = 100;
    // A job has to be prepared first; converting without that is refused and must not touch the
    // output.
    QCOMPARE(acm->Convert(job), AudioError::StreamUnprepared);
    QCOMPARE(acm->PrepareHeader(job), AudioError::NoError);
    QCOMPARE(job.Status, StreamHeader::Prepared);
    QCOMPARE(acm->Convert(job), AudioError::NoError);
    QCOMPARE(job.DestUsed, 65);
    QVERIFY(std::equal(dest.begin(), dest.begin() + 65, whole.begin()));
    // An empty destination format is turned down at the open. The same error starts the series of
    // boxes in unlistedCodeCascade.
    QCOMPARE(AcmStream::Open(acm, pcm8, WaveFormat{}), AudioError::NotPossible);
}

void TestVoice::roundTripGivesBackSpeech_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("normal quality, code 49") << 49;
    QTest::newRow("high quality, code 256 resampled both ways") << 256;
}

// Sends the fixture through the whole path: capture and compression in one engine, the receiver
// with arrivals of uneven size, playback in a second engine, and then the file that was heard
// against the original.
void TestVoice::roundTripGivesBackSpeech()
{
    QFETCH(int, code);
    const QString out = m_dir.filePath(QStringLiteral("heard%1.wav").arg(code));
    FileBackend& files =
        useFiles(m_platform->audio, fixture("speech.wav"), out, FileBackend::Pacing::AsFastAsTaken);
    const std::vector<uint8_t> speech = speech8();
    // The division drops a partial last slice, so one more is recorded to take in the end of the
    // speech.
    const int slices = int(speech.size() / 1600) + 1;

    // The talker: capture and compress the whole fixture.
    WaveStream talker(m_platform->audio, m_platform->dialogs, m_platform->messages);
    talker.InitACMCodec(code, 0.2f);
    talker.Talking = true;
    talker.counters().TransmitGate = true;
    QByteArray wire;
    int sent = 0;
    talker.setVoiceChannel([&](const QByteArray& bytes, int) {
        wire += bytes;
        if (++sent == slices)
            talker.Recording = false;
    });
    talker.Recording = true;
    QVERIFY(talker.RecordWave(nullptr, 21));

    // The listener: the bytes arrive in pieces that do not follow the slices.
    WaveStream listener(m_platform->audio, m_platform->dialogs, m_platform->messages);
    listener.InitACMCodec(code, 0.2f);
    VoiceReceiver receiver(listener);
    // Pieces of 700 and 275 bytes in turn. The last may be shorter: mid() cuts it at the end of
    // the data, and the count is held to the same length.
    for (qsizetype at = 0, n = 700; at < wire.size(); at += n, n = (n == 700 ? 275 : 700))
        receiver.Receive(wire.mid(at, n), int(std::min(n, wire.size() - at)));
    QCOMPARE(listener.counters().ChunksWaiting, int(wire.size() / listener.waveChunkSize));
    // Two runs, as the talk window plays in bursts: the first stops after one buffer pair.
    listener.Playing = false;
    QVERIFY(listener.PlayWave(nullptr, 21));
    QVERIFY(listener.counters().ChunksWaiting > 0);
    listener.Playing = true;
    QVERIFY(listener.PlayWave(nullptr, 21));
    QVERIFY(m_platform->dialogs.shown.isEmpty());
    QCOMPARE(listener.counters().ChunksWaiting, 0);
    m_platform->audio.choose(nullptr); // closes the output file
    Q_UNUSED(files);

    const std::vector<uint8_t> heard = readWav(out);
    // Whole chunks only reach the player: at most one chunk short of what was captured.
    const double heardSeconds = double(heard.size()) / 8000.0;
    const double spokenSeconds = double(slices) * 0.2;
    // A last part shorter than a chunk stays in the receiver, which can cost up to 0.2 s; the rest
    // of the 0.25 s is margin. More sound than was captured would mean a chunk played twice.
    QVERIFY2(heardSeconds <= spokenSeconds && heardSeconds >= spokenSeconds - 0.25,
             qPrintable(QStringLiteral("%1 s heard of %2 s").arg(heardSeconds).arg(spokenSeconds)));
    const double match = similarity(centred(speech), centred(heard), 200);
    qInfo() << "similarity" << match;
    QVERIFY2(match > 0.75, qPrintable(QString::number(match)));
}

// Encoding and decoding with the same code could hide an error made in both. Here a separate
// program decodes our bytes, and its samples must nearly match ours.
void TestVoice::independentDecoderAcceptsStream()
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        QSKIP("ffmpeg is not installed (it is the independent GSM decoder this test compares with)");

    const WaveFormat pcm8{1, 1, 8000, 8000, 1, 8, {}};
    const WaveFormat pcm16{1, 1, 8000, 16000, 2, 16, {}};
    WaveFormat gsm;
    WaveStream::BuildWaveFormat(gsm, 49);
    const std::vector<uint8_t> speech = speech8();
    std::vector<uint8_t> encoded, ours;
    CodecStream(pcm8, gsm).convert(speech.data(), speech.size(), encoded);
    CodecStream(gsm, pcm16).convert(encoded.data(), encoded.size(), ours);

    // A WAV file with format tag 49, as other programs store this codec.
    auto le16 = [](QByteArray& b, uint16_t v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
    auto le32 = [&](QByteArray& b, uint32_t v) {
        le16(b, uint16_t(v & 0xffff));
        le16(b, uint16_t(v >> 16));
    };
    QByteArray fmt;
    le16(fmt, gsm.FormatTag);
    le16(fmt, gsm.Channels);
    le32(fmt, gsm.SamplesPerSec);
    le32(fmt, gsm.AvgBytesPerSec);
    le16(fmt, gsm.BlockAlign);
    le16(fmt, gsm.BitsPerSample);
    le16(fmt, uint16_t(gsm.Extra.size()));
    fmt += gsm.Extra;
    // Fixes the format header byte for byte. Read with the low byte first, it holds 49, 1 channel,
    // 8000 samples per second, 1625 bytes per second, blocks of 65, 0 bits and 2 extra bytes,
    // which follow.
    QCOMPARE(fmt.toHex(' '), QByteArray("31 00 01 00 40 1f 00 00 59 06 00 00 41 00 00 00 02 00 40 01"));
    QByteArray body = "WAVE";
    body += "fmt ";
    le32(body, uint32_t(fmt.size()));
    body += fmt;
    body += "fact";
    le32(body, 4);
    // A compressed file needs its length in samples as well, since the byte count does not give
    // it: 325 bytes stand for 5 * 320 = 1600 samples.
    le32(body, uint32_t(encoded.size() / 65 * 320));
    body += "data";
    le32(body, uint32_t(encoded.size()));
    body.append(reinterpret_cast<const char*>(encoded.data()), qsizetype(encoded.size()));
    // The outer header comes last because it holds the size of everything after it, from "WAVE" to
    // the end of the data.
    QByteArray file = "RIFF";
    le32(file, uint32_t(body.size()));
    file += body;
    const QString path = m_dir.filePath(QStringLiteral("gsm.wav"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();

    QProcess p;
    // Asks for raw 16-bit samples, low byte first, mono at 8000 Hz on standard output, which is
    // the layout of our own decoding, so the two can be compared by index.
    p.start(ffmpeg, {"-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar", "8000", "-"});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QByteArray theirs = p.readAllStandardOutput();
    QCOMPARE(size_t(theirs.size()), ours.size());
    int maxDiff = 0;
    for (size_t i = 0; i + 1 < ours.size(); i += 2) {
        const int a = int16_t(uint16_t(ours[i]) | uint16_t(ours[i + 1]) << 8);
        // The bytes are made unsigned first. A plain char may be signed, and a low byte of 0x80
        // would then widen to 0xFF80 and spoil the high byte.
        const int b = int16_t(uint16_t(uint8_t(theirs[qsizetype(i)])) |
                              uint16_t(uint8_t(theirs[qsizetype(i + 1)])) << 8);
        maxDiff = std::max(maxDiff, std::abs(a - b));
    }
    // A difference of 8 on a 16-bit scale leaves room for rounding between two decoders but not
    // for a misread block.
    QVERIFY2(maxDiff <= 8, qPrintable(QString::number(maxDiff)));
    // And what it decodes is the speech we encoded.
    std::vector<uint8_t> theirs8(size_t(theirs.size() / 2));
    // Down to 8 bits: the shift by 8 leaves -128 to 127, and adding 128 moves that to the unsigned
    // 0 to 255 used by the fixture.
    for (size_t i = 0; i < theirs8.size(); ++i)
        theirs8[i] = uint8_t((int16_t(uint16_t(uint8_t(theirs[qsizetype(2 * i)])) |
                                      uint16_t(uint8_t(theirs[qsizetype(2 * i + 1)])) << 8) >>
                              8) +
                             128);
    QVERIFY(similarity(centred(speech), centred(theirs8), 0) > 0.75);
}

// The program's back-end waits for the first open to choose: the devices chosen in the settings
// must still reach it, however the two come in order.
void TestVoice::deferredBackendHandsOnTheDeviceChoice()
{
    class ChoiceSeen : public NullBackend {
    public:
        // Writes to a pointer of the test's through a reference, because the object itself is made
        // and owned inside the deferred back-end and the test has no access to it.
        explicit ChoiceSeen(SoundDeviceChoice*& seen) : m_seen(seen) {}
        void setDeviceChoice(SoundDeviceChoice* devices) override { m_seen = devices; }

    private:
        SoundDeviceChoice*& m_seen;
    };
    // With the choice first, the deferred back-end must remember it until the real one exists; the
    // other way round, it must pass it straight on.
    for (const bool choiceFirst : {true, false}) {
        SoundDeviceChoice* seen = nullptr;
        DeferredBackend deferred([&seen] { return std::make_unique<ChoiceSeen>(seen); });
        if (!choiceFirst)
            deferred.resolve();
        deferred.setDeviceChoice(&m_platform->audio.devices());
        // In the second order this is a repeated call, which must leave the choice already handed
        // on in place.
        deferred.resolve();
        QCOMPARE(seen, &m_platform->audio.devices());
    }
}

void TestVoice::commandLineSelectsFiles()
{
    QString error;
    // A missing input file is refused before anything is replaced, so the back-end in use before
    // the call is still there afterwards.
    QVERIFY(!ChooseAudioBackend(m_platform->audio, m_dir.filePath(QStringLiteral("missing.wav")), QString(),
                                &error));
    QVERIFY2(error.contains(QLatin1String("missing.wav")), qPrintable(error));
    QCOMPARE(m_platform->audio.backend().name(), QStringLiteral("none")); // nothing was installed

    // Both sides on files: what is captured from one is played into the other.
    const QString out = m_dir.filePath(QStringLiteral("selected.wav"));
    // Starts with a text so that the empty result below proves the call set it.
    QString missing = QStringLiteral("unset");
    QVERIFY(ChooseAudioBackend(m_platform->audio, fixture("speech.wav"), out, &error, &missing));
    QCOMPARE(m_platform->audio.backend().name(), QStringLiteral("file+file"));
    QCOMPARE(missing, QString()); // files on both sides: no device is missing
    WaveStream engine(m_platform->audio, m_platform->dialogs, m_platform->messages);
    engine.InitACMCodec(49, 0.2f);
    engine.Talking = true;
    engine.counters().TransmitGate = true;
    VoiceReceiver receiver(engine);
    // One engine is both ends here: the slice captured from the input file goes straight into its
    // own receiver, and the recording stops after it.
    engine.setVoiceChannel([&](const QByteArray& bytes, int count) {
        receiver.Receive(bytes, count);
        engine.Recording = false;
    });
    engine.Recording = true;
    QVERIFY(engine.RecordWave(nullptr, 21)); // paced in real time: one 0.2 s slice
    engine.Playing = true;
    QVERIFY(engine.PlayWave(nullptr, 21));
    m_platform->audio.choose(nullptr);
    // One 325-byte slice is 5 blocks of 320 samples, so the output file holds exactly 1600.
    QCOMPARE(readWav(out).size(), size_t(1600));
}

namespace {
// A back-end that only says what it is.
class NamedBackend : public NullBackend {
public:
    explicit NamedBackend(QString name) : m_name(std::move(name)) {}
    QString name() const override { return m_name; }

private:
    QString m_name;
};
} // namespace

// Covers the two ways to pick: without a name, the entry of highest priority that says it is
// available for the side; with a name, that entry alone.
void TestVoice::registryPicksByNameThenPriority_data()
{
    QTest::addColumn<bool>("output");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("expected"); // empty: nothing made
    QTest::newRow("highest priority that is available") << true << QString() << QString() << "high";
    // For the input side "high" declines and "lazy" is not available, which leaves the entry with
    // priority 0.
    QTest::newRow("none last when nothing else serves the side") << false << QString() << QString() << "none";
    // "lazy" reports itself unavailable on both sides, yet asking for it by name makes it: the
    // name skips the availability check as well as the priority.
    QTest::newRow("a name picks its entry whatever its priority") << true << "lazy"
                                                                  << "x.wav"
                                                                  << "lazy:x.wav";
    QTest::newRow("unknown name") << true << "missing" << QString() << QString();
}

void TestVoice::registryPicksByNameThenPriority()
{
    QFETCH(bool, output);
    QFETCH(QString, name);
    QFETCH(QString, argument);
    QFETCH(QString, expected);
    using Side = AudioBackendRegistry::Side;
    // Builds a factory for one entry. The name is captured by value because the factory outlives
    // this call, and the argument is added after a colon so that the test can see it arrive.
    const auto make = [](const QString& entry) {
        return [entry](Side, const QString& arg, QString*) -> std::unique_ptr<AudioBackend> {
            return std::make_unique<NamedBackend>(arg.isEmpty() ? entry : entry + QLatin1Char(':') + arg);
        };
    };
    // Listed out of priority order, so the order of the table decides nothing.
    AudioBackendRegistry registry;
    // Fields in order: name, priority, whether the entry is available for a side, and its factory.
    registry.add({QStringLiteral("none"), 0, [](Side) { return true; }, make(QStringLiteral("none"))});
    registry.add({QStringLiteral("high"), 100, [](Side side) { return side == Side::Output; },
                  make(QStringLiteral("high"))});
    registry.add({QStringLiteral("lazy"), 70, [](Side) { return false; }, make(QStringLiteral("lazy"))});

    QString error;
    const auto backend = registry.make(output ? Side::Output : Side::Input, name, argument, &error);
    if (expected.isEmpty()) {
        QVERIFY(!backend);
        // The message must contain the name that was asked for, so that a mistyped name can be
        // recognised.
        QVERIFY2(error.contains(name), qPrintable(error));
    } else {
        QVERIFY2(backend, qPrintable(error));
        QCOMPARE(backend->name(), expected);
    }
}

// A stereo sound at 44100 Hz as greetings and ring sounds are converted: the mean of the
// channels, then the rate, with its length and its tone kept.
void TestVoice::wholeSoundToMonoAt8k()
{
    // Half a second of sound: 22050 frames at 44100 Hz.
    constexpr int From = 44100, Frames = From / 2, Hz = 440;
    std::vector<float> stereo;
    // The tone is on the left channel only and the right one is silent, so the mean has half its
    // height: a peak of 0.5 becomes 0.25.
    for (int f = 0; f < Frames; ++f)
        stereo.insert(stereo.end(), {0.5f * float(std::sin(2 * M_PI * Hz * f / From)), 0.0f});
    std::vector<float> mono;
    appendMono(stereo.data(), Frames, 2, mono);
    QCOMPARE(mono.size(), size_t(Frames));
    // 44100 / 440 / 4 is 25 in whole numbers, close to the first peak of the tone, where the
    // sample is far from zero. In the interleaved sound the left sample of that frame is at 50.
    QCOMPARE(mono[size_t(From / Hz / 4)], stereo[size_t(From / Hz / 4) * 2] / 2);

    // Equal rates must give back the samples unchanged, without a pass through the filter.
    QCOMPARE(RateConverter::convert(mono, From, From), mono);
    const std::vector<float> at8k = RateConverter::convert(mono, From, 8000);
    QVERIFY2(std::abs(int(at8k.size()) - 4000) <= 2, qPrintable(QString::number(at8k.size())));
    int crossings = 0;
    for (size_t i = 1; i < at8k.size(); ++i)
        crossings += (at8k[i - 1] < 0) != (at8k[i] < 0);
    // 440 Hz for half a second is 220 cycles with two zero crossings each, so the count happens to
    // equal the frequency. A changed pitch would show here even if the length were right.
    QVERIFY2(std::abs(crossings - Hz) <= 3, qPrintable(QString::number(crossings)));
    const float peak = *std::max_element(at8k.begin(), at8k.end());
    QVERIFY2(std::abs(peak - 0.25f) < 0.01f, qPrintable(QString::number(peak)));
}

// The conversation's file output, 48 to 8 kHz fed in 10 ms slices: the speech band comes through
// at its level, what would fold back into it is gone, and exactly one sample out per six in.
void TestVoice::decimatorKeepsSpeechBand_data()
{
    QTest::addColumn<int>("hz");
    QTest::addColumn<double>("leastGain");
    QTest::addColumn<double>("mostGain");
    QTest::newRow("300 Hz") << 300 << 0.97 << 1.03;
    QTest::newRow("1 kHz") << 1000 << 0.97 << 1.03;
    QTest::newRow("2 kHz") << 2000 << 0.9 << 1.03;
    // At 8 kHz a 5 kHz tone would come back as 8 - 5 = 3 kHz, in the middle of speech. A gain of
    // at most 0.003 means it is at least 50 dB down.
    QTest::newRow("5 kHz, folds to 3 kHz") << 5000 << 0.0 << 0.003;
    QTest::newRow("12 kHz") << 12000 << 0.0 << 0.003;
}
void TestVoice::decimatorKeepsSpeechBand()
{
    QFETCH(int, hz);
    QFETCH(double, leastGain);
    QFETCH(double, mostGain);
    // The factor of 6 takes 48000 samples per second down to 8000.
    Decimator down(6, 3200, 48000);
    std::vector<int16_t> out, slice(480);
    for (int s = 0; s < 100; ++s) {
        // The phase counts from the start of the whole signal and not of the slice, so the tone
        // has no jumps at slice borders that would add other frequencies.
        for (int i = 0; i < 480; ++i)
            slice[size_t(i)] = int16_t(16000 * std::sin(2 * M_PI * hz * (s * 480 + i) / 48000.0));
        const size_t before = out.size();
        down.process(slice.data(), slice.size(), out);
        // 480 / 6 = 80 for each slice, the first included: the filter's delay may not show as
        // missing samples.
        QCOMPARE(out.size() - before, size_t(80));
    }
    // The level past the filter's start.
    double sum = 0;
    // The first 800 samples, 0.1 s, are skipped because the filter starts from silence and would
    // pull the average down.
    for (size_t i = 800; i < out.size(); ++i)
        sum += double(out[i]) * out[i];
    // Effective level of the output divided by that of the input; a sine of amplitude 16000 has an
    // effective level of 16000 / sqrt(2). A gain of 1 means unchanged.
    const double gain = std::sqrt(sum / double(out.size() - 800)) / (16000 / std::sqrt(2.0));
    QVERIFY2(gain >= leastGain && gain <= mostGain, qPrintable(QString::number(gain)));
}

// Checks the file after each append while the writer still has it open, so both the sizes in the
// header and the samples must reach the file each time and not first at closing.
void TestVoice::outputFileWholeAfterEveryWrite()
{
    const QString path = m_dir.filePath(QStringLiteral("growing.wav"));
    QVERIFY(!WaveFileWriter().open(m_dir.filePath(QStringLiteral("no/such/folder.wav")), 8000));
    WaveFileWriter writer;
    QVERIFY(writer.open(path, 8000));
    std::vector<int16_t> written;
    // Starts with 0, because a file with a header and no samples must already be readable, and
    // ends with one more than 4096 samples, so the append is no round size.
    for (const size_t count : {size_t(0), size_t(1), size_t(320), size_t(4097)}) {
        std::vector<int16_t> samples(count);
        // The index goes on across the appends and the step of 7919 spreads the values over the
        // 16-bit range, so a block written twice or in the wrong place does not match.
        for (size_t i = 0; i < count; ++i)
            samples[i] = int16_t((written.size() + i) * 7919 % 65536 - 32768);
        QVERIFY(writer.append(samples.data(), count));
        written.insert(written.end(), samples.begin(), samples.end());
        // A reader at this moment, as the tests that watch a copy's output: an independent
        // library takes it whole, and the samples are those written.
        SF_INFO info{};
        // The info record is zeroed because libsndfile expects the format field to be 0 when it
        // opens a file for reading.
        SNDFILE* file = Sndfile().sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
        QVERIFY(file);
        const sf_count_t frames = info.frames;
        // Closed before the checks, since a failing QCOMPARE returns from the function at once and
        // would leave the handle open.
        Sndfile().sf_close(file);
        QCOMPARE(info.samplerate, 8000);
        QCOMPARE(info.channels, 1);
        QCOMPARE(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        QCOMPARE(frames, sf_count_t(written.size()));
        QFile raw(path);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        // Two bytes per sample after the fixed header and nothing else: neither padding nor bytes
        // still waiting in a buffer.
        QCOMPARE(bytes.size(), qsizetype(WaveFileWriter::HeaderBytes + 2 * written.size()));
        const QByteArray expected(reinterpret_cast<const char*>(written.data()),
                                  qsizetype(2 * written.size()));
        QVERIFY(bytes.mid(qsizetype(WaveFileWriter::HeaderBytes)) == expected);
    }
}

// Needs no display, but it does create a core application, and the timers and waits in these tests
// depend on its event loop.
QTEST_GUILESS_MAIN(TestVoice)
#include "tst_voice.moc"
