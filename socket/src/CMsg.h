// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace wirelet {

// One text record of a blocking connection.
struct CMsg {
    QString m_strText;
};

} // namespace wirelet
