// SPDX-License-Identifier: GPL-3.0-or-later
#include "NameLookup.h"

#include <ModuleLoader.h>

const NameLookup* NameLookup::get(QString* error)
{
    struct Loaded {
        const NameLookup* module = nullptr;
        QString error;
    };
    static const Loaded loaded = [] {
        Loaded l;
        l.module = static_cast<const NameLookup*>(
            LoadModuleEntry("libvelnaro-lookup.so", "velnaro_name_lookup_module", &l.error));
        return l;
    }();
    if (!loaded.module && error)
        *error = loaded.error;
    return loaded.module;
}
