// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlatformResources.h"

#include <QtGlobal>

// Outside any namespace, as the resource initialiser requires.
static void initResourcesOnce()
{
    Q_INIT_RESOURCE(platform);
}

void initPlatformResources()
{
    static const bool done = (initResourcesOnce(), true);
    (void)done;
}
