// SPDX-License-Identifier: GPL-3.0-or-later
#include "HelpResources.h"

#include <QtGlobal>

// Outside any namespace, as the resource initialiser requires.
static void initResourcesOnce()
{
    Q_INIT_RESOURCE(help);
}

void initHelpResources()
{
    static const bool done = (initResourcesOnce(), true);
    (void)done;
}
