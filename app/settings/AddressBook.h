// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class SettingsStore;

// The hosts the user calls: section "AddBook" of the settings store, one entry per key "Add1",
// "Add2", ... numbered contiguously in the order of adding. A list filled from it lines up with
// the keys because the store lists numbered keys in number order: item k is key "Add" + (k + 1).
namespace AddressBook {

inline constexpr auto Section = "AddBook";
inline constexpr auto BuiltInEntry = "localhost";

struct Loaded {
    QStringList entries;
    bool builtIn = false; // the section was empty and got the built-in entry just now
};

// Every stored entry in key order. An empty or missing section gets "Add1" = "localhost"
// written and reports it as built in; a section that holds anything is never topped up.
Loaded load(SettingsStore& store);

// Writes v as the entry after the stored ones (the itemCount a list holds); an empty v adds
// nothing. The keys come out numbered densely from "Add1".
bool add(SettingsStore& store, int itemCount, const QString& v);

// Deletes the entry at position k (0-based) of a list of itemCount entries and numbers the rest
// densely from "Add1", whatever keys the section held.
void remove(SettingsStore& store, int itemCount, int k);

} // namespace AddressBook
