// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One topic of a help file.
struct HelpTopic {
    QString title;
    int context = 0;        // item-help and context number, 0 when it has none
    QStringList keywords;   // index entries that lead to it
    bool popupOnly = false; // shown as item help only, not listed in the contents
    QString body;           // paragraphs separated by blank lines; "- " starts a list item
};

// The program's help file: a plain text file of topics.
//
//   # a comment
//   == Title of the topic
//   context: 26
//   keywords: Connect; Placing a call
//   popup: yes
//   (blank line)
//   Body text ...
//
// A topic runs from its "==" line to the next one. Header lines are optional.
class HelpFile {
public:
    static HelpFile parse(const QString& text);
    // Finds name in the installed share folders, else the copy built into the program.
    static QString locate(const QString& name);
    static HelpFile load(const QString& name, QString* error = nullptr);

    bool isEmpty() const { return m_topics.isEmpty(); }
    const QList<HelpTopic>& topics() const { return m_topics; }
    // Every keyword once, sorted without regard to case.
    QStringList index() const;
    // -1 when nothing matches. Keywords match without regard to case.
    int topicForKeyword(const QString& keyword) const;
    int topicForContext(int context) const;

    static QString toHtml(const HelpTopic& topic);
    static QString toPlainText(const HelpTopic& topic);

private:
    QList<HelpTopic> m_topics;
};
