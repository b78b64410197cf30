// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileWatch.h"

#include <DrivenCopy.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

// Follows one file by watching its folder, so the file need not exist yet. Events queue in the
// kernel from construction on; arm() empties that queue and waitClosed() reads it, keeping only
// events with the file's name. If the watch can't be set, the descriptor stays -1 and both return
// at once.
FileWatch::FileWatch(const QString& folder, const QString& name)
    : m_path(QDir(folder).filePath(name)), m_name(QFile::encodeName(name))
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                         IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE) < 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

FileWatch::~FileWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void FileWatch::arm()
{
    alignas(inotify_event) char buffer[4096];
    // The descriptor is non-blocking, so the read fails once the queue is empty and ends the loop.
    while (m_fd >= 0 && ::read(m_fd, buffer, sizeof buffer) > 0) {
    }
}

FileWatch::Seen FileWatch::waitClosed(int timeoutMs)
{
    Seen seen;
    QElapsedTimer limit;
    limit.start();
    alignas(inotify_event) char buffer[8192];
    while (m_fd >= 0 && limit.elapsed() < timeoutMs) {
        pollfd p{m_fd, POLLIN, 0};
        // Waiting in slices of 100 ms lets the time limit be checked even when no event comes.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        // The time of the wake-up stands for every event read with it.
        const qint64 at = steadyNs();
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        for (ssize_t i = 0; i < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + i);
            // Events vary in length with their name; stepping on before the name check keeps a
            // skipped event from being read forever.
            i += ssize_t(sizeof(inotify_event) + e->len);
            if (e->len == 0 || std::strcmp(e->name, m_name.constData()) != 0)
                continue;
            if (e->mask & IN_CREATE)
                seen.created = at;
            if ((e->mask & IN_MODIFY) && !seen.firstWrite)
                seen.firstWrite = at;
            // A close without an earlier write doesn't count, so a file left empty runs to the
            // time limit.
            if ((e->mask & IN_CLOSE_WRITE) && seen.firstWrite)
                seen.closed = at;
        }
        // A received picture is read back and removed soon after it is closed: looked at now.
        seen.size = std::max(seen.size, QFileInfo(m_path).size());
        if (seen.closed)
            return seen;
    }
    return seen;
}
