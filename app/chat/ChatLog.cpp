// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChatLog.h"

#include <QDir>
#include <QFile>

// Appends chat lines to a text file chosen by peer and day. append() gets the path from fileFor(),
// which passes the peer through safeName(), so separators never reach the path: "a/b" becomes
// "a_b", and ".." becomes "peer..".
QString ChatLog::safeName(const QString& peer)
{
    QString name;
    for (const QChar c : peer.left(64)) {
        const bool safe = (c.unicode() < 128 && c.isLetterOrNumber()) || c == u'-' || c == u'_' || c == u'.';
        name += safe ? c : QLatin1Char('_');
    }
    // Dots alone would name this folder or its parent.
    if (name.isEmpty() || name.count(QLatin1Char('.')) == name.size())
        name = QStringLiteral("peer") + name;
    return name;
}

QString ChatLog::fileFor(const QString& peer, const QDate& day) const
{
    return QDir(m_folder).filePath(safeName(peer) + QLatin1Char('_') + day.toString(Qt::ISODate) +
                                   QStringLiteral(".txt"));
}

bool ChatLog::append(const QString& peer, const QString& sender, const QString& text, const QDateTime& when)
{
    if (m_folder.isEmpty() || !QDir().mkpath(m_folder))
        return false;
    // The day comes from the line's own time, so a chat running past midnight continues in a new
    // file.
    QFile file(fileFor(peer, when.date()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    // One line per chat line: a line break typed into it must not forge another entry.
    QString flat = text;
    // Each break becomes one space, so CR LF leaves two.
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString line = when.time().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') + sender +
                         QStringLiteral(": ") + flat + QLatin1Char('\n');
    return file.write(line.toUtf8()) >= 0;
}
