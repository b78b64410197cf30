// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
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
    // The same message as the bytes on the wire (one byte per character, as the socket sends
    // a text), with the filler's bytes made once: a reply then costs no conversion of them.
    class WireFiller {
    public:
        explicit WireFiller(const Filler& filler = Filler())
            : m_raw(filler), m_bytes(filler.text().toLatin1())
        {}
        const QByteArray& bytes() const { return m_bytes; }
        bool madeFrom(const QString& raw) const { return m_raw.madeFrom(raw); }

    private:
        Filler m_raw;
        QByteArray m_bytes;
    };
    static QByteArray frameBytes(const QString& body, const WireFiller& filler);
    // The parts of frameBytes in order, for a sender that writes them straight behind what
    // waits: a reply then needs no buffer of its own.
    struct WireParts {
        QByteArray body;
        QByteArrayView start, filler, end;
    };
    static WireParts frameParts(const QString& body, const WireFiller& filler);

    void append(QStringView text);
    void append(const QString& text);
    // The body of the oldest complete message. A frame with no start marker before its end
    // marker is dropped, counted in dropped(), and the search goes on after it.
    std::optional<QString> next();
    // Text not yet taken: after next() returned nothing, the unfinished message.
    qsizetype pending() const { return m_buffer.size() - m_head + m_rest.size() - m_restFrom; }
    QString unfinished() const { return m_buffer.mid(m_head).append(QStringView(m_rest).mid(m_restFrom)); }
    // Frames dropped for lacking a start marker since the framer was made.
    int dropped() const { return m_dropped; }
    // The unfinished text passed the limit; the owner drops the connection.
    bool overLimit() const { return pending() > m_limit; }
    void clear();

private:
    void joinRest();

    QString m_buffer;
    // An arrival shared rather than copied: when text waited, only the waiting text and the
    // arrival up to its first end marker are joined in m_buffer; the rest of the arrival is
    // taken from here once m_buffer is used up.
    QString m_rest;
    qsizetype m_restFrom = 0;
    qsizetype m_head = 0; // start of the text not yet taken
    qsizetype m_scan = 0; // where the next end-marker search starts (nothing before it matches)
    qsizetype m_limit;
    int m_dropped = 0;
};
