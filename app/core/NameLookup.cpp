// SPDX-License-Identifier: GPL-3.0-or-later
#include <NameLookup.h>

#include <ModuleLoader.h>

// Casts what the module's export yields to NameLookup, so both must agree on its layout.
const NameLookup* NameLookup::get(QString* error)
{
    return static_cast<const NameLookup*>(
        LoadModuleEntry("libvelnaro-lookup.so", "velnaro_name_lookup_module", InterfaceVersion, error));
}
