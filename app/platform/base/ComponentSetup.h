// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// Finding and registering the socket component, as an installer would.
namespace ComponentSetup {

// Where the program looks for libwirelet.so: beside its executable (a build tree), then the
// install's <prefix>/<libdir>/velnaro/ relative to <prefix>/bin.
QStringList candidateLibraries();

// Registers the first candidate when the component is not registered (or its registered file
// is gone). True when the component is registered afterwards.
bool ensureRegistered(QString* error = nullptr);

// Routes the component's message boxes to Dialogs (call after ensureRegistered).
void routeMessageBoxes();

} // namespace ComponentSetup
