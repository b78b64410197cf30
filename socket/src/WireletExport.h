// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The module is built with hidden visibility; only its C entry points are exported.
#define WIRELET_EXPORT extern "C" __attribute__((visibility("default")))
