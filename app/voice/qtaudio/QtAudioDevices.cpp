// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtAudioDevices.h"
#include "SampleConvert.h"

#include <RateConverter.h>

#include <QAudioDevice>
#include <QAudioSink>
#include <QAudioSource>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

namespace {
constexpr int Rate = 8000;
// What the sound server may hold of a stream, as a few 20 ms periods. Left unset, it holds about
// 2 s of playback (and starts playing only once it has that much), and hands capture over in
// 200 ms lumps.
constexpr qint64 PlaybackBufferUs = 4 * 20000;
constexpr qint64 CaptureBufferUs = 2 * 20000;

QAudioFormat engineFormat(QAudioFormat::SampleFormat sampleFormat)
{
    QAudioFormat f;
    f.setSampleRate(Rate);
    f.setChannelCount(1);
    f.setSampleFormat(sampleFormat);
    return f;
}

class QtWaveIn : public QObject, public CaptureDevice {
public:
    QtWaveIn(CaptureSink& sink, const QAudioDevice& device, bool onDefault)
        : m_sink(sink), m_onDefault(onDefault), m_id(device.id())
    {
        setUp(device);
        m_checked.start();
        m_silence.setInterval(100);
        connect(&m_silence, &QTimer::timeout, this, &QtWaveIn::feedSilence);
    }
    bool usable() const { return m_format.isValid() && m_format.bytesPerFrame() > 0; }

    DeviceResult start() override
    {
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            m_source->stop();
            m_io = nullptr;
            return DeviceResult::Busy;
        }
        connect(m_io, &QIODevice::readyRead, this, &QtWaveIn::readAvailable);
        connect(m_source.get(), &QAudioSource::stateChanged, this, &QtWaveIn::stateChanged);
        return DeviceResult::Ok;
    }
    void stop() override
    {
        m_silence.stop();
        if (m_io)
            disconnect(m_io, nullptr, this, nullptr);
        disconnect(m_source.get(), nullptr, this, nullptr);
        m_source->stop();
        m_io = nullptr;
    }

private:
    void readAvailable()
    {
        if (!m_io)
            return;
        const QByteArray data = m_io->readAll();
        if (data.isEmpty())
            return;
        checkStillThere();
        if (m_direct) {
            m_sink.captured(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()));
            return;
        }
        toMono(m_format, data.constData(), data.size(), m_mono);
        const std::vector<float>* mono = &m_mono;
        if (m_resampler) {
            m_resampled.clear();
            m_resampler->process(m_mono.data(), m_mono.size(), m_resampled);
            mono = &m_resampled;
        }
        m_bytes.resize(mono->size());
        for (size_t i = 0; i < mono->size(); ++i)
            m_bytes[i] = uint8_t(std::clamp(std::lround((*mono)[i] * 128.0f) + 128, 0L, 255L));
        m_sink.captured(m_bytes.data(), m_bytes.size());
    }

    // A device that stops by itself (the sound server went away) goes on as a silent one, so
    // the engine's waits still end and the user can stop capture as usual.
    void stateChanged(QAudio::State s)
    {
        if (s != QAudio::StoppedState || m_source->error() == QAudio::NoError || m_silence.isActive())
            return;
        if (!m_onDefault) {
            // The chosen device went away: carry on on the default one, once the source that
            // reported it has returned.
            m_onDefault = true;
            QTimer::singleShot(0, this, &QtWaveIn::moveToDefault);
            return;
        }
        startSilence();
    }
    // A sound server that moves a stream off a device that went (PulseAudio and PipeWire do)
    // tells the stream nothing, and Qt 6.4 announces no change of the device list: look at the
    // list now and then while data comes, so the program can say that its choice went.
    void checkStillThere()
    {
        if (m_onDefault || m_checked.elapsed() < 1000)
            return;
        m_checked.restart();
        for (const QAudioDevice& d : QMediaDevices::audioInputs())
            if (d.id() == m_id)
                return;
        m_onDefault = true;
        m_sink.movedToDefault();
    }
    void moveToDefault()
    {
        stop();
        const QAudioDevice fallback = QMediaDevices::defaultAudioInput();
        if (!fallback.isNull()) {
            setUp(fallback);
            if (usable() && start() == DeviceResult::Ok) {
                m_sink.movedToDefault();
                return;
            }
        }
        startSilence();
    }
    void startSilence()
    {
        m_clock.start();
        m_silent = 0;
        m_silence.start();
    }
    void setUp(const QAudioDevice& device)
    {
        const QAudioFormat wanted = engineFormat(QAudioFormat::UInt8);
        m_format = device.isFormatSupported(wanted) ? wanted : device.preferredFormat();
        m_direct = m_format == wanted;
        m_resampler.reset();
        if (!m_direct && m_format.sampleRate() != Rate)
            m_resampler = std::make_unique<RateConverter>(m_format.sampleRate(), Rate);
        m_source = std::make_unique<QAudioSource>(device, m_format);
        m_source->setBufferSize(m_format.bytesForDuration(CaptureBufferUs));
    }
    void feedSilence()
    {
        const uint64_t due = uint64_t(m_clock.elapsed()) * Rate / 1000;
        if (due <= m_silent)
            return;
        std::vector<uint8_t> quiet(size_t(due - m_silent), 128);
        m_sink.captured(quiet.data(), quiet.size());
        m_silent = due;
    }

    CaptureSink& m_sink;
    bool m_onDefault;
    QByteArray m_id;
    QElapsedTimer m_checked;
    QAudioFormat m_format;
    bool m_direct = true;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice* m_io = nullptr;
    std::unique_ptr<RateConverter> m_resampler;
    std::vector<float> m_mono, m_resampled;
    std::vector<uint8_t> m_bytes;
    QTimer m_silence;
    QElapsedTimer m_clock;
    uint64_t m_silent = 0;
};

