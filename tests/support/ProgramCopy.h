// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// True once something listens on port (any address, either family) in this network namespace. Read from the
// kernel's table, so a test can see another process's sockets without touching them.
bool listening(int port);
// True once a connection to or from localPort is established in this namespace.
bool established(int localPort);
// Whether every service port of an answering copy listens, or none does.
bool servicesListening();
bool noServiceListening();
// Why a test that starts copies of the program cannot run here (the program or its socket
// component not built), or empty.
QString programUnavailable();
// The start of such a test's initTestCase: skips the whole test where copies cannot start.
#define VELNARO_SKIP_UNLESS_PROGRAM_BUILT()                                                                  \
    do {                                                                                                     \
        const QString whyNot = programUnavailable();                                                         \
        if (!whyNot.isEmpty())                                                                               \
            QSKIP(qPrintable(whyNot));                                                                       \
    } while (false)

// The resident memory of a process in KiB (VmRSS), -1 when it cannot be read.
qint64 residentKiB(qint64 pid);
// The address sanitizer holds freed memory back (256 MB by default) before it reuses it, which
// the resident memory of a busy copy shows as growth: copies started after this call keep a
// small quarantine, so what their memory says is what they hold.
void smallSanitizerQuarantine();

// The key pair of a profile whose settings name a user (usernm), the same for every copy of that
// name, as one person's installation keeps its key from call to call; true when there is none
// to write or it was written.
bool writeIdentity(const QString& folder, const QByteArray& settings);

// One copy of the program binary in its own profile and working folder, started with the given
// settings file and arguments (and the key pair of its user name); stopped when it goes. launcher,
// when given, runs the binary (as "ip netns exec NAME" puts it in another network namespace);
// workingFolder, when given, is the folder it starts in instead of its profile (copies that share
// a start folder).
class ProgramCopy {
public:
    ProgramCopy(const QByteArray& settings, const QStringList& arguments = {},
                const QStringList& launcher = {}, const QString& workingFolder = {});
    ~ProgramCopy();
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    // False when the profile could not be written or the binary did not start.
    bool started();
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // The copy's process id, for a test that stops and continues it (0 when not running).
    qint64 pid() const { return m_process.processId(); }
    // Asks the copy to end and waits for it; true once it has.
    bool stop();
    // The copy's profile and working folder.
    QString home() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    bool m_written = false;
};
