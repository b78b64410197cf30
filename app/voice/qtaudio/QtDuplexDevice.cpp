// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtDuplexDevice.h"
#include "QtAudioDevices.h"
#include "SampleConvert.h"

#include <RateConverter.h>

#include <QAudioDevice>
#include <QAudioSink>
#include <QAudioSource>
#include <QElapsedTimer>
#include <QIODevice>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {
// Off unless asked for (QT_LOGGING_RULES="velnaro.duplex.debug=true"): what the devices did
// about late and stalled capture, for a call that lost speech.
Q_LOGGING_CATEGORY(duplexLog, "velnaro.duplex", QtInfoMsg)

using ullong = unsigned long long;

constexpr int Rate = DuplexSink::Rate;
constexpr int Frame = DuplexSink::FrameSamples;
constexpr qint64 FrameUs = 10000;
// Qt hands capture over every 20 ms whatever the buffer; two frames of buffer keep the lumps at that.
constexpr qint64 CaptureBufferUs = 2 * FrameUs;
// The output holds about three frames: a lump of captured frames refills it, one more covers a
// late event on a loaded machine. The sink starts only once its buffer is full, so the buffer is
// that much and what is written at the start fills it at once.
constexpr int TargetFrames = 3;
constexpr qint64 PlaybackBufferUs = TargetFrames * FrameUs;
// More held than this on average means the output's clock runs slower than the input's; more
// held than the most at any time (capture handed over a lump it held back, as when it begins),
// and the frame is not played.
constexpr double TooLongUs = double(TargetFrames + 2) * FrameUs;
constexpr qint64 MostUs = (TargetFrames + 2) * FrameUs;
// Capture silent for this long (not begun yet, or its device went): silent frames on the clock
// stand in for it, so the peer is still heard. A lump that is merely late does not count (the
// output, about to run dry, gets a frame more then).
constexpr qint64 StallMs = 100;
// Capture later than its usual hand-over by this much: the output, which holds only a few
// frames, is fed on the clock until it comes, so the peer's speech does not wait on our
// microphone.
constexpr qint64 LateMs = 30;
constexpr int StandInMs = 10;

