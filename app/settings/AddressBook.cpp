// SPDX-License-Identifier: GPL-3.0-or-later
#include "AddressBook.h"

#include "SettingsStore.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

namespace AddressBook {
namespace {
QString key(int n)
{
    return QStringLiteral("Add%1").arg(n);
}
} // namespace

Loaded load(SettingsStore& store)
{
    Loaded result;
    const QString section = QLatin1String(Section);
    for (const auto& [k, value] : store.GetAllSettings(section))
        result.entries.append(value);
    if (result.entries.isEmpty()) {
        store.SaveSetting(section, key(1), QLatin1String(BuiltInEntry));
        result.entries.append(QLatin1String(BuiltInEntry));
        result.builtIn = true;
    }
    return result;
}

bool add(SettingsStore& store, int itemCount, const QString& v)
{
    if (v.isEmpty() || itemCount < 0)
        return false;
    store.SaveSetting(QLatin1String(Section), key(itemCount + 1), v);
    return true;
}

void remove(SettingsStore& store, int itemCount, int k)
{
    if (k < 0 || k >= itemCount)
        return;
    const QString section = QLatin1String(Section);
    store.DeleteSetting(section, key(k + 1));
    for (int j = k + 2; j <= itemCount; ++j) {
        const QString value = store.GetSetting(section, key(j));
        store.DeleteSetting(section, key(j));
        store.SaveSetting(section, key(j - 1), value);
    }
}

} // namespace AddressBook

void LoadAddressBook(QComboBox& list, SettingsStore& store)
{
    const AddressBook::Loaded book = AddressBook::load(store);
    list.addItems(book.entries);
    if (book.builtIn) {
        // An editable combo box selects its first item by itself; undo that.
        list.setCurrentIndex(-1);
        if (list.lineEdit())
            list.lineEdit()->clear();
    } else {
        list.setCurrentIndex(0);
    }
}

void LoadAddressBook(QListWidget& list, SettingsStore& store)
{
    const AddressBook::Loaded book = AddressBook::load(store);
    list.addItems(book.entries);
    list.setCurrentRow(book.builtIn ? -1 : 0);
}

void AddAddressBookEntry(QListWidget& list, SettingsStore& store, const QString& v)
{
    if (AddressBook::add(store, list.count(), v))
        list.addItem(v);
}

void DeleteAddressBookEntry(QListWidget& list, SettingsStore& store, int k)
{
    const int m = list.count();
    if (k < 0 || k >= m)
        return;
    delete list.takeItem(k);
    AddressBook::remove(store, m, k);
}
