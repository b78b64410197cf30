// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Makes every top-level window of a class of ours built on a plain widget (not a main window or
// dialog, which say what they are) known to screen readers as a window rather than as a pane.
// Every other widget keeps the interface the toolkit gives it. Call once, after the application
// object.
void InstallWindowAccessibility();
