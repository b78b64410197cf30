// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountIdentity.h"

#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

// Builds the user's name and login@host from the system's password entry, with fallbacks so that
// neither is left empty.
QString AccountIdentity::nameFrom(const QString& gecos, const QString& login)
{
    // Trimming makes a field like " ,Room 1" count as empty, so the login is used.
    const QString full = gecos.section(QLatin1Char(','), 0, 0).trimmed();
    return full.isEmpty() ? login : full;
}

AccountIdentity AccountIdentity::ofThisAccount()
{
    QString login, gecos;
    // The entry is in static storage that later lookups may overwrite, so its strings are copied
    // at once.
    if (const passwd* pw = getpwuid(getuid())) {
        login = QString::fromLocal8Bit(pw->pw_name);
        if (pw->pw_gecos)
            gecos = QString::fromLocal8Bit(pw->pw_gecos);
    }
    // Reached when the user id has no password entry.
    if (login.isEmpty())
        login = qEnvironmentVariable("USER");
    if (login.isEmpty())
        login = QStringLiteral("user");
    QString host = QSysInfo::machineHostName();
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    return {nameFrom(gecos, login), login + QLatin1Char('@') + host};
}
