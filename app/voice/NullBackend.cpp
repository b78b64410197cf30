// SPDX-License-Identifier: GPL-3.0-or-later
#include "NullBackend.h"

// Refuses to open either direction, emptying the caller's pointer first so that no earlier device
// outlives a NoDriver result.
int NullBackend::WaveInOpen(std::unique_ptr<WaveInDevice>& device, const WaveFormat&)
{
    device.reset();
    return AudioError::NoDriver;
}

int NullBackend::WaveOutOpen(std::unique_ptr<WaveOutDevice>& device, const WaveFormat&)
{
    device.reset();
    return AudioError::NoDriver;
}
