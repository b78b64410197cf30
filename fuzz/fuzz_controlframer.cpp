// SPDX-License-Identifier: GPL-3.0-or-later
// The control channel's framer on peer text: the same text split anywhere gives what it gives
// whole, and unfinished text is all it keeps. Then our own side: bodies taken from the input,
// framed with fillers that would make markers, come back one each, without marker text. The
// byte framer gives the text framer's bodies from the same bytes, split anywhere.
#include "FuzzInput.h"

#include <ControlFramer.h>
#include <WireFramer.h>

#include <QStringList>

#include <algorithm>

namespace {

template <typename Framer> QStringList drain(Framer& framer)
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

    // The bytes as they are read, each piece in one buffer that is read into again once the
    // framer let go of it, as the socket control's is.
    const QByteArray raw = fuzz::bytes(data, size);
    WireFramer bytesSplit;
    QStringList bytePieces;
    QByteArray reused;
    at = 0;
    for (qsizetype n : fuzz::pieces(data, size)) {
        reused.resize(n);
        std::copy_n(raw.constData() + at, n, reused.data());
        bytesSplit.append(reused);
        at += n;
        bytePieces += drain(bytesSplit);
        fuzz::check(reused.isDetached(), "the byte framer lets an arrival go once its messages are taken");
        fuzz::check(bytesSplit.pending() <= at, "the byte framer keeps only bytes it was given");
    }
    fuzz::check(bytePieces == once, "the bytes split anywhere give what the text gives whole");
    fuzz::check(bytesSplit.pending() == whole.pending(), "the bytes keep the same unfinished text");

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
