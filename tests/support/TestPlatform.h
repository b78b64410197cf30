// SPDX-License-Identifier: GPL-3.0-or-later
// One test fixture's platform context, made as main makes the program's: a settings file in a
// fresh temporary folder, scripted dialogs that record every box, a System Messages log, the
// audio back-end choice (none until the test chooses one) and a clock. Two of them in one
// process share nothing. Needs velnaro_testplatform.
#pragma once

#include <AudioBackendChoice.h>
#include <Dialogs.h>
#include <PlatformContext.h>
#include <SettingsStore.h>
#include <SystemMessages.h>
#include <TickCount.h>

#include <QString>
#include <QTemporaryDir>
#include <QTest>

// Why a call test cannot run here, or empty: the socket component built beside the tests must
// register, and with needsProgram the program binary must be built too.
QString callTestUnavailable(bool needsProgram = false);

// The start of a call test's initTestCase: skips the whole test where calls cannot be made.
#define VELNARO_SKIP_UNLESS_CALLS_POSSIBLE(needsProgram)                                                     \
    do {                                                                                                     \
        const QString whyNot = callTestUnavailable(needsProgram);                                            \
        if (!whyNot.isEmpty())                                                                               \
            QSKIP(qPrintable(whyNot));                                                                       \
    } while (false)

class TestPlatform {
public:
    TestPlatform();
    TestPlatform(const TestPlatform&) = delete;
    TestPlatform& operator=(const TestPlatform&) = delete;

    // The folder that holds the settings file (removed with the fixture).
    QString folder() const { return m_home.path(); }
    // Writes one value of the [Startup] section.
    void setStartup(const QString& key, const QString& value);
    // Whether a line of this context's System Messages starts with prefix.
    bool logged(const QString& prefix) const;

private:
    QTemporaryDir m_home; // before the store, which keeps its file in it

public:
    SettingsStore settings;
    ScriptedDialogs dialogs;
    SystemMessages messages;
    AudioBackendChoice audio;
    TickClock clock;
    PlatformContext context{settings, dialogs, messages, audio, clock};
};
