// SPDX-License-Identifier: GPL-3.0-or-later
#include "AddressBook.h"

#include "SettingsStore.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

namespace AddressBook {
namespace {

// Keeps the address book in one settings section and shows it in a combo box or list. Changes read
// the stored entries, edit them in memory and write the whole section back, so row k of a loaded
// list belongs to key number k + 1. Load a list before adding or deleting through it, as deletion
// goes by row.
QString key(int n)
{
    return QStringLiteral("Add%1").arg(n);
}

// Key names are ignored: Add1 and Add4 simply become entries 0 and 1.
QStringList stored(SettingsStore& store)
{
    QStringList entries;
    for (const auto& [k, value] : store.GetAllSettings(QLatin1String(Section)))
        entries.append(value);
    return entries;
}

// Writes the entries back as "Add1".."Add" n in one go, whatever keys the section held, so that
// list positions and key numbers line up again after a hand edit left gaps.
void rewrite(SettingsStore& store, const QStringList& entries)
{
    QList<QPair<QString, QString>> dense;
    for (int i = 0; i < entries.size(); ++i)
        dense.append({key(i + 1), entries[i]});
    store.SaveSection(QLatin1String(Section), dense);
}

} // namespace

// An empty section gets the built-in entry, and builtIn is set for that load only; once stored, it
// counts as an ordinary entry.
Loaded load(SettingsStore& store)
{
    Loaded result;
    result.entries = stored(store);
    if (result.entries.isEmpty()) {
        store.SaveSetting(QLatin1String(Section), key(1), QLatin1String(BuiltInEntry));
        result.entries.append(QLatin1String(BuiltInEntry));
        result.builtIn = true;
    }
    return result;
}

// Duplicates are kept, and the new entry goes last.
bool add(SettingsStore& store, int itemCount, const QString& v)
{
    if (v.isEmpty() || itemCount < 0)
        return false;
    QStringList entries = stored(store);
    entries.append(v);
    rewrite(store, entries);
    return true;
}

// itemCount is the number of rows before the removal; k must fit both it and the stored entries.
void remove(SettingsStore& store, int itemCount, int k)
{
    QStringList entries = stored(store);
    if (k < 0 || k >= itemCount || k >= entries.size())
        return;
    entries.removeAt(k);
    rewrite(store, entries);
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

// Row -1 leaves the built-in entry unselected.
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
    // Counted before the row goes: of 3 rows, deleting row 2 with a count of 2 would be refused by
    // remove().
    const int m = list.count();
    if (k < 0 || k >= m)
        return;
    // takeItem passes ownership to the caller, hence the delete.
    delete list.takeItem(k);
    AddressBook::remove(store, m, k);
}
