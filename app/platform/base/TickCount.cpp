// SPDX-License-Identifier: GPL-3.0-or-later
#include "TickCount.h"

#include <chrono>

namespace {
// Supplies a wrapping millisecond counter that can be shifted.
uint32_t tickOffset = 0;
}

uint32_t GetTickCount()
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // The cast keeps the low 32 bits, and the unsigned addition wraps the same way.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms)) + tickOffset;
}

void setTickCountOffset(uint32_t offset)
{
    tickOffset = offset;
}
