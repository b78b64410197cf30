// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ControlFramer.h>

#include <QString>

#include <optional>

// Cuts the text received on one chat connection back into chat records. Chat records are framed
// like control messages, so this is the control framer with the chat's reading of a record.
//
// Text is appended as it arrives and records are taken from the front one at a time, so a
// handler that runs nested inside another's echo (the send routines pump events) continues
// with the next record instead of replaying or reordering the outer one's. Text after the last
// complete record waits in ChatTail(); unfinished text beyond MaxUnfinished is dropped, so a
// peer that never ends a record cannot make us hold unbounded text.
class ChatReceiver {
public:
    // Same bound as the control channel's unfinished message.
    static constexpr qsizetype MaxUnfinished = ControlFramer::DefaultLimit;

    struct Record {
        QString line; // the text before the start marker, carriage return included
        bool finished() const { return line.endsWith(QLatin1Char('\r')); }
        // The line as shown: without the carriage return of a finished line.
        QString shown() const { return finished() ? line.chopped(1) : line; }
    };

    void append(const QString& text) { m_framer.append(text); }

    // The oldest complete record, removed from the buffer. A frame with no start marker
    // before its end marker is dropped and counted in malformed().
    std::optional<Record> take();

    // Received text after the last complete record.
    QString ChatTail() const { return m_framer.unfinished(); }
    void clear() { m_framer.clear(); }

    // Counters for the log: frames dropped for lacking a start marker, and unfinished texts
    // dropped for exceeding MaxUnfinished. take() resets neither.
    int malformed() const { return m_framer.dropped(); }
    int overflows() const { return m_overflows; }

private:
    ControlFramer m_framer{MaxUnfinished};
    int m_overflows = 0;
};
