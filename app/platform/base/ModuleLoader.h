// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>

// Where one of the program's modules may be, in the order looked at: beside the program, then
// in the installed library folder. Before the application object exists (a fuzz target calling
// a codec), the program is found through /proc/self/exe.
QStringList ModuleCandidates(const char* fileName);

// Loads one of the program's own modules (a shared library beside the program, or in the
// installed library folder), checks that it was built for interface version `version`
// (ModuleInterface.h) and calls its entry, which returns the module's table of calls; the first
// call decides, later ones give the same answer. Modules stay loaded for the life of the
// process. Null, with why in *error, when the module is missing, has no such entry or reports
// another version (then its entry is never called). Any thread may call it (the port mapper's
// calls its router libraries from a thread of its own).
const void* LoadModuleEntry(const char* fileName, const char* entry, int32_t version,
                            QString* error = nullptr);

// A module's table (a type with a static get()), kept once found, so that the forwarding
// functions, called for every frame or record, skip LoadModuleEntry's lock and look-up. Without
// the module each call asks LoadModuleEntry again, which answers from what it found the first time.
template <class Table> const Table* LoadedModule()
{
    static std::atomic<const Table*> found{nullptr};
    const Table* table = found.load(std::memory_order_acquire);
    if (!table) {
        table = Table::get();
        found.store(table, std::memory_order_release);
    }
    return table;
}
