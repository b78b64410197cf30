// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Watches one file of a folder through inotify and stamps, on the steady clock of DrivenCopy
// (steadyNs), when it was made, first written and closed after writing. Watched, not polled:
// a picture is made, written, closed and removed within a fraction of a millisecond.
class FileWatch {
public:
    FileWatch(const QString& folder, const QString& name);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    bool valid() const { return m_fd >= 0; }
    // Forgets what was seen so far: call before the action that makes the file.
    void arm();

    struct Seen {
        qint64 created = 0, firstWrite = 0, closed = 0; // 0: not seen
        qint64 size = 0; // the largest the file was seen, after the times were taken
    };
    // Waits until the file was closed after a write (or timeoutMs passed).
    Seen waitClosed(int timeoutMs = 20000);

private:
    int m_fd = -1;
    QString m_path;
    QByteArray m_name;
};
