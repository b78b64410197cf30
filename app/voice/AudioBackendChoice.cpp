// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioBackendChoice.h"

#include "NullBackend.h"

// Keeps a NullBackend in place whenever nothing else is chosen, so backend() can dereference its
// pointer without a null check.
AudioBackendChoice::AudioBackendChoice() : m_backend(std::make_unique<NullBackend>()) {}

AudioBackendChoice::~AudioBackendChoice() = default;

void AudioBackendChoice::choose(std::unique_ptr<AudioBackend> backend)
{
    m_backend = backend ? std::move(backend) : std::make_unique<NullBackend>();
    m_backend->setDeviceChoice(&m_devices);
}
