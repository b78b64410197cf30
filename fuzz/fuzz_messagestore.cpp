// SPDX-License-Identifier: GPL-3.0-or-later
// The answering machine's messages as a person may have edited the settings file: any value
// decodes or is refused, fields written come back exactly, and a file with gaps, odd keys and a
// stray delete note loads into rows of distinct numbers in order; a delete and a new message
// then leave every entry readable as five fields.
#include "FuzzInput.h"

#include <MessageStore.h>
#include <SettingsStore.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text = fuzz::bytes(data, size);
    const QString value = fuzz::latin1(data, size);
    if (const auto e = MessageStore::decode(value))
        fuzz::check(MessageStore::decode(MessageStore::encode(*e)) == e,
                    "a decoded entry survives a rewrite");
    // Five fields cut from the input, "$" and separators included.
    const qsizetype step = value.size() / 5 + 1;
    const MessageEntry fields{value.mid(0, step), value.mid(step, step), value.mid(2 * step, step),
                              value.mid(3 * step, step), value.mid(4 * step)};
    fuzz::check(MessageStore::decode(MessageStore::encode(fields)) == fields,
                "written fields read back exactly");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(text);
    }
    // A few message files, some where no entry is.
    for (int n : {1, 3, 4})
        QFile(dir.filePath(QStringLiteral("Msg%1.gsm").arg(n))).open(QIODevice::WriteOnly);
    SettingsStore settings(path);
    MessageStore store(settings, dir.path());
    const QList<MessageStore::Row> rows = store.LoadMessageList();
    for (int i = 1; i < rows.size(); ++i)
        fuzz::check(rows[i - 1].number < rows[i].number, "rows are in number order, one per number");

    const int highest = store.NumMessages();
    store.Delete(size ? 1 + data[0] % 4 : 1);
    const int number = store.takeNumber(fields);
    fuzz::check(number <= highest + 1 && number >= 1, "a new message takes the next number");
    bool found = false;
    for (const MessageStore::Row& row : store.LoadMessageList()) {
        if (row.number == number) {
            found = true;
            fuzz::check(row.entry == fields, "the new message reads back as its five fields");
        }
    }
    fuzz::check(found, "the new message is listed");
    for (const auto& [key, v] : settings.GetAllSettings(QLatin1String(MessageStore::Section)))
        if (key == QStringLiteral("Msg%1").arg(number))
            fuzz::check(MessageStore::decode(v).has_value(), "the stored value holds five fields");
    return 0;
}
