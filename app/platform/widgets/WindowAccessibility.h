// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Makes every top-level window that is a plain widget (not a main window or dialog) known to
// screen readers as a window rather than as a pane. Call once, after the application object.
void InstallWindowAccessibility();
