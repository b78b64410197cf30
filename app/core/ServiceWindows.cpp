// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceWindows.h"

#include <LogSink.h>

// Routes calls by role to whichever window adapter is attached, through an array indexed by the
// Window value. An empty slot is a normal state: opening or closing it is logged, while notices to
// it are dropped silently. Attaching replaces the previous pointer without deleting it, and null
// detaches.
void ServiceWindows::attach(Window window, ServiceWindow* adapter)
{
    m_adapters[size_t(window)] = adapter;
}

ServiceWindow* ServiceWindows::adapter(Window window) const
{
    return m_adapters[size_t(window)];
}

void ServiceWindows::open(Window window)
{
    if (auto* w = adapter(window))
        w->open();
    else
        m_log.LogMessage(QStringLiteral("(%1 window not available: open)").arg(name(window)));
}

void ServiceWindows::close(Window window)
{
    if (auto* w = adapter(window))
        w->close();
    else
        m_log.LogMessage(QStringLiteral("(%1 window not available: close)").arg(name(window)));
}

bool ServiceWindows::isOpen(Window window) const
{
    // A role with no adapter counts as closed.
    const auto* w = adapter(window);
    return w && w->isOpen();
}

void ServiceWindows::notify(Window window, ServiceWindow::Notice notice, const QString& argument)
{
    if (auto* w = adapter(window))
        w->notify(notice, argument);
}

void ServiceWindows::callEnded()
{
    // The array never changes size, so an adapter detached by a handler during this loop is simply
    // met as null if its turn is still to come.
    for (ServiceWindow* w : m_adapters) {
        if (w)
            w->callEnded();
    }
}

QString ServiceWindows::name(Window window)
{
    switch (window) {
    case Window::Chat:
        return QStringLiteral("Chat");
    case Window::Talk:
        return QStringLiteral("Talk");
    case Window::Whiteboard:
        return QStringLiteral("Whiteboard");
    case Window::AnsweringMachine:
        return QStringLiteral("Answering Machine");
    case Window::LeaveMessage:
        return QStringLiteral("Leave Message");
    case Window::Delay:
        return QStringLiteral("Delay");
    }
    // Reached only for a value outside the enum.
    return {};
}
