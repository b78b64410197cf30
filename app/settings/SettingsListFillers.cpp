// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsListFillers.h"

#include "AddressBook.h"
#include "IrcServerList.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>

// Fills the widgets that show the address book and the IRC servers, and carries the settings
// dialog's edits back to the store. Loading appends to what a widget already holds, so a second
// load would double the rows. Adding and deleting treat the list's rows as the book's entries, in
// the same order, so the list must be filled from the book first.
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
    // takeItem() hands the row to the caller, hence the delete; m still holds the count from
    // before it.
    delete list.takeItem(k);
    AddressBook::remove(store, m, k);
}

void LoadIrcServers(QComboBox& host, SettingsStore& store)
{
    host.addItems(IrcServerList(store).hostEntries());
    host.setCurrentIndex(host.count() > 0 ? 0 : -1);
}

void LoadIrcServers(QTreeWidget& list, SettingsStore& store)
{
    for (const IrcServerEntry& s : IrcServerList(store).load())
        list.addTopLevelItem(new QTreeWidgetItem(QStringList{s.host, s.port}));
}
