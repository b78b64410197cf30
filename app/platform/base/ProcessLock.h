// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <utility>

// An exclusive lock on a file, held while this object lives. The kernel lets go of it when the
// process ends however it ends, so a copy that died leaves no lock behind to be judged stale,
// and taking one writes nothing and waits for no disk. Two locks on one file conflict within
// one process too.
class ProcessLock {
public:
    explicit ProcessLock(QString path) : m_path(std::move(path)) {}
    ~ProcessLock() { unlock(); }
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    // Takes the lock without waiting (creating the file when missing); false when another
    // holds it or the file cannot be opened.
    bool tryLock();
    void unlock();
    bool isLocked() const { return m_fd >= 0; }
    const QString& path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
};
