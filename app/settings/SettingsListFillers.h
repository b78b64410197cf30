// SPDX-License-Identifier: GPL-3.0-or-later
// The widgets side of the address book and the IRC server list: filling the boxes and lists that
// show them, beside the plain models in AddressBook.h and IrcServerList.h.
#pragma once

class QComboBox;
class QListWidget;
class QString;
class QTreeWidget;
class SettingsStore;

// Appends every entry to list and selects the first. The built-in entry is appended but left
// unselected, so an editable combo box keeps an empty text.
void LoadAddressBook(QComboBox& list, SettingsStore& store);
void LoadAddressBook(QListWidget& list, SettingsStore& store);

// The settings dialog's Add and Delete: change the store at once, and the list to match.
void AddAddressBookEntry(QListWidget& list, SettingsStore& store, const QString& v);
void DeleteAddressBookEntry(QListWidget& list, SettingsStore& store, int k);

// Fills the directory window's server box with hostEntries() and selects the first.
void LoadIrcServers(QComboBox& host, SettingsStore& store);
// Fills the settings dialog's report list: one row per server, the host as its text and the port
// as its first sub-item.
void LoadIrcServers(QTreeWidget& list, SettingsStore& store);
