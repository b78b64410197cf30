// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

// The chat history: every finished line of both sides, appended with its time and sender to a
// plain-text file per peer and day in one folder ("<peer>_<yyyy-MM-dd>.txt", UTF-8), so a
// conversation outlives the window. The peer's part of the name comes from the peer, so it is
// reduced to safe characters and can never leave the folder.
class ChatLog {
public:
    explicit ChatLog(QString folder = {}) : m_folder(std::move(folder)) {}

    void setFolder(const QString& folder) { m_folder = folder; }
    const QString& folder() const { return m_folder; }

    // Appends "hh:mm:ss sender: text"; false (and nothing written) when the file cannot be
    // opened. An empty folder writes nothing.
    bool append(const QString& peer, const QString& sender, const QString& text,
                const QDateTime& when = QDateTime::currentDateTime());

    // The file a line with that peer on that day goes to.
    QString fileFor(const QString& peer, const QDate& day) const;
    // The peer's part of a file name: letters, digits, '.', '-' and '_' only, at most 64.
    static QString safeName(const QString& peer);
    // The text with every line break and control character turned into a blank.
    static QString oneLine(const QString& text);

private:
    QString m_folder;
};
