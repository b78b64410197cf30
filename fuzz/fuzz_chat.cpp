// SPDX-License-Identifier: GPL-3.0-or-later
// Chat records from a peer: the receiver gives the same records and tail whether the text comes
// whole or split anywhere, never holds more unfinished text than its bound, and every record our
// side frames comes back as one record.
#include "FuzzInput.h"

#include <ChatReceiver.h>
#include <ChatRecord.h>

#include <QStringList>

namespace {

QStringList drain(ChatReceiver& receiver)
{
    QStringList lines;
    while (auto r = receiver.take())
        lines.append(r->line);
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::latin1(data, size);
    ChatReceiver whole;
    whole.append(text);
    const QStringList once = drain(whole);
    ChatReceiver split;
    QStringList got;
    qsizetype at = 0;
    for (qsizetype n : fuzz::pieces(data, size)) {
        split.append(text.mid(at, n));
        at += n;
        got += drain(split);
        fuzz::check(split.ChatTail().size() <= ChatReceiver::MaxUnfinished, "unfinished text is bounded");
    }
    fuzz::check(got == once, "split anywhere gives what whole gives");
    fuzz::check(split.ChatTail() == whole.ChatTail(), "the same tail is kept");

    ChatReceiver ours;
    // A typed line holds no carriage return (that is what marks a finished one).
    QStringList lines = text.split(QLatin1Char('\n')).mid(0, 8);
    for (QString& line : lines)
        line.remove(QLatin1Char('\r'));
    for (int i = 0; i < lines.size(); ++i)
        ours.append(i % 2 ? ChatRecord::live(i, lines[i]) : ChatRecord::finished(i, lines[i]));
    const QStringList back = drain(ours);
    fuzz::check(back.size() == lines.size(), "every framed record arrives as one record");
    for (int i = 0; i < back.size(); ++i)
        fuzz::check(back[i].endsWith(QLatin1Char('\r')) == (i % 2 == 0),
                    "finished and live lines stay apart");
    return 0;
}
