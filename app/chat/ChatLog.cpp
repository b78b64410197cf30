// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChatLog.h"

#include <QDir>
#include <QFile>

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

QString ChatLog::oneLine(const QString& text)
{
    // Any line break or control character becomes a blank, so no part of an entry can pass for
    // the start of another.
    QString flat = text;
    for (QChar& c : flat) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.unicode() == 0x85 ||
            c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return flat;
}

bool ChatLog::append(const QString& peer, const QString& sender, const QString& text, const QDateTime& when)
{
    if (m_folder.isEmpty() || !QDir().mkpath(m_folder))
        return false;
    QFile file(fileFor(peer, when.date()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    // One line per chat line: a line break in it, or in the name the peer gave, must not forge
    // another entry.
    const QString line = when.time().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') +
                         oneLine(sender) + QStringLiteral(": ") + oneLine(text) + QLatin1Char('\n');
    return file.write(line.toUtf8()) >= 0;
}
