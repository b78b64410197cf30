// SPDX-License-Identifier: GPL-3.0-or-later
// A whole program in the test process, built as main() builds it on the fixture's platform
// context: the main window, its call session, and the start-up sequence. Needs velnaro_ui and
// velnaro_testplatform.
#pragma once

#include <CallSession.h>
#include <MainForm.h>
#include <TestPlatform.h>
#include <WindowAccessibility.h>

struct ProgramWindow {
    explicit ProgramWindow(TestPlatform& platform)
        : form(platform.settings, platform.dialogs, platform.messages), session(platform.context, form)
    {
        InstallWindowAccessibility();
        form.start(session);
    }

    MainForm form;
    CallSession session;
};
