// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A folder of one running program alone, for the files that live only during a transfer (the
// whiteboard's pictures, a greeting being received): made fresh with mode 0700 under
// $XDG_RUNTIME_DIR (else the system's temporary folder), so no other user and no other copy
// shares it, and removed with what is in it when the owner goes or calls remove(). Files in it
// are created with createFile and read with openFile, which never follow a link.
class PrivateFolder {
public:
    PrivateFolder();
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // The folder, or empty when it could not be made (then error() says why).
    const QString& path() const { return m_path; }
    const QString& error() const { return m_error; }
    // Removes the folder and its files now; later calls do nothing.
    void remove();

    // Creates name in folder for writing and returns its descriptor (-1 with *error set). The
    // folder is opened without following a link, an earlier file of that name in it is unlinked
    // (never followed or truncated: the folder is this program's own), and the new one is made
    // with O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600.
    static int createFile(const QString& folder, const QString& name, QString* error);
    // Opens name in folder for reading without following a link; -1 with *error set.
    static int openFile(const QString& folder, const QString& name, QString* error);
    // Unlinks name in folder (a link itself, never what it points to).
    static void removeFile(const QString& folder, const QString& name);

private:
    QString m_path;
    QString m_error;
};