QAudioFormat conversationFormat()
{
    QAudioFormat f;
    f.setSampleRate(Rate);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

QAudioFormat formatFor(const QAudioDevice& device)
{
    const QAudioFormat wanted = conversationFormat();
    return device.isFormatSupported(wanted) ? wanted : device.preferredFormat();
}

bool usableFormat(const QAudioFormat& f)
{
    return f.isValid() && f.bytesPerFrame() > 0;
}

class QtDuplex : public QObject, public DuplexDevice {
public:
    QtDuplex(DuplexSink& sink, const QAudioDevice& input, const QAudioDevice& output)
        : m_sink(sink), m_inFormat(formatFor(input)), m_outFormat(formatFor(output))
    {
        if (!usable())
            return;
        if (m_inFormat.sampleRate() != Rate)
            m_inRate = std::make_unique<RateConverter>(m_inFormat.sampleRate(), Rate);
        if (m_outFormat.sampleRate() != Rate)
            m_outRate = std::make_unique<RateConverter>(Rate, m_outFormat.sampleRate());
        m_source = std::make_unique<QAudioSource>(input, m_inFormat);
        m_source->setBufferSize(m_inFormat.bytesForDuration(CaptureBufferUs));
        m_output = std::make_unique<QAudioSink>(output, m_outFormat);
        m_output->setBufferSize(m_outFormat.bytesForDuration(PlaybackBufferUs));
        m_standIn.setInterval(StandInMs);
        m_standIn.setTimerType(Qt::PreciseTimer);
        connect(&m_standIn, &QTimer::timeout, this, &QtDuplex::standIn);
    }
    ~QtDuplex() override { stop(); }

    bool usable() const { return usableFormat(m_inFormat) && usableFormat(m_outFormat); }

    DeviceResult start() override
    {
        stop();
        m_out = m_output->start();
        if (!m_out || m_output->error() != QAudio::NoError) {
            m_output->stop();
            m_out = nullptr;
            return DeviceResult::Busy;
        }
        m_in = m_source->start();
        if (!m_in || m_source->error() != QAudio::NoError) {
            stop();
            return DeviceResult::Busy;
        }
        // Queued: a frame handed over may end the conversation, and with it these devices, which
        // must not happen inside Qt's own call.
        connect(m_in, &QIODevice::readyRead, this, &QtDuplex::readCaptured, Qt::QueuedConnection);
        m_written = 0;
        m_pending.clear();
        m_heldAverage = double(PlaybackBufferUs);
        m_clock.start();
        m_lastCapture = 0;
        m_stoodIn = 0;
        m_playedAhead = 0;
        m_counters = {};
        m_standIn.start();
        const QPointer<QtDuplex> self(this);
        for (int i = 0; i < TargetFrames && self && m_out; ++i)
            playFrame();
        return DeviceResult::Ok;
    }
    void stop() override
    {
        if (m_out)
            qCDebug(duplexLog,
                    "conversation devices: %llu frames captured, %llu played; %llu played ahead of a late "
                    "capture, %llu stood in for a stalled one, %llu captured late and left out; "
                    "%llu doubled, %llu skipped for drift, %llu skipped as too much held",
                    ullong(m_counters.captured), ullong(m_counters.played), ullong(m_counters.playedAhead),
                    ullong(m_counters.stoodIn), ullong(m_counters.leftOut), ullong(m_counters.doubled),
                    ullong(m_counters.drift), ullong(m_counters.tooMuch));
        m_standIn.stop();
        if (m_in)
            disconnect(m_in, nullptr, this, nullptr);
        if (m_source)
            m_source->stop();
        if (m_output)
            m_output->stop();
        m_in = nullptr;
        m_out = nullptr;
    }
    int latencyMs() const override
    {
        if (!m_source || !m_output)
            return 0;
        const qint64 captureUs = m_inFormat.durationForBytes(qint32(m_source->bufferSize()));
        return int((captureUs + heldUs()) / 1000);
    }

private:
    // What the output holds of what it was given: written, less what its clock says it played.
    qint64 heldUs() const
    {
        if (!m_out)
            return 0;
        const qint64 writtenUs = qint64(m_written * 1000000 / uint64_t(m_outFormat.bytesPerFrame()) /
                                        uint64_t(m_outFormat.sampleRate()));
        return std::max<qint64>(0, writtenUs - m_output->processedUSecs());
    }
    bool outputPlays() const { return m_out && m_output->state() != QAudio::StoppedState; }

    void readCaptured()
    {
        if (!m_in)
            return;
        const QByteArray data = m_in->readAll();
        if (data.isEmpty())
            return;
        const qint64 previous = m_lastCapture;
        m_lastCapture = m_clock.elapsed();
        const size_t before = m_pending.size();
        appendCaptured(data);
        // Of a stalled capture's backlog, the moments silent frames already stood for have gone
        // out: sent again they would put the stream and the canceller's reference that far out of
        // step. One hand-over's worth is new either way.
        const size_t backlog = (m_pending.size() - before) / size_t(Frame);
        const size_t leftOut = std::min(size_t(m_stoodIn), backlog > 2 ? backlog - 2 : 0);
        m_counters.leftOut += leftOut;
        if (m_stoodIn > 0)
            qCDebug(duplexLog, "capture came back after %lld ms with %zu frames; %lld stood in, %zu left out",
                    static_cast<long long>(m_lastCapture - previous), backlog,
                    static_cast<long long>(m_stoodIn), leftOut);
        m_stoodIn = 0;
        const QPointer<QtDuplex> self(this);
        size_t used = leftOut * size_t(Frame);
        while (m_in && m_pending.size() - used >= size_t(Frame)) {
            std::array<int16_t, Frame> frame{};
            std::copy_n(m_pending.begin() + qsizetype(used), Frame, frame.begin());
            used += Frame;
            if (!exchange(frame.data()) || !self)
                return;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + qsizetype(used));
    }
    void appendCaptured(const QByteArray& data)
    {
        if (m_inFormat == conversationFormat() && !m_inRate) {
            const auto* s = reinterpret_cast<const int16_t*>(data.constData());
            m_pending.insert(m_pending.end(), s, s + data.size() / 2);
            return;
        }
        toMono(m_inFormat, data.constData(), data.size(), m_mono);
        const std::vector<float>* mono = &m_mono;
        if (m_inRate) {
            m_resampled.clear();
            m_inRate->process(m_mono.data(), m_mono.size(), m_resampled);
            mono = &m_resampled;
        }
        for (float v : *mono)
            m_pending.push_back(int16_t(std::clamp(std::lround(v * 32768.0f), -32768L, 32767L)));
    }

    // One frame each way, the output's first; false once this device is gone.
    bool exchange(const int16_t* captured)
    {
        const QPointer<QtDuplex> self(this);
        int frames = 1;
        if (outputPlays()) {
            const qint64 held = heldUs();
            if (held < FrameUs / 2) {
                frames = 2; // about to run dry
                ++m_counters.doubled;
            } else if (held > MostUs) {
                frames = 0;
                ++m_counters.tooMuch;
            } else if (m_heldAverage > TooLongUs) {
                frames = 0; // it drifted long: one frame less
                m_heldAverage = double(PlaybackBufferUs);
                ++m_counters.drift;
            }
        }
        // What was played ahead while this capture was late is not played again.
        for (; frames > 0 && m_playedAhead > 0; --frames)
            --m_playedAhead;
        for (int i = 0; i < frames; ++i) {
            playFrame();
            if (!self)
                return false;
        }
        if (outputPlays())
            m_heldAverage = 0.95 * m_heldAverage + 0.05 * double(heldUs());
        ++m_counters.captured;
        m_sink.captured(captured);
        return bool(self);
    }
    void playFrame()
    {
        std::array<int16_t, Frame> frame{};
        const QPointer<QtDuplex> self(this);
        m_sink.play(frame.data());
        if (!self || !outputPlays())
            return;
        ++m_counters.played;
        if (m_outFormat == conversationFormat() && !m_outRate) {
            m_written += uint64_t(m_out->write(reinterpret_cast<const char*>(frame.data()), Frame * 2));
            return;
        }
        m_mono.resize(Frame);
        for (int i = 0; i < Frame; ++i)
            m_mono[size_t(i)] = float(frame[size_t(i)]) / 32768.0f;
        const std::vector<float>* mono = &m_mono;
        if (m_outRate) {
            m_resampled.clear();
            m_outRate->process(m_mono.data(), m_mono.size(), m_resampled);
            mono = &m_resampled;
        }
        fromMono(m_outFormat, *mono, m_bytes);
        m_written += uint64_t(m_out->write(m_bytes));
    }
    // Capture has been silent for a while: the output, long run dry, is filled again as at the
    // start, then fed on the clock with a silent capture each frame.
    void standIn()
    {
        const qint64 silent = m_clock.elapsed() - m_lastCapture;
        if (silent < StallMs) {
            // Late: keep the output from running dry until the capture comes.
            if (silent >= LateMs && outputPlays() && heldUs() < FrameUs) {
                ++m_playedAhead;
                ++m_counters.playedAhead;
                playFrame();
            }
            return;
        }
        // Stalled: what was played ahead is the stand-in's now, and the output is kept by it.
        m_playedAhead = 0;
        const std::array<int16_t, Frame> quiet{};
        const QPointer<QtDuplex> self(this);
        const qint64 due = TargetFrames + (silent - StallMs) * 1000 / FrameUs;
        for (; m_stoodIn < due && m_standIn.isActive(); ++m_stoodIn) {
            ++m_counters.stoodIn;
            if (!exchange(quiet.data()) || !self)
                return;
        }
    }

    DuplexSink& m_sink;
    QAudioFormat m_inFormat, m_outFormat;
    std::unique_ptr<RateConverter> m_inRate, m_outRate;
    std::unique_ptr<QAudioSource> m_source;
    std::unique_ptr<QAudioSink> m_output;
    QIODevice* m_in = nullptr;
    QIODevice* m_out = nullptr;
    uint64_t m_written = 0; // bytes given to the output
    double m_heldAverage = 0;
    std::vector<int16_t> m_pending; // captured, not yet a whole frame
    std::vector<float> m_mono, m_resampled;
    QByteArray m_bytes;
    QTimer m_standIn;
    QElapsedTimer m_clock;
    qint64 m_lastCapture = 0;
    qint64 m_stoodIn = 0;  // silent frames standing in since the last capture
    int m_playedAhead = 0; // frames played while the capture was late, not yet made up
    struct Counters {
        uint64_t captured = 0, played = 0, playedAhead = 0, stoodIn = 0, leftOut = 0, doubled = 0, drift = 0,
                 tooMuch = 0;
    } m_counters;
};
} // namespace

DeviceResult openQtDuplex(const QByteArray& inputId, const QByteArray& outputId, DuplexSink& sink,
                          DuplexDevice** device)
{
    const QAudioDevice input = qtAudioInput(inputId);
    const QAudioDevice output = qtAudioOutput(outputId);
    if (input.isNull() || output.isNull())
        return DeviceResult::NoDevice;
    auto duplex = std::make_unique<QtDuplex>(sink, input, output);
    if (!duplex->usable())
        return DeviceResult::BadFormat;
    *device = duplex.release();
    return DeviceResult::Ok;
}
