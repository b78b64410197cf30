// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeferredBackend.h"

#include "ConversationAudio.h"

#include "NullBackend.h"

// Forwards opens and hasConversation() to a back-end that resolve() picks on first need; name()
// and setDeviceChoice() work without forcing that pick.
QString DeferredBackend::name() const
{
    return m_chosen ? m_chosen->name() : QStringLiteral("not chosen yet");
}

int DeferredBackend::WaveInOpen(std::unique_ptr<WaveInDevice>& device, const WaveFormat& format)
{
    return resolve().WaveInOpen(device, format);
}

int DeferredBackend::WaveOutOpen(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format)
{
    return resolve().WaveOutOpen(device, format);
}

AudioBackend& DeferredBackend::resolve()
{
    if (!m_chosen) {
        m_chosen = m_choose ? m_choose() : nullptr;
        // With no chooser, or one that returns null, a NullBackend takes its place, so there is
        // always an object to return.
        if (!m_chosen)
            m_chosen = std::make_unique<NullBackend>();
        m_choose = nullptr;
        // Hands over the devices stored before the choice, null if none were set.
        m_chosen->setDeviceChoice(m_devices);
    }
    return *m_chosen;
}

std::unique_ptr<ConversationAudio> DeferredBackend::openConversation()
{
    return resolve().openConversation();
}

bool DeferredBackend::hasConversation()
{
    return resolve().hasConversation();
}

void DeferredBackend::setDeviceChoice(SoundDeviceChoice* devices)
{
    m_devices = devices;
    if (m_chosen)
        m_chosen->setDeviceChoice(devices);
}
