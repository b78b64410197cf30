// SPDX-License-Identifier: GPL-3.0-or-later
// The text of the settings file: sections of key=value lines a person can read and edit. A
// value is everything after the first "=" on its line, trimmed, taken literally: commas,
// semicolons, backslashes and "#" are part of it. Only a value wrapped whole in double quotes
// is decoded (\\ \" \n \r \t \xhhhh); the writer quotes exactly the values that could not
// stand bare (surrounding spaces, control characters, a leading quote), so every value reads
// back as it was written. Lines that begin with ";" or "#" are comments.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class IniFile {
public:
    using Entries = QList<QPair<QString, QString>>;

    static IniFile parse(const QByteArray& text);
    QByteArray serialize() const;

    // Null when the key is absent (an empty value is not null).
    QString value(const QString& section, const QString& key) const;
    void setValue(const QString& section, const QString& key, const QString& value);
    void remove(const QString& section, const QString& key);
    void removeSection(const QString& section);
    // The section's entries in file order.
    Entries entries(const QString& section) const;
    QList<QString> sections() const;

    // The form a value takes after "=" (quoted only when it must be).
    static QString encodeValue(const QString& value);
    static QString decodeValue(const QString& raw);

private:
    struct Section {
        QString name;
        Entries entries;
    };
    Section* find(const QString& name);
    const Section* find(const QString& name) const;

    QList<Section> m_sections;
};
