// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Moves this process into a network namespace of its own with its loopback up, so a benchmark
// can bind the program's fixed ports without touching the machine's. False (and nothing
// changed) where namespaces are not allowed, as for a user who is not root.
bool enterPrivateLoopback();
