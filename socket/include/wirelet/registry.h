// SPDX-License-Identifier: GPL-3.0-or-later
// The per-user component registry both sides read and write: an INI file holding, per class,
// `ProgID/<progid>` = `{clsid}` and `CLSID-{clsid}/Library` = the library's path, plus the
// type names, status flags and the type library's description of the two interfaces.
#pragma once

#include <QDir>
#include <QString>

namespace wirelet {

inline QString componentRegistryPath()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/velnaro/components.ini");
}

inline QString progIdKey(const QString& progId)
{
    return QStringLiteral("ProgID/") + progId;
}
inline QString classGroup(const QString& clsid)
{
    return QStringLiteral("CLSID-") + clsid;
}

} // namespace wirelet
