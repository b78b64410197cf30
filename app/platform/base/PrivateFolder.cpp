// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrivateFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A parent is usable when it is a folder we may write in; $XDG_RUNTIME_DIR is the user's own.
bool usableParent(const QString& dir)
{
    if (dir.isEmpty())
        return false;
    struct stat st {};
    return ::stat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0;
}

// The folder as a descriptor, refused when its last component is a link.
int openFolder(const QString& folder, QString* error)
{
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && error)
        *error = QStringLiteral("%1: %2").arg(folder, lastError());
    return fd;
}

// Names are plain file names: a peer or a setting must not reach outside the folder.
bool plainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'/') && name != u"." && name != u"..";
}

} // namespace

PrivateFolder::PrivateFolder()
{
    QString parent = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!usableParent(parent))
        parent = QDir::tempPath();
    QByteArray pattern = QFile::encodeName(QDir(parent).filePath(QStringLiteral("velnaro-XXXXXX")));
    // mkdtemp makes a new folder with mode 0700 or fails: it never takes one that exists.
    if (::mkdtemp(pattern.data()))
        m_path = QFile::decodeName(pattern);
    else
        m_error = QStringLiteral("cannot make a private folder in %1: %2").arg(parent, lastError());
}

PrivateFolder::~PrivateFolder()
{
    remove();
}

void PrivateFolder::remove()
{
    if (m_path.isEmpty())
        return;
    // Links in it are removed as links (removeRecursively does not follow them).
    QDir(m_path).removeRecursively();
    m_path.clear();
}

namespace {

// Opens name in folder through the folder's own descriptor, never following a link; a new file
// first takes the place of whatever had that name.
int openIn(const QString& folder, const QString& name, bool create, QString* error)
{
    if (!plainName(name)) {
        if (error)
            *error = QStringLiteral("not a file name: %1").arg(name);
        return -1;
    }
    const int dir = openFolder(folder, error);
    if (dir < 0)
        return -1;
    const QByteArray file = QFile::encodeName(name);
    if (create)
        ::unlinkat(dir, file.constData(), 0);
    const int fd =
        create ? ::openat(dir, file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
               : ::openat(dir, file.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && error)
        *error = QStringLiteral("%1: %2").arg(QDir(folder).filePath(name), lastError());
    ::close(dir);
    return fd;
}

} // namespace

int PrivateFolder::createFile(const QString& folder, const QString& name, QString* error)
{
    return openIn(folder, name, true, error);
}

int PrivateFolder::openFile(const QString& folder, const QString& name, QString* error)
{
    return openIn(folder, name, false, error);
}

void PrivateFolder::removeFile(const QString& folder, const QString& name)
{
    if (!plainName(name))
        return;
    const int dir = openFolder(folder, nullptr);
    if (dir < 0)
        return;
    ::unlinkat(dir, QFile::encodeName(name).constData(), 0);
    ::close(dir);
}
