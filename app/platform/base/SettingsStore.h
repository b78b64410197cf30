// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "IniFile.h"

#include <QList>
#include <QPair>
#include <QString>

// The per-user settings store: string values by section and key in one INI file that a person
// can read and edit ($XDG_CONFIG_HOME/velnaro/settings.ini, or DIR/settings.ini with --profile).
// A missing value reads as the default given at each read; every value reads back exactly as it
// was written, by the program or by hand (IniFile). main makes the program's store and puts it
// in the platform context; each test fixture makes one over a file of its own.
class SettingsStore {
public:
    explicit SettingsStore(const QString& filePath);

    // $XDG_CONFIG_HOME/velnaro/settings.ini, the file of a start without --profile.
    static QString defaultPath();

    QString path() const { return m_path; }

    // A check box or option setting is on only when its value is the number 1 ("1", " 1.0 ");
    // anything else, "0", "yes" or nothing, reads as off.
    static bool isOn(const QString& value);

    QString GetSetting(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    void SaveSetting(const QString& section, const QString& key, const QString& value);
    void DeleteSetting(const QString& section, const QString& key);
    void DeleteSection(const QString& section);
    // All keys of a section; keys that end in a number ("Add3", "Msg12") come in number order.
    QList<QPair<QString, QString>> GetAllSettings(const QString& section) const;
    // Replaces the whole section with these entries, in one write.
    void SaveSection(const QString& section, const QList<QPair<QString, QString>>& entries);

private:
    IniFile read() const;
    bool write(const IniFile& ini);

    QString m_path;
};
