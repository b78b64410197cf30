// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramCopy.h"

#include <QFile>

bool listening(int port)
{
    QFile tcp(QStringLiteral("/proc/net/tcp"));
    if (!tcp.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = QByteArray(":") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : tcp.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 3 && f[1].endsWith(local) && f[3] == "0A")
            return true;
    }
    return false;
}

ProgramCopy::ProgramCopy(const QByteArray& settings, const QStringList& arguments)
{
    QFile ini(m_home.filePath(QStringLiteral("settings.ini")));
    m_written = ini.open(QIODevice::WriteOnly) && ini.write(settings) == settings.size();
    ini.close();
    if (!m_written)
        return;
    m_process.setWorkingDirectory(m_home.path());
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(VELNARO_BIN_DIR "/velnaro"),
                    QStringList{QStringLiteral("--profile"), m_home.path()} + arguments);
}

ProgramCopy::~ProgramCopy()
{
    stop();
}

bool ProgramCopy::started()
{
    return m_written && m_process.waitForStarted();
}

bool ProgramCopy::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.terminate();
    return m_process.waitForFinished(10000);
}
