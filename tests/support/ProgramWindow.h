// SPDX-License-Identifier: GPL-3.0-or-later
// A whole program in the test process, built as main() builds it on the fixture's platform
// context: the main window, its call session, and the start-up sequence. Needs velnaro_ui and
// velnaro_testplatform.
#pragma once

#include <CallSession.h>
#include <MainWindow.h>
#include <TestPlatform.h>
#include <WindowAccessibility.h>

#include <QAbstractButton>

struct ProgramWindow {
    explicit ProgramWindow(TestPlatform& platform)
        : form(platform.settings, platform.dialogs, platform.messages), session(platform.context, form)
    {
        InstallWindowAccessibility();
        form.start(session);
    }

    MainWindow form;
    CallSession session;
};

// A button of a window by its object name ("ActionButton", "Chat", ...), or null.
inline QAbstractButton* button(const QWidget& window, const char* name)
{
    return window.findChild<QAbstractButton*>(QLatin1String(name));
}
