// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileBackend.h"

#include "ConversationAudio.h"
#include "Decimator.h"
#include "Downmix.h"
#include "RateConverter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <Sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {
constexpr int Rate = 8000;
constexpr int FileRate = Rate; // the output file's, also inside classes that have a Rate of their own

class FileWaveIn : public WaveInDevice {
public:
    explicit FileWaveIn(FileBackend& backend) : m_backend(backend)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &FileWaveIn::tick);
    }

protected:
    int startCapture() override
    {
        m_clock.start();
        m_startSeconds = m_backend.now();
        m_delivered = 0;
        return AudioError::NoError;
    }
    void stopCapture() override { m_timer.stop(); }
    void queued() override { schedule(); }

private:
    void schedule()
    {
        if (!running() || queuedRoom() == 0)
            return;
        if (m_backend.pacing() == FileBackend::Pacing::AsFastAsTaken) {
            if (!m_timer.isActive())
                m_timer.start(0);
            return;
        }
        // Wake when the buffer at the head would be full on a real device.
        const uint64_t dueAt = m_delivered + headRoom();
        // With 800 samples delivered and room for 400 at the head, the buffer is due at 1200
        // samples, or 150 ms; if 120 ms have passed, the timer waits 30.
        const qint64 ms = qint64(dueAt * 1000 / Rate) - m_clock.elapsed();
        m_timer.start(int(std::max<qint64>(0, ms)));
    }

    void tick()
    {
        size_t n = queuedRoom();
        if (m_backend.pacing() == FileBackend::Pacing::RealTime) {
            const uint64_t due = uint64_t(m_clock.elapsed()) * Rate / 1000;
            n = due > m_delivered ? std::min<size_t>(n, size_t(due - m_delivered)) : 0;
        }
        if (n > 0) {
            m_samples.resize(n);
            m_backend.readInput(m_samples.data(), n);
            if (m_backend.echoPath()) {
                // Paced by the clock, a sample is taken when its time comes; as fast as taken,
                // capture and playback run on their sample counts from zero.
                const bool realTime = m_backend.pacing() == FileBackend::Pacing::RealTime;
                const double at = (realTime ? m_startSeconds : 0.0) + double(m_delivered) / Rate;
                m_backend.addEcho(m_samples.data(), n, Rate, at);
            }
            deliver(m_samples.data(), n);
            m_delivered += n;
        }
        schedule();
    }

    FileBackend& m_backend;
    QTimer m_timer;
    QElapsedTimer m_clock;
    uint64_t m_delivered = 0;
    double m_startSeconds = 0;
    std::vector<uint8_t> m_samples;
};

class FileWaveOut : public WaveOutDevice {
public:
    FileWaveOut(FileBackend& backend, const WaveFormat& format) : WaveOutDevice(format), m_backend(backend)
    {
        m_clock.start();
    }

protected:
    void play(const int16_t* samples, size_t count) override
    {
        m_backend.writeOutput(samples, count);
        const uint64_t total = samplesWritten();
        if (m_backend.pacing() == FileBackend::Pacing::AsFastAsTaken) {
            if (m_backend.echoPath())
                m_backend.playedAt(samples, count, Rate, double(total - count) / Rate);
            QTimer::singleShot(0, this, [this, total] { played(total); });
            return;
        }
        // A play clock: this audio ends count samples after the previous audio ended (or now).
        const double nowMs = double(m_clock.elapsed());
        const double startMs = std::max(m_endMs, nowMs);
        if (m_backend.echoPath())
            m_backend.playedAt(samples, count, Rate, m_backend.now() + (startMs - nowMs) / 1000.0);
        m_endMs = startMs + double(count) * 1000.0 / Rate;
        const int wait = int(std::max(0.0, std::ceil(m_endMs - double(m_clock.elapsed()))));
        QTimer::singleShot(wait, Qt::PreciseTimer, this, [this, total] { played(total); });
    }
    void discard() override { m_endMs = double(m_clock.elapsed()); }

private:
    FileBackend& m_backend;
    QElapsedTimer m_clock;
    double m_endMs = 0;
};

