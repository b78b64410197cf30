// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageFile.h"

QFile& messageFile()
{
    static QFile* file = new QFile; // lives for the whole process
    return *file;
}
