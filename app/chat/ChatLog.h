// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>

// The chat history: every finished line of both sides, appended with its time and sender to a
// plain-text file per peer and day in one folder ("<peer>_<yyyy-MM-dd>.txt", UTF-8), so a
// conversation outlives the window. The peer's part of the name comes from the peer, so it is
// reduced to safe characters and can never leave the folder. A peer decides how much it sends,
// so a file takes lines only up to MaxFileBytes: the first line that would pass it is replaced
// by one note line (FullNote), and the rest of that day with that peer is not kept; what the
// file held stays as it was.
class ChatLog {
public:
    static constexpr qint64 MaxFileBytes = 4 * 1024 * 1024;
    // The text of the note line, after its time.
    static const QString& FullNote();

    explicit ChatLog(QString folder = {}) : m_folder(std::move(folder)) {}

    void setFolder(const QString& folder)
    {
        m_folder = folder;
        m_looked.clear();
        m_full.clear();
    }
    const QString& folder() const { return m_folder; }

    // Appends "hh:mm:ss sender: text"; false (and nothing written) when the file cannot be
    // opened or is full. An empty folder writes nothing.
    bool append(const QString& peer, const QString& sender, const QString& text,
                const QDateTime& when = QDateTime::currentDateTime());

    // The file a line with that peer on that day goes to.
    QString fileFor(const QString& peer, const QDate& day) const;
    // The peer's part of a file name: letters, digits, '.', '-' and '_' only, at most 64.
    static QString safeName(const QString& peer);
    // The text with every line break and control character turned into a blank.
    static QString oneLine(const QString& text);

private:
    static bool endsWithNote(const QString& fileName);

    QString m_folder;
    QSet<QString> m_looked; // files whose end was looked at for the note
    QSet<QString> m_full;   // files that hold the note
};