// The bytes waiting for the sink, which pulls them as it needs them.
class PullQueue : public QIODevice {
public:
    std::function<void(uint64_t pulledTotal)> onPulled;

    void append(const QByteArray& bytes)
    {
        m_chunks.push_back(bytes);
        m_available += bytes.size();
    }
    void clear()
    {
        m_chunks.clear();
        m_available = 0;
        m_offset = 0;
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_available + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        qint64 given = 0;
        while (given < maxSize && !m_chunks.empty()) {
            const QByteArray& front = m_chunks.front();
            const qint64 n = std::min(maxSize - given, qint64(front.size()) - m_offset);
            std::memcpy(data + given, front.constData() + m_offset, size_t(n));
            given += n;
            m_offset += n;
            if (m_offset == front.size()) {
                m_chunks.pop_front();
                m_offset = 0;
            }
        }
        m_available -= given;
        m_pulled += uint64_t(given);
        if (given > 0 && onPulled)
            onPulled(m_pulled);
        return given;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::deque<QByteArray> m_chunks;
    qint64 m_available = 0;
    qint64 m_offset = 0;
    uint64_t m_pulled = 0;
};

class QtWaveOut : public QObject, public PlaybackDevice {
public:
    QtWaveOut(PlaybackSink& sink, const QAudioDevice& device, bool onDefault)
        : m_heard(sink), m_onDefault(onDefault), m_id(device.id())
    {
        m_checked.start();
        const QAudioFormat wanted = engineFormat(QAudioFormat::Int16);
        m_format = device.isFormatSupported(wanted) ? wanted : device.preferredFormat();
        if (m_format.sampleRate() != Rate)
            m_resampler = std::make_unique<RateConverter>(Rate, m_format.sampleRate());
        m_sink = std::make_unique<QAudioSink>(device, m_format);
        m_sink->setBufferSize(m_format.bytesForDuration(PlaybackBufferUs));
        m_queue.onPulled = [this](uint64_t pulled) { pulledUpTo(pulled); };
        m_queue.open(QIODevice::ReadOnly);
    }

    DeviceResult open()
    {
        if (!m_format.isValid() || m_format.bytesPerFrame() <= 0)
            return DeviceResult::BadFormat;
        m_sink->start(&m_queue);
        if (m_sink->error() != QAudio::NoError) {
            m_sink->stop();
            return DeviceResult::Busy;
        }
        connect(m_sink.get(), &QAudioSink::stateChanged, this, &QtWaveOut::stateChanged);
        return DeviceResult::Ok;
    }

