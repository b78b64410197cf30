// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// Where one of the program's modules may be, in the order looked at: beside the program, then
// in the installed library folder. Empty before the application object exists.
QStringList ModuleCandidates(const char* fileName);

// Loads one of the program's own modules (a shared library beside the program, or in the
// installed library folder) and calls its entry, which returns the module's table of calls; the
// first call decides, later ones give the same answer. Modules stay loaded for the life of the
// process. Null, with why in *error, when the module is missing or has no such entry.
const void* LoadModuleEntry(const char* fileName, const char* entry, QString* error = nullptr);
