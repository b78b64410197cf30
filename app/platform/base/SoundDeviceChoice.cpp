// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundDeviceChoice.h"

#include "LogSink.h"
#include "SettingsStore.h"

#include <QtAudioModule.h>

namespace {

// Ids must match exactly, byte for byte; an empty list matches nothing.
bool listed(const QList<SoundDeviceInfo>& devices, const QByteArray& id)
{
    for (const SoundDeviceInfo& d : devices)
        if (d.id == id)
            return true;
    return false;
}

} // namespace

SoundDeviceChoice::SoundDeviceChoice() = default;

// Defined here and not in the header, which only declares DeviceWatch: unique_ptr needs the
// complete type to delete it.
SoundDeviceChoice::~SoundDeviceChoice() = default;

void SoundDeviceChoice::load(const SettingsStore& store)
{
    const QString section = QLatin1String(Section);
    for (Side side : {Side::Input, Side::Output}) {
        // Gives the keys Input and InputName, Output and OutputName; save must build the same
        // ones.
        const QString key = side == Side::Input ? QStringLiteral("Input") : QStringLiteral("Output");
        // An absent key reads as an empty id, which means the default device.
        choose(side, store.GetSetting(section, key).toUtf8(),
               store.GetSetting(section, key + QStringLiteral("Name")));
    }
}

void SoundDeviceChoice::save(SettingsStore& store) const
{
    const QString section = QLatin1String(Section);
    for (Side side : {Side::Input, Side::Output}) {
        const QString key = side == Side::Input ? QStringLiteral("Input") : QStringLiteral("Output");
        store.SaveSetting(section, key, QString::fromUtf8(chosen(side)));
        store.SaveSetting(section, key + QStringLiteral("Name"), chosenName(side));
    }
}

void SoundDeviceChoice::choose(Side side, const QByteArray& id, const QString& name)
{
    Chosen& c = m_sides[index(side)];
    // Choosing the same id again keeps the flag, so a loss already reported is not logged twice;
    // another id starts afresh.
    if (c.id != id)
        c.missing = false;
    c.id = id;
    c.name = id.isEmpty() ? QString() : name;
}

QByteArray SoundDeviceChoice::resolve(Side side, const QtAudioModule& devices)
{
    if (!m_watch) {
        // Set before the watch is made, because devicesChanged dereferences it. The callback holds
        // this, so the watch is owned here and goes with the object.
        m_devices = &devices;
        m_watch.reset(devices.watchDevices([this] { devicesChanged(); }));
    }
    return check(side, devices);
}

QByteArray SoundDeviceChoice::check(Side side, const QtAudioModule& devices)
{
    // Asked for anew at each check, since devices come and go between two opens.
    const QList<SoundDeviceInfo> list = side == Side::Input ? devices.inputs() : devices.outputs();
    Chosen& c = m_sides[index(side)];
    if (!c.id.isEmpty()) {
        if (listed(list, c.id)) {
            // Being listed again clears the flag, so the next loss is reported anew.
            c.missing = false;
            return c.id;
        }
        // Logs only on the change from present to missing: a chosen device absent for three checks
        // in a row gives one line, at the first.
        if (!c.missing && m_log) {
            const QString name = c.name.isEmpty() ? QString::fromUtf8(c.id) : c.name;
            m_log->LogMessage(
                side == Side::Input
                    ? QStringLiteral("Sound input \"%1\" is not there: using the default input").arg(name)
                    : QStringLiteral("Sound output \"%1\" is not there: using the default output").arg(name));
        }
        // Set even when there is no log, so a log given later gets no line for a loss that came
        // before it.
        c.missing = true;
        // Empty means the server's default; a missing choice does not fall through to the
        // environment's device.
        return {};
    }
    const QByteArray fromEnvironment = qgetenv(side == Side::Input ? "PULSE_SOURCE" : "PULSE_SINK");
    // An environment id the server does not list is dropped without a log line, since the user did
    // not choose it here.
    return !fromEnvironment.isEmpty() && listed(list, fromEnvironment) ? fromEnvironment : QByteArray();
}

void SoundDeviceChoice::deviceGone(Side side)
{
    // Called for the log line alone; the returned id is not needed. Before the first resolve there
    // is no module to ask, and with nothing chosen there is nothing to report. If the device is
    // still listed, check logs nothing.
    if (m_devices && !m_sides[index(side)].id.isEmpty())
        check(side, *m_devices);
}

void SoundDeviceChoice::devicesChanged()
{
    // Says at once that a chosen device went; one coming back is simply used at the next open.
    for (Side side : {Side::Input, Side::Output})
        if (!m_sides[index(side)].id.isEmpty())
            check(side, *m_devices);
}
