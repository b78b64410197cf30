// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <Qt>

// The screen's mouse pointer: one program-wide pointer shape over every window of the program
// (item-help arrow, busy pointer), or the default pointer of each widget.
namespace ScreenPointer {

// True when no program-wide pointer is set.
bool isDefault();
Qt::CursorShape shape();
// Sets the program-wide pointer; Qt::ArrowCursor returns to the default pointer.
void set(Qt::CursorShape shape);
void restoreDefault();

} // namespace ScreenPointer
