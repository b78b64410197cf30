// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtSoundOutput.h"
#include "QtAudioDevices.h"

#include <DecodedSound.h>
#include <Downmix.h>
#include <RateConverter.h>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>

namespace {

// Converts decoded samples to what format asks for: rate, channel count (each channel gets the
// same mono sample) and sample type.
QByteArray toDeviceFormat(const DecodedSound& sound, const QAudioFormat& format)
{
    const int outChannels = std::max(1, format.channelCount());
    std::vector<float> mono;
    // Resampling runs on the single mono channel, before it is copied out to the device's
    // channels, so its cost does not grow with their number.
    appendMono(sound.samples.data(), size_t(sound.frames()), sound.channels, mono);
    mono = RateConverter::convert(mono, sound.sampleRate, format.sampleRate());
    std::vector<float> mapped;
    mapped.reserve(mono.size() * size_t(outChannels));
    for (float s : mono)
        mapped.insert(mapped.end(), size_t(outChannels), s);
    QByteArray bytes;
    const int width = format.bytesPerSample();
    bytes.resize(qsizetype(mapped.size()) * width);
    char* p = bytes.data();
    for (float s : mapped) {
        // Keeps the scaled value within the sample type. For UInt8, -1, 0 and 1 become 1, 128 and
        // 255; anything beyond 1 would wrap around.
        s = std::clamp(s, -1.0f, 1.0f);
        switch (format.sampleFormat()) {
        case QAudioFormat::UInt8:
            *reinterpret_cast<quint8*>(p) = quint8(std::lround(s * 127.0f) + 128);
            break;
        case QAudioFormat::Int16:
            *reinterpret_cast<qint16*>(p) = qint16(std::lround(s * 32767.0f));
            break;
        // Scaled in double because float cannot hold 2147483647: it would round up to 2147483648
        // and overflow qint32 at full volume.
        case QAudioFormat::Int32:
            *reinterpret_cast<qint32*>(p) = qint32(std::lround(double(s) * 2147483647.0));
            break;
        case QAudioFormat::Float:
            *reinterpret_cast<float*>(p) = s;
            break;
        default:
            break;
        }
        p += width;
    }
    return bytes;
}

// One sound being played from memory. The sink pulls its bytes from m_buffer, so the buffer has to
// outlive the sink. The private destructor leaves release() as the way to end the object.
class QtSoundOutput : public SoundOutput {
public:
    QtSoundOutput(const QAudioDevice& device, const QAudioFormat& format, QByteArray samples)
    {
        m_buffer.setData(std::move(samples));
        m_buffer.open(QIODevice::ReadOnly);
        m_sink = new QAudioSink(device, format);
        // Idle means the buffer has been played out, Stopped that the sink gave up; either one
        // ends the sound.
        QObject::connect(m_sink, &QAudioSink::stateChanged, m_sink, [this](QAudio::State s) {
            if (s == QAudio::IdleState || s == QAudio::StoppedState)
                done();
        });
        m_sink->start(&m_buffer);
    }
    bool started() const
    {
        return m_sink->error() == QAudio::NoError && m_sink->state() != QAudio::StoppedState;
    }

    void release() override
    {
        // Cleared and disconnected before stop(), whose state change would otherwise report a
        // released sound as finished. The destroyed connection is made after disconnect(), which
        // would remove it too.
        finished = nullptr;
        m_sink->disconnect();
        m_sink->stop();
        // May run inside the sink's own notice: the sink, and this with it, go later.
        QObject::connect(m_sink, &QObject::destroyed, [this] { delete this; });
        m_sink->deleteLater();
    }

private:
    ~QtSoundOutput() override = default;
    // Empties finished before calling it, so Idle followed by Stopped notifies once, and the
    // callback may itself call release().
    void done()
    {
        if (auto notify = std::exchange(finished, nullptr))
            notify();
    }

    QBuffer m_buffer;
    QAudioSink* m_sink = nullptr; // deleted by release
};

} // namespace

SoundOutput* playOnOutput(const QByteArray& id, const DecodedSound& sound, QString* error)
{
    const QAudioDevice device = qtAudioOutput(id);
    if (QMediaDevices::audioOutputs().isEmpty() || device.isNull()) {
        *error = QStringLiteral("no sound output device");
        return nullptr;
    }
    QAudioFormat format;
    format.setSampleRate(sound.sampleRate);
    // Asks for two channels at most: a six-channel sound is requested as stereo, with the same
    // mono mix on both sides.
    format.setChannelCount(std::min(sound.channels, 2));
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        format = device.preferredFormat();
    auto* output = new QtSoundOutput(device, format, toDeviceFormat(sound, format));
    // No sound server: the sink stops at once with an error and announces nothing.
    if (!output->started()) {
        // Frees the sink and the object later, from the event loop.
        output->release();
        *error = QStringLiteral("the sound output did not start");
        return nullptr;
    }
    // The caller holds it from here and ends it with release(), also after the sound has finished.
    return output;
}
