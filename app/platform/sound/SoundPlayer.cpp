// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundPlayer.h"

#include "SoundFile.h"
#include "SoundResources.h"

#include <QtAudioModule.h>
#include <SoundDeviceChoice.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

// Plays one sound file at a time on an output made by the Qt audio module. A play first stops the
// current sound, then resolves the name, decodes the file and starts the output; the end of the
// sound, a stop and a replacement all pass through finish. A generation counter ties each end
// notice to the sound it came from.
SoundPlayer::SoundPlayer(QObject* parent) : QObject(parent) {}

SoundPlayer::~SoundPlayer()
{
    // Releases the output without going through finish, so no finished signal is sent from the
    // destructor.
    if (m_output)
        m_output->release();
}

QString SoundPlayer::resolve(const QString& file)
{
    if (file.isEmpty())
        return {};
    const QFileInfo info(file);
    if (info.isFile())
        return info.absoluteFilePath();
    // Only the last part of the path counts here, in any case: a missing sounds/RingOut.WAV gives
    // :/velnaro/sounds/ringout.wav.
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
    const QtAudioModule* devices = QtAudioModule::get(&m_lastError);
    if (!devices)
        return false;
    if (!devices->hasOutput()) {
        m_lastError = QStringLiteral("no sound output device");
        return false;
    }
    QString decodeError;
    const DecodedSound sound = SoundFile::decode(source, &decodeError);
    if (!sound.isValid()) {
        m_lastError = decodeError.isEmpty() ? QStringLiteral("not a sound file") : decodeError;
        return false;
    }
    const QByteArray id =
        m_devices ? m_devices->resolve(SoundDeviceChoice::Side::Output, *devices) : QByteArray();
    SoundOutput* output = devices->play(id, sound, &m_lastError);
    if (!output)
        return false;
    m_output = output;
    const quint64 generation = ++m_generation;
    // The number is captured by value, so a notice that arrives after a newer play or a stop no
    // longer matches and does nothing.
    output->finished = [this, generation] {
        if (generation == m_generation)
            finish();
    };
    m_playing = true;

    if (mode == Mode::Sync) {
        // The sink's state change ends the wait; the guard covers a device that never reports.
        bool timedOut = false;
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, this, [&timedOut] { timedOut = true; });
        // A sound of 2000 ms gets 5000 ms. The cap of one hour keeps the value within an int, and
        // the timer's event also wakes the loop below, which would otherwise sleep on.
        guard.start(int(std::min<qint64>(sound.durationMs() + 3000, 60 * 60 * 1000)));
        while (m_generation == generation && m_playing && !timedOut)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Still playing under the same generation means that the guard ran out, so the sound is
        // ended here.
        if (m_generation == generation && m_playing)
            stop();
    }
    return true;
}

void SoundPlayer::stop()
{
    if (m_output || m_playing)
        finish();
}

void SoundPlayer::finish()
{
    ++m_generation; // later notices of this output are ignored
    const bool wasPlaying = m_playing;
    m_playing = false;
    if (SoundOutput* output = std::exchange(m_output, nullptr))
        output->release();
    // Emitted last, once the state is cleared, so a slot may start another sound.
    if (wasPlaying)
        emit finished();
}
