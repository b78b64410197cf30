// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Cuts the text of one connection back into message bodies. The stream is body, "$$XX$$",
// filler, "$$ZZ$$"; the filler is never looked at. The control channel and the chat channel
// both frame this way, each with its own limit. One framer per connection, so that
// text from two connections, or from a nested arrival, is never mixed or reordered: arrivals are
// appended, messages are taken oldest first, and a handler that runs inside another one's send
// simply takes the next message from the same buffer.
class ControlFramer {
public:
    static constexpr QStringView StartMarker = u"$$XX$$";
    static constexpr QStringView EndMarker = u"$$ZZ$$";
    // Unfinished text kept before the connection counts as broken. A real message is under 2 kB.
    static constexpr qsizetype DefaultLimit = 4 * 1024 * 1024;

    explicit ControlFramer(qsizetype limit = DefaultLimit) : m_limit(limit) {}

    // The wire text of one message: body, start marker, filler, end marker. Marker text is
    // removed from the body, since the channel has no escape and it would cut the message:
    // markers inside it, and an end that would make one with the start marker after it
    // ("$$ZZ", "$$XX$"). The result always comes back from a framer as exactly this one body.
    static QString frame(const QString& body, const QString& filler);
    static QString withoutMarkers(QString body);

    // A filler as it goes on the wire: without "$" or "Z" it can form no marker with the
    // markers around it. Made once for a filler sent with every message.
    class Filler {
    public:
        explicit Filler(const QString& raw = {});
        const QString& text() const { return m_text; }
        // Whether this was made from raw as it stands (shares its text), so it can be reused.
        bool madeFrom(const QString& raw) const { return m_raw.isSharedWith(raw); }

    private:
        QString m_raw, m_text;
    };
    static QString frame(const QString& body, const Filler& filler);

    void append(QStringView text);
    void append(const QString& text);
    // The body of the oldest complete message. A frame with no start marker before its end
    // marker is dropped, counted in dropped(), and the search goes on after it.
    std::optional<QString> next();
    // Text not yet taken: after next() returned nothing, the unfinished message.
    qsizetype pending() const { return m_buffer.size() - m_head; }
    QString unfinished() const { return m_buffer.mid(m_head); }
    // Frames dropped for lacking a start marker since the framer was made.
    int dropped() const { return m_dropped; }
    // The unfinished text passed the limit; the owner drops the connection.
    bool overLimit() const { return pending() > m_limit; }
    void clear();

private:
    QString m_buffer;
    qsizetype m_head = 0; // start of the text not yet taken
    qsizetype m_scan = 0; // where the next end-marker search starts (nothing before it matches)
    qsizetype m_limit;
    int m_dropped = 0;
};
