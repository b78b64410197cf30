// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundResources.h"

#include <QtGlobal>

// Outside any namespace, as the resource initialiser requires.
static void initResourcesOnce()
{
    Q_INIT_RESOURCE(sounds);
}

void initSoundResources()
{
    static const bool done = (initResourcesOnce(), true);
    (void)done;
}
