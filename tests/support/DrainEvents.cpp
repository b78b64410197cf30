// SPDX-License-Identifier: GPL-3.0-or-later
#include "DrainEvents.h"

#include <QCoreApplication>

void drainEvents()
{
    // A notice handled in one pass may arm the next one (connect finished, then ready to send).
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::processEvents();
}
