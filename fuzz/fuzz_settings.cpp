// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file as a person may have edited it: whatever it holds reads the same after the
// program rewrites it, every value the program writes reads back exactly, and the address book
// kept in it stays densely numbered through deletes and adds.
#include "FuzzInput.h"

#include <AddressBook.h>
#include <IniFile.h>
#include <SettingsStore.h>

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text = fuzz::bytes(data, size);
    const IniFile read = IniFile::parse(text);
    const IniFile again = IniFile::parse(read.serialize());
    fuzz::check(again.sections() == read.sections(), "sections survive a rewrite");
    for (const QString& section : read.sections())
        fuzz::check(again.entries(section) == read.entries(section), "values survive a rewrite");

    // Values the program writes: each line of the input, as text (well-formed UTF-16).
    IniFile written;
    const QStringList values = QString::fromUtf8(text).split(QLatin1Char('\n')).mid(0, 8);
    for (int i = 0; i < values.size(); ++i)
        written.setValue(QStringLiteral("Startup"), QStringLiteral("Key%1").arg(i), values[i]);
    const IniFile back = IniFile::parse(written.serialize());
    for (int i = 0; i < values.size(); ++i)
        fuzz::check(back.value(QStringLiteral("Startup"), QStringLiteral("Key%1").arg(i)) == values[i],
                    "a written value reads back exactly");

    // The address book in a file holding the input.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(text);
    }
    SettingsStore store(path);
    QStringList entries = AddressBook::load(store).entries;
    const int k = size ? data[0] % (entries.size() + 1) : 0;
    AddressBook::remove(store, int(entries.size()), k);
    AddressBook::add(store, int(entries.size()) - 1, QStringLiteral("added.example"));
    const auto stored = store.GetAllSettings(QLatin1String(AddressBook::Section));
    for (int i = 0; i < stored.size(); ++i)
        fuzz::check(stored[i].first == QStringLiteral("Add%1").arg(i + 1), "keys are dense after a change");
    return 0;
}
