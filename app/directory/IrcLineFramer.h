// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>

// Cuts the bytes a server sends into lines ended by CR LF; a lone CR or LF ends nothing. What
// follows the last CR LF is kept (IrcLineTail) for the next arrival. A line may be at most
// MaxLineBytes long, complete or not: a server that sends more without a CR LF is broken or
// hostile, and its text is refused rather than kept without bound.
class IrcLineFramer {
public:
    // IRC lines are at most 512 bytes, with message tags 8 KiB more; this leaves room over both.
    static constexpr qsizetype MaxLineBytes = 16 * 1024;

    struct Result {
        QList<QByteArray> lines; // complete lines without their CR LF, in order
        bool overflow = false;   // after these lines, one passed MaxLineBytes; the rest is dropped
    };

    Result add(const QByteArray& received);

    const QByteArray& IrcLineTail() const { return m_tail; }
    void clear() { m_tail.clear(); }

private:
    QByteArray m_tail;
};
