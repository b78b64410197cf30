// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundPlayer.h"

#include "SoundFile.h"
#include "SoundResources.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMediaDevices>
#include <QTimer>

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace {

// Converts decoded samples to what format asks for: channel count, rate and sample type.
QByteArray toDeviceFormat(const DecodedSound& sound, const QAudioFormat& format)
{
    const int outChannels = std::max(1, format.channelCount());
    const qint64 frames = sound.frames();
    std::vector<float> mapped(size_t(frames * outChannels));
    for (qint64 f = 0; f < frames; ++f) {
        const float* in = sound.samples.data() + f * sound.channels;
        float mono = 0;
        for (int c = 0; c < sound.channels; ++c)
            mono += in[c];
        mono /= float(sound.channels);
        for (int c = 0; c < outChannels; ++c)
            mapped[size_t(f * outChannels + c)] = outChannels == sound.channels ? in[c] : mono;
    }
    if (format.sampleRate() != sound.sampleRate && frames > 0) {
        const double ratio = double(format.sampleRate()) / sound.sampleRate;
        std::vector<float> out(size_t(std::ceil(frames * ratio + 16) * outChannels));
        SRC_DATA data{};
        data.data_in = mapped.data();
        data.input_frames = long(frames);
        data.data_out = out.data();
        data.output_frames = long(out.size() / size_t(outChannels));
        data.src_ratio = ratio;
        if (src_simple(&data, SRC_SINC_FASTEST, outChannels) == 0) {
            out.resize(size_t(data.output_frames_gen * outChannels));
            mapped.swap(out);
        }
    }
    QByteArray bytes;
    const int width = format.bytesPerSample();
    bytes.resize(qsizetype(mapped.size()) * width);
    char* p = bytes.data();
    for (float s : mapped) {
        s = std::clamp(s, -1.0f, 1.0f);
        switch (format.sampleFormat()) {
        case QAudioFormat::UInt8:
            *reinterpret_cast<quint8*>(p) = quint8(std::lround(s * 127.0f) + 128);
            break;
        case QAudioFormat::Int16:
            *reinterpret_cast<qint16*>(p) = qint16(std::lround(s * 32767.0f));
            break;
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

} // namespace

SoundPlayer::SoundPlayer(QObject* parent) : QObject(parent) {}

SoundPlayer& SoundPlayer::instance()
{
    static auto* player = new SoundPlayer; // lives for the whole process
    return *player;
}

QString SoundPlayer::resolve(const QString& file)
{
    if (file.isEmpty())
        return {};
    const QFileInfo info(file);
    if (info.isFile())
        return info.absoluteFilePath();
    const QString name = info.fileName().toLower();
    if (name == QLatin1String("ringout.wav") || name == QLatin1String("yeah.wav")) {
        initSoundResources();
        return QStringLiteral(":/velnaro/sounds/") + name;
    }
    return {};
}

bool SoundPlayer::play(const QString& file, Mode mode)
{
    stop();
    m_lastError.clear();
    const QString source = resolve(file);
    if (source.isEmpty()) {
        m_lastError = file.isEmpty() ? QStringLiteral("no file named") : QStringLiteral("file not found");
        return false;
    }
    m_lastSource = source;
    // No sound device: nothing plays, and nobody is told.
    if (QMediaDevices::audioOutputs().isEmpty()) {
        m_lastError = QStringLiteral("no sound output device");
        return false;
    }
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        m_lastError = QStringLiteral("no sound output device");
        return false;
    }
    QString decodeError;
    const DecodedSound sound = SoundFile::decode(source, &decodeError);
    if (!sound.isValid()) {
        m_lastError = decodeError.isEmpty() ? QStringLiteral("not a sound file") : decodeError;
        return false;
    }
    QAudioFormat format;
    format.setSampleRate(sound.sampleRate);
    format.setChannelCount(std::min(sound.channels, 2));
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        format = device.preferredFormat();

    auto* buffer = new QBuffer(this);
    buffer->setData(toDeviceFormat(sound, format));
    buffer->open(QIODevice::ReadOnly);
    auto* sink = new QAudioSink(device, format, this);
    m_buffer = buffer;
    m_sink = sink;
    const quint64 generation = ++m_generation;
    connect(sink, &QAudioSink::stateChanged, this, [this, generation](QAudio::State s) {
        if (generation == m_generation && (s == QAudio::IdleState || s == QAudio::StoppedState))
            finish();
    });
    sink->start(buffer);
    // No sound server: the sink stops at once with an error and announces nothing.
    if (sink->error() != QAudio::NoError || sink->state() == QAudio::StoppedState) {
        finish();
        m_lastError = QStringLiteral("the sound output did not start");
        return false;
    }
    m_playing = true;

    if (mode == Mode::Sync) {
        // The sink's state change ends the wait; the guard covers a device that never reports.
        bool timedOut = false;
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, this, [&timedOut] { timedOut = true; });
        guard.start(int(std::min<qint64>(sound.durationMs() + 3000, 60 * 60 * 1000)));
        while (m_generation == generation && m_playing && !timedOut)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (m_generation == generation && m_playing)
            stop();
    }
    return true;
}

void SoundPlayer::stop()
{
    if (m_sink || m_playing)
        finish();
}

void SoundPlayer::finish()
{
    ++m_generation; // later notices of this sink are ignored
    const bool wasPlaying = m_playing;
    m_playing = false;
    if (m_sink) {
        QAudioSink* sink = m_sink;
        sink->disconnect(this);
        sink->stop();
        // May run inside the sink's own notice: delete later.
        sink->deleteLater();
    }
    if (m_buffer)
        m_buffer->deleteLater();
    m_sink = nullptr;
    m_buffer = nullptr;
    if (wasPlaying)
        emit finished();
}

bool PlaySoundFile(const QString& file, bool wait)
{
    return SoundPlayer::instance().play(file, wait ? SoundPlayer::Mode::Sync : SoundPlayer::Mode::Async);
}
