// SPDX-License-Identifier: GPL-3.0-or-later
// A sound-device module built for another interface version than the program's, which the
// loader must refuse without calling its entry.
#include <ModuleInterface.h>
#include <QtAudioModule.h>

#include <cstdlib>

VELNARO_MODULE_EXPORT int32_t velnaro_module_version()
{
    return QtAudioModule::InterfaceVersion + 1;
}

VELNARO_MODULE_EXPORT const void* velnaro_qtaudio_module()
{
    std::abort(); // its table is laid out for another program
}
