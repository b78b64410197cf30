// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChatRecord.h"

#include <ControlFramer.h>

namespace ChatRecord {

const QString& filler()
{
    static const QString text(FillerLength, QLatin1Char('1'));
    return text;
}

static const ControlFramer::Filler& wireFiller()
{
    // Built on the first call and reused for every later record, so the filler is prepared once.
    static const ControlFramer::Filler ready(filler());
    return ready;
}

QString numbered(int lineNo, const QString& text)
{
    return QString::number(lineNo) + QStringLiteral(": ") + text;
}

QString capped(const QString& line)
{
    if (line.size() <= MaxShownLength)
        return line;
    // A character of two code units stays whole.
    const qsizetype keep =
        line.at(MaxShownLength - 1).isHighSurrogate() ? MaxShownLength - 1 : MaxShownLength;
    // The note comes on top of the limit: 5000 code units give the first 4096 plus " [cut: 5000
    // characters in all]".
    return line.left(keep) + QStringLiteral(" [cut: %1 characters in all]").arg(line.size());
}

static QString framed(const QString& line)
{
    return ControlFramer::frame(line, wireFiller());
}

QString finished(int lineNo, const QString& text)
{
    // The carriage return must be last before framing, since the receiver tests only the end of
    // the line for it.
    return framed(numbered(lineNo, text) + QLatin1Char('\r'));
}

QString live(int lineNo, const QString& text)
{
    // Without it the receiver's next record overwrites this row.
    return framed(numbered(lineNo, text));
}

} // namespace ChatRecord
