// SPDX-License-Identifier: GPL-3.0-or-later
// The module's text table, looked up by number. A number with no entry gives the empty text.
#pragma once

#include <QString>

namespace wirelet {

enum TextId : int {
    IDS_WIRELET = 1,
    IDS_WIRELET_PPG = 2,
    IDS_WIRELET_PPG_CAPTION = 100,
    IDP_SOCKETS_INIT_FAILED = 102,
};

QString LoadText(int id);

} // namespace wirelet
