// SPDX-License-Identifier: GPL-3.0-or-later
#include "DelayService.h"

#include "CallCore.h"
#include "DelayWindow.h"
#include "Help.h"

// Connects the call core to one delay window, which the first open() creates and later ones reuse.
// Replies, the end of the call and close requests reach the window only while it is loaded. The
// object is attached to the core's service windows from constructor to destructor.
DelayService::DelayService(CallCore& core, Dialogs& dialogs, TickClock& clock)
    : m_core(core), m_dialogs(dialogs), m_clock(clock)
{
    m_core.windows().attach(ServiceWindows::Window::Delay, this);
}

DelayService::~DelayService()
{
    m_core.windows().attach(ServiceWindows::Window::Delay, nullptr);
}

void DelayService::open()
{
    if (!m_window) {
        // The send callback uses this object, which owns the window and so outlives it.
        m_window = std::make_unique<DelayWindow>(
            m_dialogs, m_clock, [this](const QString& body) { m_core.SendCommand(body, true); },
            [](const QString& topic) { ShowHelpTopic(topic); });
    }
    m_window->open();
}

void DelayService::close()
{
    if (isOpen())
        m_window->close();
}

bool DelayService::isOpen() const
{
    return m_window && m_window->isLoaded();
}

void DelayService::notify(Notice notice, const QString& argument)
{
    // A reply after the window closed is dropped: it reopens nothing.
    if (notice == Notice::TimeReturn && isOpen())
        m_window->TimeReturn(argument);
}

void DelayService::callEnded()
{
    if (isOpen())
        m_window->callEnded();
}
