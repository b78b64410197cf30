// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Registers the built-in sounds this static library carries. Safe to call any number of times;
// the player calls it before it opens one.
void initSoundResources();
