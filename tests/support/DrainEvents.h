// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs every event that is due now. Loopback delivers synchronously, so whatever the calls
// made so far will cause (a notice, its event, a posted call) has run when this returns: a test
// can then check that something did not happen without sleeping. Timers that are not due yet
// do not run; a test that means to show one does not fire checks that it is stopped.
void drainEvents();
