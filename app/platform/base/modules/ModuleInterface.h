// SPDX-License-Identifier: GPL-3.0-or-later
// How the program's run-time modules (libvelnaro-qtaudio.so, libvelnaro-lookup.so) meet it.
// Each exports, with C linkage, velnaro_module_version(), the interface version it was built
// against, and one entry that returns its table of calls. The loader calls the entry only when
// the version is the one the program was built with: a table laid out otherwise would be called
// at the wrong places. A module compiles against the headers of this folder alone and links none
// of the program, so no process-wide object of the program exists twice.
#pragma once

#include <cstdint>

#define VELNARO_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

inline constexpr auto ModuleVersionSymbol = "velnaro_module_version";
using ModuleVersionFn = int32_t (*)();
using ModuleEntryFn = const void* (*)();
