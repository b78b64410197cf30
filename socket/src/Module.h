// SPDX-License-Identifier: GPL-3.0-or-later
// Module-wide services: the count of live objects (for DllCanUnloadNow) and the replaceable
// message-box handler.
#pragma once

#include <wirelet/wirelet.h>

namespace wirelet {

void ObjectCreated();
void ObjectDestroyed();
int LiveObjects();

// Through the host's handler when one is set, else a Qt box with no owner window.
void ShowMessageBox(const QString& text, const QString& title, MessageBoxHandler::Icon icon);
void SetMessageBoxHandler(MessageBoxHandler* handler);
// True when the host replaced the default handler; dialogs of the module then go through it
// as message boxes, so nothing of ours waits on a user the host cannot script.
bool HasHostMessageBoxHandler();

} // namespace wirelet
