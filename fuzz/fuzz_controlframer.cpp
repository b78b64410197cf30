// SPDX-License-Identifier: GPL-3.0-or-later
// The control channel's framer on peer text: the same text split anywhere gives what it gives
// whole, and unfinished text is all it keeps. Then our own side: bodies taken from the input,
// framed with fillers that would make markers, come back one each, without marker text.
#include "FuzzInput.h"

#include <ControlFramer.h>

#include <QStringList>

namespace {

QStringList drain(ControlFramer& framer)
{
    QStringList bodies;
    while (auto body = framer.next())
        bodies.append(*body);
    return bodies;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::latin1(data, size);
    ControlFramer whole;
    whole.append(text);
    const QStringList once = drain(whole);
    ControlFramer split;
    QStringList pieces;
    qsizetype at = 0;
    for (qsizetype n : fuzz::pieces(data, size)) {
        split.append(QStringView(text).mid(at, n));
        at += n;
        pieces += drain(split);
        fuzz::check(split.pending() <= at, "the framer keeps only text it was given");
    }
    fuzz::check(pieces == once, "split anywhere gives what whole gives");
    fuzz::check(split.pending() == whole.pending(), "the same unfinished text is kept");

    const QStringList bodies = text.split(QLatin1Char('\n')).mid(0, 16);
    const QString fillers[] = {QString(1400, QLatin1Char('1')), QString(), text.left(8)};
    for (const QString& filler : fillers) {
        QString stream;
        QStringList expected;
        for (const QString& body : bodies) {
            stream += ControlFramer::frame(body, filler);
            expected.append(ControlFramer::withoutMarkers(body));
        }
        ControlFramer framer;
        framer.append(stream);
        fuzz::check(drain(framer) == expected, "every framed body arrives once, without marker text");
        fuzz::check(framer.pending() == 0, "nothing is left after the last framed message");
    }
    return 0;
}
