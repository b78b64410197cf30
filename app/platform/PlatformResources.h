// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Registers the resources this static library carries (built-in sounds, the help file). Safe to
// call any number of times; the platform code calls it before it opens one.
void initPlatformResources();
