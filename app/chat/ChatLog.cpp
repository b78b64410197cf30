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

const QString& ChatLog::FullNote()
{
    static const QString note =
        QStringLiteral("--- the history of this day is full (%1 MiB); later lines are not kept")
            .arg(MaxFileBytes >> 20);
    return note;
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
    const QString time = when.time().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ');
    const QByteArray line =
        (time + oneLine(sender) + QStringLiteral(": ") + oneLine(text) + QLatin1Char('\n')).toUtf8();
    // A file seen full takes nothing more, even a line short enough to fit after the note.
    const QString name = file.fileName();
    if (m_full.contains(name))
        return false;
    if (!m_looked.contains(name)) {
        m_looked.insert(name);
        if (endsWithNote(name)) {
            m_full.insert(name);
            return false;
        }
    }
    if (file.size() + line.size() <= MaxFileBytes)
        return file.write(line) >= 0;
    m_full.insert(name);
    file.write((time + FullNote() + QLatin1Char('\n')).toUtf8());
    return false;
}

bool ChatLog::endsWithNote(const QString& fileName)
{
    const QByteArray note = FullNote().toUtf8() + '\n';
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) && file.size() >= note.size() &&
           file.seek(file.size() - note.size()) && file.read(note.size()) == note;
}
