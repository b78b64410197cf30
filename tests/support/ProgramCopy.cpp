// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramCopy.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sodium.h>

#include <algorithm>
#include <iterator>

namespace {

// Whether /proc/net/tcp or tcp6 holds an entry for localPort in the given state (0A listening,
// 01 established). Read from the kernel's table, so a test sees another process's sockets; the
// program's sockets take both families and show in tcp6, IPv4 peers as ::ffff:a.b.c.d.
bool inState(int localPort, const QByteArray& state)
{
    for (const QString& table : {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
        QFile tcp(table);
        if (!tcp.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : tcp.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            // A row's second field is the local address in hex, such as 0100007F:1770, where 1770
            // is port 6000; the fourth is the state. The heading row has "st" there, so it never
            // matches, and the blank last line has too few fields.
            if (f.size() > 3 && f[1].split(':').value(1).toInt(nullptr, 16) == localPort && f[3] == state)
                return true;
        }
    }
    return false;
}

constexpr int ServicePorts[] = {5999, 6000, 6002, 6003};

} // namespace

bool listening(int port)
{
    return inState(port, "0A");
}

bool established(int localPort)
{
    return inState(localPort, "01");
}

bool servicesListening()
{
    // Not the opposite of noServiceListening: while a copy has only some of the four ports open,
    // both return false.
    return std::all_of(std::begin(ServicePorts), std::end(ServicePorts), listening);
}

bool noServiceListening()
{
    return std::none_of(std::begin(ServicePorts), std::end(ServicePorts), listening);
}

QString programUnavailable()
{
    if (!QFile::exists(QStringLiteral(VELNARO_BIN_DIR "/velnaro")) ||
        !QFile::exists(QStringLiteral(VELNARO_BIN_DIR "/libwirelet.so")))
        return QStringLiteral("the program or its socket component is not built");
    return {};
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // A QProcess that isn't running reports pid 0, which is turned away here before any file is
    // opened.
    if (pid <= 0 || !status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void smallSanitizerQuarantine()
{
    QByteArray options = qgetenv("ASAN_OPTIONS");
    if (!options.isEmpty())
        options += ':';
    // Options are separated by colons and a later one overrides an earlier, so ours goes last.
    // Only processes started afterwards inherit it.
    qputenv("ASAN_OPTIONS", options + "quarantine_size_mb=4");
}

bool writeIdentity(const QString& folder, const QByteArray& settings)
{
    const QRegularExpressionMatch name =
        QRegularExpression(QStringLiteral("(?m)^usernm=(.*)$")).match(QString::fromUtf8(settings));
    if (!name.hasMatch() || sodium_init() < 0)
        return true; // the copy makes its own
    // The seed is a hash of the name alone, so equal names always give equal pairs. The 64 bytes
    // hold the public key in the first 32, the secret key in the rest.
    unsigned char seed[crypto_kx_SEEDBYTES], pair[64];
    const QByteArray text = "velnaro test key " + name.captured(1).toUtf8();
    crypto_generichash(seed, sizeof seed, reinterpret_cast<const unsigned char*>(text.constData()),
                       size_t(text.size()), nullptr, 0);
    crypto_kx_seed_keypair(pair, pair + 32, seed);
    QFile key(QDir(folder).filePath(QStringLiteral("identity.key")));
    // Permissions are narrowed before the write, so the secret never sits in a file that others
    // can read.
    return key.open(QIODevice::WriteOnly) && key.setPermissions(QFile::ReadOwner | QFile::WriteOwner) &&
           key.write(reinterpret_cast<const char*>(pair), 64) == 64;
}

ProgramCopy::ProgramCopy(const QByteArray& settings, const QStringList& arguments,
                         const QStringList& launcher, const QString& workingFolder)
{
    QFile ini(m_home.filePath(QStringLiteral("settings.ini")));
    m_written = ini.open(QIODevice::WriteOnly) && ini.write(settings) == settings.size();
    // Closing flushes the settings to disk before the copy starts and reads them.
    ini.close();
    if (!m_written)
        return;
    m_written = writeIdentity(m_home.path(), settings);
    m_process.setWorkingDirectory(workingFolder.isEmpty() ? m_home.path() : workingFolder);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString program = QStringLiteral(VELNARO_BIN_DIR "/velnaro");
    const QStringList programArguments = QStringList{QStringLiteral("--profile"), m_home.path()} + arguments;
    if (launcher.isEmpty())
        m_process.start(program, programArguments);
    else
        m_process.start(launcher.first(), launcher.mid(1) + QStringList{program} + programArguments);
}

ProgramCopy::~ProgramCopy()
{
    // m_process is declared after m_home and so destroyed first; the profile folder is removed
    // only after that.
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
    // False means the copy was still running after 10 seconds; it isn't killed here.
    return m_process.waitForFinished(10000);
}
