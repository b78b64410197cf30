// SPDX-License-Identifier: GPL-3.0-or-later
#include "HelpFile.h"

#include "HelpResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

// Reads help topics from a simple text format and serves them by keyword, by context number, and
// as HTML or plain text. load finds the file through locate and hands its text to parse, which
// fills m_topics. The lookups return positions in that list, or -1, and the first matching topic
// wins. In the format "==" starts a topic, header fields follow it, the rest is body, and lines
// starting with "#" are dropped everywhere, even inside a body.
HelpFile HelpFile::parse(const QString& text)
{
    HelpFile file;
    HelpTopic* topic = nullptr;
    bool inHeader = false;
    QStringList body;
    // Gives the collected lines to the topic they belong to. Before the first topic there is none,
    // and the lines are just cleared.
    auto flush = [&] {
        if (topic)
            topic->body = body.join(QLatin1Char('\n')).trimmed();
        body.clear();
    };
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1String("=="))) {
            // Must come before the append: the append may move the list's elements, which would
            // leave topic pointing at freed memory.
            flush();
            file.m_topics.append(HelpTopic{});
            topic = &file.m_topics.last();
            topic->title = line.mid(2).trimmed();
            inHeader = true;
            continue;
        }
        if (!topic)
            continue;
        if (inHeader) {
            const int colon = line.indexOf(QLatin1Char(':'));
            const QString name = colon > 0 ? line.left(colon).trimmed().toLower() : QString();
            const QString value = colon > 0 ? line.mid(colon + 1).trimmed() : QString();
            if (name == QLatin1String("context")) {
                // A value that is not a number gives 0, which topicForContext treats as no
                // context.
                topic->context = value.toInt();
                continue;
            }
            if (name == QLatin1String("keywords")) {
                // Adds to the list, so several keywords lines in one header add up. "a; ;b" gives
                // "a" and "b".
                for (const QString& k : value.split(QLatin1Char(';'), Qt::SkipEmptyParts))
                    if (!k.trimmed().isEmpty())
                        topic->keywords.append(k.trimmed());
                continue;
            }
            if (name == QLatin1String("popup")) {
                topic->popupOnly = value.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
                continue;
            }
            // The first line that is no known field ends the header for good. A blank one is
            // swallowed as the separator; any other, even an unknown "name: value", becomes the
            // first body line. A later "keywords:" line is then ordinary text.
            inHeader = false;
            if (line.trimmed().isEmpty())
                continue;
        }
        body.append(line);
    }
    // No further "==" follows the last topic, so its body is stored here.
    flush();
    return file;
}

// Looks in the data directories first, then beside the program, then in the built-in resources, so
// an installed file takes precedence over the built-in one. Empty when none has it.
QString HelpFile::locate(const QString& name)
{
    const QString relative = QStringLiteral("velnaro/help/") + name;
    const QString installed = QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative);
    if (!installed.isEmpty())
        return installed;
    // <prefix>/bin/velnaro next to <prefix>/share/velnaro/help
    if (QCoreApplication::instance()) {
        // applicationDirPath needs an application object, hence the check around this.
        const QString beside =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/") + relative);
        if (QFileInfo::exists(beside))
            return QFileInfo(beside).absoluteFilePath();
    }
    initHelpResources();
    const QString builtIn = QStringLiteral(":/velnaro/help/") + name;
    return QFileInfo::exists(builtIn) ? builtIn : QString();
}

HelpFile HelpFile::load(const QString& name, QString* error)
{
    const QString path = locate(name);
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Help file %1 not found").arg(name);
        return {};
    }
    // A help file is a few dozen kilobytes; refuse anything absurd rather than read it whole.
    if (f.size() > 4 * 1024 * 1024) {
        if (error)
            *error = QStringLiteral("Help file %1 is too large").arg(name);
        return {};
    }
    return parse(QString::fromUtf8(f.readAll()));
}

// Collects the keywords of all topics without repeats, ignoring case. The first spelling met is
// kept: "Port" in one topic and "port" in a later one give just "Port".
QStringList HelpFile::index() const
{
    QStringList all;
    for (const HelpTopic& t : m_topics)
        for (const QString& k : t.keywords)
            if (!all.contains(k, Qt::CaseInsensitive))
                all.append(k);
    std::sort(all.begin(), all.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return all;
}

// Matches whole keywords without regard to case, not parts of them: "port" does not find "ports".
int HelpFile::topicForKeyword(const QString& keyword) const
{
    const QString k = keyword.trimmed();
    for (int i = 0; i < m_topics.size(); ++i)
        if (m_topics[i].keywords.contains(k, Qt::CaseInsensitive))
            return i;
    return -1;
}

int HelpFile::topicForContext(int context) const
{
    // 0 would otherwise match the first topic whose context field was unreadable.
    if (context == 0)
        return -1;
    for (int i = 0; i < m_topics.size(); ++i)
        if (m_topics[i].context == context)
            return i;
    return -1;
}

// Blank lines split the body into blocks, and "- " starts a list item. "Intro", "- a", "  more",
// "- b" on successive lines become a paragraph "Intro" and a list of "a more" and "b". Text is
// escaped before it goes between tags, so markup in a help file shows as written.
QString HelpFile::toHtml(const HelpTopic& topic)
{
    QString html = QStringLiteral("<h2>%1</h2>").arg(topic.title.toHtmlEscaped());
    bool inList = false;
    for (const QString& para : topic.body.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        const QStringList lines = para.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size();) {
            if (lines[i].startsWith(QLatin1String("- "))) {
                // inList outlives the block, so items separated by blank lines still share one
                // list, until a paragraph or the end closes it.
                if (!inList)
                    html += QStringLiteral("<ul>");
                inList = true;
                QString item = lines[i].mid(2);
                for (++i; i < lines.size() && lines[i].startsWith(QLatin1String("  ")); ++i)
                    item += QLatin1Char(' ') + lines[i].trimmed();
                html += QStringLiteral("<li>%1</li>").arg(item.toHtmlEscaped());
                continue;
            }
            if (inList)
                html += QStringLiteral("</ul>");
            inList = false;
            QString text;
            // The line at i is known not to start an item, so this takes at least one line and the
            // outer loop always moves on.
            for (; i < lines.size() && !lines[i].startsWith(QLatin1String("- ")); ++i)
                text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + lines[i].trimmed();
            html += QStringLiteral("<p>%1</p>").arg(text.toHtmlEscaped());
        }
    }
    if (inList)
        html += QStringLiteral("</ul>");
    return html;
}

QString HelpFile::toPlainText(const HelpTopic& topic)
{
    QString text = topic.body;
    // Joins the indented continuation lines to their item: "- a", "  more" becomes "- a more".
    // Other line breaks stay.
    text.replace(QStringLiteral("\n  "), QStringLiteral(" "));
    return topic.title + QStringLiteral("\n\n") + text;
}
