// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace {
// "Add12" -> ("Add", 12); keys without a trailing number sort by name after numbered ones.
std::pair<QString, long long> splitKey(const QString& key)
{
    // The first group is lazy, so the second gets the whole run of trailing digits: "Msg12" splits
    // into "Msg" and 12, not "Msg1" and 2.
    static const QRegularExpression re(QStringLiteral("^(.*?)(\\d+)$"));
    const auto m = re.match(key);
    if (!m.hasMatch())
        return {key, -1};
    // toLongLong gives 0 for a number too large for it, so such a key sorts as number 0.
    return {m.captured(1), m.captured(2).toLongLong()};
}
} // namespace

// Opens nothing yet: the file is read at each call, and no copy of it is kept here.
SettingsStore::SettingsStore(const QString& filePath) : m_path(filePath) {}

QString SettingsStore::defaultPath()
{
    // Set but empty counts as unset.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/velnaro/settings.ini");
}

// Reading afresh each time lets an edit made by hand show at the next call. A file that cannot be
// opened reads as an empty store, so each setting gets its default.
IniFile SettingsStore::read() const
{
    QFile f(m_path);
    return f.open(QIODevice::ReadOnly) ? IniFile::parse(f.readAll()) : IniFile();
}

bool SettingsStore::write(const IniFile& ini)
{
    // QSaveFile does not create folders, so a first start needs this before the open.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // Written whole to a new file that replaces the old one, so a failed write loses nothing.
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(ini.serialize());
    // commit also returns false when an earlier write failed, which is why the result of write is
    // not looked at above.
    return f.commit();
}

QString SettingsStore::GetSetting(const QString& section, const QString& key,
                                  const QString& defaultValue) const
{
    const QString v = read().value(section, key);
    // Tests for null, not for empty: a value stored as empty text comes back empty and does not
    // turn into the default.
    return v.isNull() ? defaultValue : v;
}

void SettingsStore::SaveSetting(const QString& section, const QString& key, const QString& value)
{
    // The whole file is read, changed and written back, so the other sections and keys survive the
    // write.
    IniFile ini = read();
    ini.setValue(section, key, value);
    write(ini);
}

void SettingsStore::DeleteSetting(const QString& section, const QString& key)
{
    IniFile ini = read();
    ini.remove(section, key);
    write(ini);
}

void SettingsStore::DeleteSection(const QString& section)
{
    IniFile ini = read();
    ini.removeSection(section);
    write(ini);
}

void SettingsStore::SaveSection(const QString& section, const QList<QPair<QString, QString>>& entries)
{
    IniFile ini = read();
    // Clearing first drops old keys that the new entries lack; setting values alone would leave
    // them behind.
    ini.removeSection(section);
    for (const auto& [k, v] : entries)
        ini.setValue(section, k, v);
    write(ini);
}

QList<QPair<QString, QString>> SettingsStore::GetAllSettings(const QString& section) const
{
    QList<QPair<QString, QString>> all = read().entries(section);
    // Orders Add2, Add10, Msg1, Name, where plain text order would put Add10 before Add2. Keys
    // that compare equal, such as Add7 and Add07, keep their file order.
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        const auto ka = splitKey(a.first);
        const auto kb = splitKey(b.first);
        // True when exactly one key has a number; -1 marks the key without one, and the numbered
        // key goes first.
        if ((ka.second < 0) != (kb.second < 0))
            return kb.second < 0;
        if (ka.first != kb.first)
            return ka.first < kb.first;
        return ka.second < kb.second;
    });
    return all;
}

bool SettingsStore::isOn(const QString& value)
{
    bool ok = false;
    const double v = value.trimmed().toDouble(&ok);
    // Compared as a number, so "1", "1.0" and "1e0" are on, while "2" and "1,0" are off.
    return ok && v == 1.0;
}
