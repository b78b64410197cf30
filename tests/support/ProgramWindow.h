// SPDX-License-Identifier: GPL-3.0-or-later
// A whole program in the test process, built as main() builds it: the main window, its call
// session, and the start-up sequence. Needs velnaro_ui.
#pragma once

#include <CallSession.h>
#include <MainForm.h>
#include <WindowAccessibility.h>

#include <QAbstractButton>

struct ProgramWindow {
    ProgramWindow()
    {
        InstallWindowAccessibility();
        form.start(session);
    }

    MainForm form;
    CallSession session{form};
};

// A button of a window by its object name ("ActionButton", "Chat", ...), or null.
inline QAbstractButton* button(const QWidget& window, const char* name)
{
    return window.findChild<QAbstractButton*>(QLatin1String(name));
}
