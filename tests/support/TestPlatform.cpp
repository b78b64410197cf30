// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestPlatform.h"

#include <wirelet/host.h>

#include <QFile>

// Gives tests a reason to skip when the program binary is missing or the socket library will not
// register, and lets a fixture write startup settings and search its message log.
QString callTestUnavailable(bool needsProgram)
{
    if (needsProgram && !QFile::exists(QStringLiteral(VELNARO_BIN_DIR "/velnaro")))
        return QStringLiteral("the program is not built");
    QString error;
    if (!wirelet::host::registerLibrary(QStringLiteral(VELNARO_BIN_DIR "/libwirelet.so"), &error))
        return QStringLiteral("socket component not available: ") + error;
    return {};
}

TestPlatform::TestPlatform() : settings(m_home.filePath(QStringLiteral("settings.ini"))) {}

void TestPlatform::setStartup(const QString& key, const QString& value)
{
    settings.SaveSetting(QStringLiteral("Startup"), key, value);
}

bool TestPlatform::logged(const QString& prefix) const
{
    // An empty prefix matches the first line, so it asks only whether anything was logged.
    for (const QString& line : messages.lines()) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}
