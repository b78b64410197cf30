// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>

class DeviceWatch;
class LogSink;
class SettingsStore;
struct QtAudioModule;

// The sound input and output the user chose, by the sound server's id (empty: the server's
// default), kept in the settings' [Devices] section, and which device to open for each now. A
// choice the server does not list (unplugged) opens the default, with one line in System
// Messages when it goes, and the chosen one again once it is back. With nothing chosen,
// PULSE_SOURCE and PULSE_SINK name the device, as for any client of the sound server. Asks the
// sound server nothing until a device is first wanted (the devices' module loads only then).
// A device that goes while nothing uses it is noticed where the sound server reports it
// (Qt 6.4 announces no change of the lists), else at the next open.
class SoundDeviceChoice {
public:
    enum class Side { Input, Output };
    static constexpr auto Section = "Devices";

    SoundDeviceChoice();
    ~SoundDeviceChoice();
    SoundDeviceChoice(const SoundDeviceChoice&) = delete;
    SoundDeviceChoice& operator=(const SoundDeviceChoice&) = delete;

    // Where the fall-back lines go (none until set).
    void setLog(LogSink* log) { m_log = log; }
    void load(const SettingsStore& store);
    void save(SettingsStore& store) const;

    QByteArray chosen(Side side) const { return m_sides[index(side)].id; }
    QString chosenName(Side side) const { return m_sides[index(side)].name; }
    void choose(Side side, const QByteArray& id, const QString& name);

    // The id to open on this side now (empty: the default device).
    QByteArray resolve(Side side, const QtAudioModule& devices);
    // A device opened through resolve went away (its device carries on on the default): says
    // so, once, when it was the chosen one.
    void deviceGone(Side side);

private:
    struct Chosen {
        QByteArray id;
        QString name;
        bool missing = false; // gone, and said so
    };
    static size_t index(Side side) { return side == Side::Input ? 0 : 1; }
    // The chosen or the environment's id when the server lists it; reports a chosen one gone.
    QByteArray check(Side side, const QtAudioModule& devices);
    void devicesChanged();

    std::array<Chosen, 2> m_sides;
    LogSink* m_log = nullptr;
    const QtAudioModule* m_devices = nullptr; // once watched
    std::unique_ptr<DeviceWatch> m_watch;
};
