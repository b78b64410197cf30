// SPDX-License-Identifier: GPL-3.0-or-later
// Host side of the component registry: find a control class by program identifier, load its
// library, check its entry points and interface version, and create an instance.
#pragma once

#include <wirelet/wirelet.h>

#include <QString>

namespace wirelet::host {

// The per-user component registry file ($XDG_DATA_HOME/velnaro/components.ini).
QString registryPath();

// Loads the library at path and calls its DllRegisterServer. False, with *error set, on failure.
bool registerLibrary(const QString& libraryPath, QString* error = nullptr);
bool unregisterLibrary(const QString& libraryPath, QString* error = nullptr);

// True when progId is registered and its library file exists.
bool isRegistered(const QString& progId);
// The library file registered for progId (empty when none is).
QString registeredLibrary(const QString& progId);

// Creates a control by program identifier ("WIRELET.WireletCtrl.1") through the registry,
// the library's DllGetClassObject and its factory. Returns it with one reference, or null
// with *error set. The library stays loaded for the life of the process.
Control* createControl(const QString& progId, QString* error = nullptr);

// Installs the module's message-box handler in the library registered for progId.
bool setMessageBoxHandler(const QString& progId, MessageBoxHandler* handler);

} // namespace wirelet::host
