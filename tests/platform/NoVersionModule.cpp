// SPDX-License-Identifier: GPL-3.0-or-later
// A module from before interface versions: an entry and nothing to say what it was built for.
#include <ModuleInterface.h>

#include <cstdlib>

VELNARO_MODULE_EXPORT const void* velnaro_qtaudio_module()
{
    std::abort(); // never called: a module that names no version is refused
}