// Both directions on one clock: frame k is captured and frame k played over the same 10 ms, two
// frames of each handed over every 20 ms (a period of two frames wakes the program half as often
// as one of a frame, and the codec's 20 ms frame is still complete at the period's end). The
// played audio goes to the 8 kHz file through a decimator made for the fixed ratio.
class FileConversation : public QObject, public ConversationAudio {
public:
    explicit FileConversation(FileBackend& backend)
        : m_backend(backend), m_down(ConversationAudio::Rate / FileRate, 3200, ConversationAudio::Rate)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &FileConversation::tick);
    }

    bool start(CaptureSink capture, PlaySource play) override
    {
        m_capture = std::move(capture);
        m_play = std::move(play);
        m_clock.start();
        m_startSeconds = m_backend.now();
        m_frames = 0;
        m_timer.start(PeriodMs);
        return true;
    }
    void stop() override { m_timer.stop(); }
    // A frame each way, as with a period of one frame: the canceller's delay when there is no
    // echo path stays what it was tuned with.
    int latencyMs() const override { return 2 * FrameSamples * 1000 / ConversationAudio::Rate; }
    // Frame k is captured while frame k plays, but handed over before it: a played frame's echo
    // comes in the capture one frame less than the echo path's delay after it was handed over.
    int echoDelayMs() const override
    {
        const int frameMs = FrameSamples * 1000 / ConversationAudio::Rate;
        return m_backend.echoPath() ? std::max(1, m_backend.echoPath()->delayMs() - frameMs) : latencyMs();
    }

private:
    static constexpr int PeriodMs = 20;

    void tick()
    {
        const uint64_t due = uint64_t(m_clock.elapsed()) * ConversationAudio::Rate / 1000 / FrameSamples;
        std::array<int16_t, FrameSamples> frame{};
        // Each call may stop the stream, or end it (and this device) in an event it waits on.
        const QPointer<FileConversation> self(this);
        // What the period played goes to the file in one write.
        m_out16.clear();
        while (m_frames < due && m_timer.isActive()) {
            const double at = m_startSeconds + double(m_frames) * FrameSamples / ConversationAudio::Rate;
            ++m_frames;
            m_backend.readInput48(frame.data(), frame.size());
            m_backend.addEcho(frame.data(), frame.size(), ConversationAudio::Rate, at);
            m_capture(frame.data());
            if (!self)
                return;
            if (!m_timer.isActive())
                break;
            m_play(frame.data());
            if (!self)
                return;
            m_backend.playedAt(frame.data(), frame.size(), ConversationAudio::Rate, at);
            m_down.process(frame.data(), frame.size(), m_out16);
        }
        if (!m_out16.empty())
            m_backend.writeOutput(m_out16.data(), m_out16.size());
    }

    FileBackend& m_backend;
    Decimator m_down;
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_startSeconds = 0;
    uint64_t m_frames = 0;
    CaptureSink m_capture;
    PlaySource m_play;
    std::vector<int16_t> m_out16;
};
} // namespace

FileBackend::FileBackend(const QString& inputPath, const QString& outputPath, Pacing pacing)
    : m_inputPath(inputPath), m_outputPath(outputPath), m_pacing(pacing)
{
    m_clock.start();
}

void FileBackend::playedAt(const int16_t* samples, size_t count, int rate, double startSeconds)
{
    if (m_echo)
        m_echo->played(samples, count, rate, startSeconds);
}

void FileBackend::addEcho(uint8_t* samples, size_t count, int rate, double startSeconds)
{
    if (!m_echo)
        return;
    m_echoScratch.resize(count);
    for (size_t i = 0; i < count; ++i)
        m_echoScratch[i] = (float(samples[i]) - 128.0f) / 128.0f;
    m_echo->addTo(m_echoScratch.data(), count, rate, startSeconds);
    for (size_t i = 0; i < count; ++i)
        samples[i] = uint8_t(std::clamp(std::round(m_echoScratch[i] * 128.0f) + 128.0f, 0.0f, 255.0f));
}

void FileBackend::addEcho(int16_t* samples, size_t count, int rate, double startSeconds)
{
    if (!m_echo)
        return;
    m_echoScratch.resize(count);
    for (size_t i = 0; i < count; ++i)
        m_echoScratch[i] = float(samples[i]) / 32768.0f;
    m_echo->addTo(m_echoScratch.data(), count, rate, startSeconds);
    for (size_t i = 0; i < count; ++i)
        samples[i] = int16_t(std::clamp(std::lround(m_echoScratch[i] * 32768.0f), -32768L, 32767L));
}

FileBackend::~FileBackend() = default;

namespace {
// Any sound file as mono float samples at rate; false with a message on failure.
bool readMono(const QString& path, double rate, std::vector<float>& mono, QString* error)
{
    mono.clear();
    SF_INFO info{};
    SNDFILE* file = Sndfile().sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) {
        if (error)
            *error = QStringLiteral("Cannot read sound file %1: %2")
                         .arg(path, QString::fromUtf8(Sndfile().sf_strerror(nullptr)));
        return false;
    }
    const int channels = std::max(1, info.channels);
    std::vector<float> frames(size_t(4096) * size_t(channels));
    for (;;) {
        const sf_count_t got = Sndfile().sf_readf_float(file, frames.data(), 4096);
        if (got <= 0)
            break;
        appendMono(frames.data(), size_t(got), channels, mono);
    }
    Sndfile().sf_close(file);

