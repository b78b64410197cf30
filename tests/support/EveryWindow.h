// SPDX-License-Identifier: GPL-3.0-or-later
// Every window of a program in the test process, shown as a user would open them: the main
// window, System Messages, help, chat, delay, whiteboard, directory, both answering windows, talk,
// and the dialogs (sensitivity, capture settings, About, Settings). Needs velnaro_ui.
#pragma once

#include <AboutWindow.h>
#include <CaptureSettingsDialog.h>
#include <ChatService.h>
#include <DelayService.h>
#include <Help.h>
#include <IrcDirectory.h>
#include <ProgramWindow.h>
#include <ScribbleService.h>
#include <SensitivityDialog.h>
#include <ServiceWindows.h>
#include <SettingsDialog.h>
#include <SoundPreview.h>
#include <WhiteboardWindow.h>

class SilentPreview : public SoundPreview {
public:
    QString playAndWait(const QString&) override { return {}; }
    void stop() override {}
};

struct EveryWindow {
    EveryWindow(ProgramWindow& program, TestPlatform& platform)
        : capture(open(program), platform.dialogs),
          settings(platform.settings, platform.dialogs, preview, SettingsDialog::Hooks{}, &program.form)
    {
        sensitivity.show();
        capture.show();
        about.show();
        settings.show();
    }

    // Opens the program's own windows; the whiteboard's, which the capture settings belong to.
    static WhiteboardWindow& open(ProgramWindow& program)
    {
        MainWindow& form = program.form;
        form.show();
        form.OpenSystemMessages();
        ShowHelpTopic(QStringLiteral("Chatting"));
        program.session.chat().open();
        program.session.delay().open();
        program.session.scribble().open();
        program.session.directory().open(&form);
        program.session.windows().open(ServiceWindows::Window::AnsweringMachine);
        program.session.windows().open(ServiceWindows::Window::LeaveMessage);
        program.session.windows().open(ServiceWindows::Window::Talk);
        return *program.session.scribble().window();
    }

    int16_t threshold = 6;
    SensitivityDialog sensitivity{threshold, {}};
    CaptureSettingsDialog capture;
    AboutWindow about;
    SilentPreview preview;
    SettingsDialog settings;
};
