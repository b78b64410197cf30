// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ServiceWindows.h"

#include <memory>

class CallCore;
class Dialogs;
class TickClock;
class DelayWindow;

// The delay side of the program: the one monitor window, opened by the main window's Delay
// button through the call logic, and the completion of each "TimeReturn". It attaches itself to
// the core's service windows for its lifetime; the core must outlive it.
class DelayService : public ServiceWindow {
public:
    DelayService(CallCore& core, Dialogs& dialogs, TickClock& clock);
    ~DelayService() override;

    void open() override;
    void close() override;
    bool isOpen() const override;
    void notify(Notice notice, const QString& argument) override;
    void callEnded() override;

    // The window, once it was first opened (else null).
    DelayWindow* window() const { return m_window.get(); }

private:
    CallCore& m_core;
    Dialogs& m_dialogs;
    TickClock& m_clock;
    std::unique_ptr<DelayWindow> m_window;
};
