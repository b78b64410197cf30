// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <wirelet/wirelet.h>

#include <QString>
#include <QStringList>

class Dialogs;

// Finding and registering the socket component, as an installer would.
namespace ComponentSetup {

// Where the program looks for libwirelet.so: beside its executable (a build tree), then the
// install's <prefix>/<libdir>/velnaro/ relative to <prefix>/bin.
QStringList candidateLibraries();

// Registers the first candidate when the component is not registered (or its registered file
// is gone). True when the component is registered afterwards.
bool ensureRegistered(QString* error = nullptr);

// Routes the component's message boxes ("Cannot Create Socket", ...) to the program's dialogs
// while it lives (make it after ensureRegistered); the component shows its own boxes again
// once it is gone.
class MessageBoxRouting : public wirelet::MessageBoxHandler {
public:
    explicit MessageBoxRouting(Dialogs& dialogs);
    virtual ~MessageBoxRouting();
    MessageBoxRouting(const MessageBoxRouting&) = delete;
    MessageBoxRouting& operator=(const MessageBoxRouting&) = delete;

    void ShowMessageBox(const QString& text, const QString& title, Icon icon) override;

private:
    Dialogs& m_dialogs;
};

} // namespace ComponentSetup
