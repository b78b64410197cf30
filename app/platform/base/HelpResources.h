// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Registers the help file this static library carries. Safe to call any number of times; the
// help code calls it before it opens the built-in copy.
void initHelpResources();
