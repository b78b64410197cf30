// SPDX-License-Identifier: GPL-3.0-or-later
#include "StartupSettings.h"

#include "AccountIdentity.h"
#include "SettingsStore.h"

#include <CallSecurity.h>
#include <IncomingCallGate.h>

#include <algorithm>
#include <string_view>

// Reads and writes the program's start-up options as text in one section of the settings store.
// load() builds a struct key by key with a fallback for each, and save() writes the nine pairs
// from keyValues() and then the three later options. takeAccountIdentity() fills in the user's
// name and e-mail when no name is stored yet. The assertion compares the texts, so the build fails
// if the key saved here and the one CallSecurity names drift apart.
static_assert(std::string_view(StartupSettings::EncryptedOnlyKey) == CallSecurity::RefuseSetting);

namespace {

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

StartupSettings StartupSettings::load(const SettingsStore& store)
{
    const QString section = QLatin1String(Section);
    // A default-built instance supplies the fallbacks, so those defaults stand only in the header.
    const StartupSettings d;
    auto text = [&](const char* key, const QString& fallback) {
        return store.GetSetting(section, QLatin1String(key), fallback);
    };
    // The fallback is turned into text first, so a stored value and a default pass through the
    // same isOn() test.
    auto option = [&](const char* key, bool fallback) {
        return SettingsStore::isOn(text(key, flag(fallback)));
    };
    StartupSettings s;
    s.message = text("Message", d.message);
    s.ringout = text("Ringout", d.ringout);
    s.ringDisconnect = text("RingDisconnect", d.ringDisconnect);
    s.usernm = text("usernm", d.usernm);
    s.email = text("email", d.email);
    s.srvMode = option("SRVMode", d.srvMode);
    s.sndMode = option("SNDMode", d.sndMode);
    s.msgWindow = option("MSGWindow", d.msgWindow);
    s.qSound = option("QSound", false) ? 1 : 0;
    s.acceptFrom = int(IncomingCallGate::policyFrom(text(IncomingCallGate::SettingKey, QString())));
    s.encryptedOnly = option(EncryptedOnlyKey, d.encryptedOnly);
    s.portMapping = option(PortMappingKey, d.portMapping);
    return s;
}

// Whatever qSound holds other than 1 is written as 0, so 2 becomes "0".
QList<QPair<QString, QString>> StartupSettings::keyValues() const
{
    return {
        {QStringLiteral("Message"), message},
        {QStringLiteral("Ringout"), ringout},
        {QStringLiteral("RingDisconnect"), ringDisconnect},
        {QStringLiteral("usernm"), usernm},
        {QStringLiteral("email"), email},
        {QStringLiteral("SRVMode"), flag(srvMode)},
        {QStringLiteral("SNDMode"), flag(sndMode)},
        {QStringLiteral("MSGWindow"), flag(msgWindow)},
        {QStringLiteral("QSound"), QString::number(qSound == 1 ? 1 : 0)},
    };
}

void StartupSettings::save(SettingsStore& store) const
{
    const QString section = QLatin1String(Section);
    for (const auto& [key, value] : keyValues())
        store.SaveSetting(section, key, value);
    // Brings a number outside the three policies into range before the cast: 7 becomes 2 and -1
    // becomes 0.
    const auto policy = IncomingCallGate::Policy(std::clamp(acceptFrom, 0, 2));
    store.SaveSetting(section, QLatin1String(IncomingCallGate::SettingKey),
                      IncomingCallGate::settingOf(policy));
    store.SaveSetting(section, QLatin1String(EncryptedOnlyKey), flag(encryptedOnly));
    store.SaveSetting(section, QLatin1String(PortMappingKey), flag(portMapping));
}

void StartupSettings::takeAccountIdentity(SettingsStore& store, const AccountIdentity& account)
{
    const QString section = QLatin1String(Section);
    // save() writes this key too, so the account can only be taken over before the first save.
    if (!store.GetSetting(section, QStringLiteral("usernm")).isNull())
        return; // set before, by this or by the user (even to an empty name)
    store.SaveSetting(section, QStringLiteral("usernm"), account.name);
    if (store.GetSetting(section, QStringLiteral("email")).isNull())
        store.SaveSetting(section, QStringLiteral("email"), account.email);
}
