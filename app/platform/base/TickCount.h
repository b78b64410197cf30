// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Milliseconds since an arbitrary start, as a 32-bit counter that wraps after about 49.7 days.
// Differences taken in uint32_t arithmetic stay right across the wrap.
uint32_t GetTickCount();

// Tests shift the counter to just before its wrap.
void setTickCountOffset(uint32_t offset);
