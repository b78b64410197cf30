// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class SoundDeviceChoice;
class SoundOutput;

// The sound-file player: ring sounds (asynchronous) and a received greeting (synchronous).
// Plays any file libsndfile reads through the output the user chose, else the default. A file that is missing
// plays the program's built-in sound for the two ring defaults ("ringout.wav", "yeah.wav") and
// nothing for other names. A machine without a sound device plays nothing and shows no error.
// Only one sound plays at a time: a new one replaces the one playing.
class SoundPlayer : public QObject {
    Q_OBJECT
public:
    enum class Mode { Async, Sync };

    explicit SoundPlayer(QObject* parent = nullptr);
    ~SoundPlayer() override;

    // Relative names are taken against the working directory. Sync waits, processing events,
    // until the sound has played, been replaced or stopped. False when nothing plays.
    bool play(const QString& file, Mode mode);
    // The output the user chose (null, the default until set: the default output); it outlives
    // the player.
    void setDevices(SoundDeviceChoice* devices) { m_devices = devices; }
    void stop();
    bool isPlaying() const { return m_playing; }

    // What play would open for file: the file itself, a built-in resource, or empty.
    static QString resolve(const QString& file);
    // The last source that was asked to play (for tests and logs).
    QString lastSource() const { return m_lastSource; }
    // Why the last play played nothing, in a few words ("file not found", ...); empty after a
    // play that started.
    QString lastError() const { return m_lastError; }

signals:
    void finished();

private:
    void finish();

    SoundOutput* m_output = nullptr; // released, never deleted, here
    SoundDeviceChoice* m_devices = nullptr;
    QString m_lastSource;
    QString m_lastError;
    bool m_playing = false;
    quint64 m_generation = 0;
};