    void play(const int16_t* samples, size_t count, uint64_t samplesEnd) override
    {
        m_mono.resize(count);
        for (size_t i = 0; i < count; ++i)
            m_mono[i] = float(samples[i]) / 32768.0f;
        const std::vector<float>* mono = &m_mono;
        if (m_resampler) {
            m_resampled.clear();
            m_resampler->process(m_mono.data(), m_mono.size(), m_resampled);
            mono = &m_resampled;
        }
        QByteArray bytes;
        fromMono(m_format, *mono, bytes);
        m_queued += uint64_t(bytes.size());
        m_marks.push_back({m_queued, samplesEnd});
        if (m_broken) {
            // A sink that failed plays nothing: the audio is timed as if heard and dropped.
            QTimer::singleShot(int(count * 1000 / Rate), this,
                               [this, samplesEnd] { m_heard.heard(samplesEnd); });
            return;
        }
        if (bytes.isEmpty()) {
            // The resampler held this audio back: nothing new to pull, so complete it from here.
            QTimer::singleShot(0, this, [this] { pulledUpTo(m_pulled); });
            return;
        }
        m_queue.append(bytes);
    }
    void discard() override
    {
        m_queue.clear();
        m_marks.clear();
        m_discarded = true;
        m_sink->reset();
    }
    void drain() override
    {
        if (m_discarded || m_broken || m_sink->state() == QAudio::StoppedState)
            return;
        // The sink has pulled everything but still holds what it has not played. Its clock of
        // audio played tells when the last of it has been heard; poll it on a timer (an event,
        // so the wait sleeps), with a deadline in case the server's clock stalls.
        const qint64 total = m_format.durationForBytes(qint32(std::min<uint64_t>(m_queued, INT32_MAX)));
        const qint64 left = std::max<qint64>(0, total - m_sink->processedUSecs());
        QElapsedTimer waited;
        waited.start();
        const qint64 deadlineMs = left / 1000 + 500;
        QTimer poll;
        poll.start(20);
        while (m_sink->processedUSecs() < total && waited.elapsed() < deadlineMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    void close() override
    {
        disconnect(m_sink.get(), nullptr, this, nullptr);
        m_sink->stop();
    }

private:
    struct Mark {
        uint64_t bytesEnd;
        uint64_t samplesEnd;
    };
    // As for capture: the server may have moved the stream off a device that went.
    void checkStillThere()
    {
        if (m_onDefault || m_checked.elapsed() < 1000)
            return;
        m_checked.restart();
        for (const QAudioDevice& d : QMediaDevices::audioOutputs())
            if (d.id() == m_id)
                return;
        m_onDefault = true;
        QTimer::singleShot(0, this, [this] { m_heard.movedToDefault(); });
    }
    void pulledUpTo(uint64_t pulled)
    {
        checkStillThere();
        m_pulled = std::max(m_pulled, pulled);
        uint64_t samples = 0;
        bool any = false;
        while (!m_marks.empty() && m_marks.front().bytesEnd <= pulled) {
            samples = m_marks.front().samplesEnd;
            any = true;
            m_marks.pop_front();
        }
        if (any)
            m_heard.heard(samples);
    }
    void stateChanged(QAudio::State s)
    {
        if (s != QAudio::StoppedState || m_sink->error() == QAudio::NoError || m_broken)
            return;
        if (!m_onDefault) {
            // The chosen device went away: what is queued plays on the default one, once the
            // sink that reported it has returned.
            m_onDefault = true;
            QTimer::singleShot(0, this, &QtWaveOut::moveToDefault);
            return;
        }
        giveUp();
    }
    void moveToDefault()
    {
        disconnect(m_sink.get(), nullptr, this, nullptr);
        m_sink->stop();
        const QAudioDevice fallback = QMediaDevices::defaultAudioOutput();
        if (!fallback.isNull() && fallback.isFormatSupported(m_format)) {
            // What the old sink took but never played is lost; the rest plays from the queue.
            m_sink = std::make_unique<QAudioSink>(fallback, m_format);
            m_sink->setBufferSize(m_format.bytesForDuration(PlaybackBufferUs));
            if (open() == DeviceResult::Ok) {
                m_heard.movedToDefault();
                return;
            }
        }
        giveUp();
    }
    void giveUp()
    {
        m_broken = true;
        m_queue.clear();
        uint64_t last = 0;
        for (const Mark& m : m_marks)
            last = m.samplesEnd;
        m_marks.clear();
        QTimer::singleShot(0, this, [this, last] { m_heard.heard(last); });
    }

    PlaybackSink& m_heard;
    bool m_onDefault;
    QByteArray m_id;
    QElapsedTimer m_checked;
    QAudioFormat m_format;
    std::unique_ptr<QAudioSink> m_sink;
    PullQueue m_queue;
    std::unique_ptr<RateConverter> m_resampler;
    std::vector<float> m_mono, m_resampled;
    std::deque<Mark> m_marks;
    uint64_t m_queued = 0;
    uint64_t m_pulled = 0;
    bool m_discarded = false;
    bool m_broken = false;
};
} // namespace

namespace {

QList<SoundDeviceInfo> infos(const QList<QAudioDevice>& devices, const QAudioDevice& fallback)
{
    QList<SoundDeviceInfo> list;
    for (const QAudioDevice& d : devices)
        list.append({d.id(), d.description(), d.id() == fallback.id()});
    return list;
}

// The device with this id, the default for an empty one, null for an id not listed.
QAudioDevice find(const QList<QAudioDevice>& devices, const QAudioDevice& fallback, const QByteArray& id)
{
    if (id.isEmpty())
        return fallback;
    for (const QAudioDevice& d : devices)
        if (d.id() == id)
            return d;
    return {};
}

class MediaDevicesWatch : public DeviceWatch {
public:
    explicit MediaDevicesWatch(std::function<void()> changed)
    {
        QObject::connect(&m_devices, &QMediaDevices::audioInputsChanged, &m_devices, changed);
        QObject::connect(&m_devices, &QMediaDevices::audioOutputsChanged, &m_devices, changed);
    }

private:
    QMediaDevices m_devices;
};

} // namespace

bool hasQtAudioInput()
{
    return !QMediaDevices::audioInputs().isEmpty();
}

bool hasQtAudioOutput()
{
    return !QMediaDevices::audioOutputs().isEmpty();
}

QList<SoundDeviceInfo> qtAudioInputs()
{
    return infos(QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput());
}

QList<SoundDeviceInfo> qtAudioOutputs()
{
    return infos(QMediaDevices::audioOutputs(), QMediaDevices::defaultAudioOutput());
}

QAudioDevice qtAudioInput(const QByteArray& id)
{
    return find(QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput(), id);
}

QAudioDevice qtAudioOutput(const QByteArray& id)
{
    return find(QMediaDevices::audioOutputs(), QMediaDevices::defaultAudioOutput(), id);
}

DeviceResult openQtCapture(const QByteArray& id, CaptureSink& sink, CaptureDevice** device)
{
    const QAudioDevice input = qtAudioInput(id);
    if (input.isNull())
        return DeviceResult::NoDevice;
    auto in = std::make_unique<QtWaveIn>(sink, input, id.isEmpty());
    if (!in->usable())
        return DeviceResult::BadFormat;
    *device = in.release();
    return DeviceResult::Ok;
}

DeviceResult openQtPlayback(const QByteArray& id, PlaybackSink& sink, PlaybackDevice** device)
{
    const QAudioDevice output = qtAudioOutput(id);
    if (output.isNull())
        return DeviceResult::NoDevice;
    auto out = std::make_unique<QtWaveOut>(sink, output, id.isEmpty());
    const DeviceResult rc = out->open();
    if (rc != DeviceResult::Ok)
        return rc;
    *device = out.release();
    return DeviceResult::Ok;
}

DeviceWatch* watchQtAudioDevices(std::function<void()> changed)
{
    return new MediaDevicesWatch(std::move(changed));
}
