// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <memory>

namespace {
std::unique_ptr<SettingsStore>& current()
{
    static std::unique_ptr<SettingsStore> store;
    return store;
}

// "Add12" -> ("Add", 12); keys without a trailing number sort by name after numbered ones.
std::pair<QString, long long> splitKey(const QString& key)
{
    static const QRegularExpression re(QStringLiteral("^(.*?)(\\d+)$"));
    const auto m = re.match(key);
    if (!m.hasMatch())
        return {key, -1};
    return {m.captured(1), m.captured(2).toLongLong()};
}
} // namespace

SettingsStore::SettingsStore(const QString& filePath) : m_path(filePath) {}

QString SettingsStore::defaultPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/velnaro/settings.ini");
}

SettingsStore& SettingsStore::instance()
{
    if (!current())
        current() = std::make_unique<SettingsStore>(defaultPath());
    return *current();
}

void SettingsStore::useFile(const QString& filePath)
{
    current() = std::make_unique<SettingsStore>(filePath);
}

QString SettingsStore::GetSetting(const QString& section, const QString& key,
                                  const QString& defaultValue) const
{
    QSettings s(m_path, QSettings::IniFormat);
    const QVariant v = s.value(section + QLatin1Char('/') + key);
    return v.isValid() ? v.toString() : defaultValue;
}

void SettingsStore::SaveSetting(const QString& section, const QString& key, const QString& value)
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSettings s(m_path, QSettings::IniFormat);
    s.setValue(section + QLatin1Char('/') + key, value);
}

void SettingsStore::DeleteSetting(const QString& section, const QString& key)
{
    QSettings s(m_path, QSettings::IniFormat);
    s.remove(section + QLatin1Char('/') + key);
}

void SettingsStore::DeleteSection(const QString& section)
{
    QSettings s(m_path, QSettings::IniFormat);
    s.remove(section);
}

QList<QPair<QString, QString>> SettingsStore::GetAllSettings(const QString& section) const
{
    QSettings s(m_path, QSettings::IniFormat);
    s.beginGroup(section);
    QStringList keys = s.childKeys();
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        const auto ka = splitKey(a);
        const auto kb = splitKey(b);
        if ((ka.second < 0) != (kb.second < 0))
            return kb.second < 0;
        if (ka.first != kb.first)
            return ka.first < kb.first;
        return ka.second < kb.second;
    });
    QList<QPair<QString, QString>> all;
    for (const QString& k : keys)
        all.append({k, s.value(k).toString()});
    return all;
}
