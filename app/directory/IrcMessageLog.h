// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The text of the "IRC Message Window": newest line on top, each as time, a space, the line and
// CR LF. A log that holds more than Limit characters is emptied before the next line, so it
// never holds more than Limit characters plus one line.
class IrcMessageLog {
public:
    static constexpr qsizetype Limit = 10000;

    void add(const QString& time, const QString& line);
    const QString& text() const { return m_text; }

private:
    QString m_text;
};