    if (info.samplerate > 0)
        mono = RateConverter::convert(mono, info.samplerate, rate);
    return true;
}
} // namespace

bool FileBackend::readSoundFile48(const QString& path, std::vector<int16_t>& samples, QString* error)
{
    std::vector<float> mono;
    samples.clear();
    if (!readMono(path, ConversationAudio::Rate, mono, error))
        return false;
    samples.resize(mono.size());
    for (size_t i = 0; i < mono.size(); ++i)
        samples[i] = int16_t(std::clamp(std::lround(mono[i] * 32768.0f), -32768L, 32767L));
    return true;
}

bool FileBackend::readSoundFile(const QString& path, std::vector<uint8_t>& samples, QString* error)
{
    std::vector<float> mono;
    samples.clear();
    if (!readMono(path, Rate, mono, error))
        return false;
    samples.resize(mono.size());
    for (size_t i = 0; i < mono.size(); ++i) {
        const float v = std::round(mono[i] * 128.0f) + 128.0f;
        samples[i] = uint8_t(std::clamp(v, 0.0f, 255.0f));
    }
    return true;
}

bool FileBackend::load(QString* error)
{
    // Set before reading, so WaveInOpen does not try a failed file again; calling load() directly
    // does, and also rewinds the input.
    m_loaded = true;
    m_loadFailed = false;
    m_inputPos = 0;
    if (m_inputPath.isEmpty()) {
        m_input.clear();
        return true;
    }
    m_loadFailed = !readSoundFile(m_inputPath, m_input, error);
    return !m_loadFailed;
}

void FileBackend::readInput(uint8_t* samples, size_t count)
{
    // Past the end of the file the rest is silence, so capture never runs dry: with 100 samples
    // left and 160 wanted, 100 are copied and 60 are set to 128.
    const size_t n = m_inputPos < m_input.size() ? std::min(count, m_input.size() - m_inputPos) : 0;
    if (n > 0)
        std::memcpy(samples, m_input.data() + m_inputPos, n);
    if (count > n)
        std::memset(samples + n, 128, count - n);
    m_inputPos += n;
}

bool FileBackend::openOutput()
{
    if (m_output.isOpen() || m_outputPath.isEmpty())
        return true;
    if (m_outputFailed)
        return false;
    // The header is kept right after every write, so the file is whole even if we never close.
    m_outputFailed = !m_output.open(m_outputPath, Rate);
    return !m_outputFailed;
}

void FileBackend::writeOutput(const int16_t* samples, size_t count)
{
    if (m_output.isOpen())
        m_output.append(samples, count);
    m_outputSamples += count;
}

int FileBackend::WaveInOpen(std::unique_ptr<WaveInDevice>& device, const WaveFormat& format)
{
    device.reset();
    if (!isCaptureFormat(format))
        return AudioError::BadFormat;
    if (!m_loaded)
        load();
    if (m_loadFailed)
        return AudioError::NoDriver;
    device = std::make_unique<FileWaveIn>(*this);
    return AudioError::NoError;
}

int FileBackend::WaveOutOpen(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format)
{
    device.reset();
    if (!WaveOutDevice::accepts(format))
        return AudioError::BadFormat;
    if (!openOutput())
        return AudioError::NoDriver;
    device = std::make_unique<FileWaveOut>(*this, format);
    return AudioError::NoError;
}

std::unique_ptr<ConversationAudio> FileBackend::openConversation()
{
    if (!m_input48Loaded) {
        m_input48Loaded = true;
        m_input48Pos = 0;
        if (!m_inputPath.isEmpty() && !readSoundFile48(m_inputPath, m_input48, nullptr))
            return nullptr;
    }
    if (!openOutput())
        return nullptr;
    return std::make_unique<FileConversation>(*this);
}

void FileBackend::readInput48(int16_t* samples, size_t count)
{
    const size_t n = m_input48Pos < m_input48.size() ? std::min(count, m_input48.size() - m_input48Pos) : 0;
    if (n > 0)
        std::memcpy(samples, m_input48.data() + m_input48Pos, n * sizeof(int16_t));
    if (count > n)
        std::memset(samples + n, 0, (count - n) * sizeof(int16_t));
    m_input48Pos += n;
}
