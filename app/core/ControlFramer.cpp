// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlFramer.h"

#include <algorithm>
#include <utility>

namespace {

// The ends of a body that, followed by the start marker, make a marker before it: "$$XX" and
// "$$XX$" an early start, "$$ZZ" and "$$ZZ$" an early end. Longest first.
constexpr QStringView JoiningEnds[] = {u"$$XX$", u"$$XX", u"$$ZZ$", u"$$ZZ"};

// Where marker begins in text at or after from, or -1. Every marker begins with "$", which the
// bodies and fillers of real messages rarely hold, so the search runs on that one character.
qsizetype indexOfMarker(QStringView text, QStringView marker, qsizetype from)
{
    for (;;) {
        const qsizetype at = text.indexOf(u'$', from);
        if (at < 0 || at > text.size() - marker.size())
            return -1;
        if (text.sliced(at, marker.size()) == marker)
            return at;
        from = at + 1;
    }
}

} // namespace

QString ControlFramer::withoutMarkers(QString body)
{
    if (!body.contains(u'$')) // every marker and joining end holds one
        return body;
    // Removing one marker (or a joining end) can form another, so repeat until none is left.
    for (;;) {
        const qsizetype before = body.size();
        body.remove(StartMarker.toString());
        body.remove(EndMarker.toString());
        for (QStringView end : JoiningEnds) {
            if (body.endsWith(end)) {
                body.chop(end.size());
                break;
            }
        }
        if (body.size() == before)
            return body;
    }
}

ControlFramer::Filler::Filler(const QString& raw) : m_raw(raw), m_text(raw)
{
    // The filler is ours and nobody reads it, so it may lose characters.
    m_text.remove(QLatin1Char('$'));
    m_text.remove(QLatin1Char('Z'));
}

QString ControlFramer::frame(const QString& body, const QString& filler)
{
    return frame(body, Filler(filler));
}

QString ControlFramer::frame(const QString& body, const Filler& filler)
{
    const QString clean = withoutMarkers(body);
    QString wire;
    wire.reserve(clean.size() + filler.text().size() + 2 * StartMarker.size());
    wire += clean;
    wire += StartMarker;
    wire += filler.text();
    wire += EndMarker;
    return wire;
}

ControlFramer::WireParts ControlFramer::frameParts(const QString& body, const WireFiller& filler)
{
    return {withoutMarkers(body).toLatin1(), "$$XX$$", filler.bytes(), "$$ZZ$$"};
}

QByteArray ControlFramer::frameBytes(const QString& body, const WireFiller& filler)
{
    const WireParts parts = frameParts(body, filler);
    QByteArray wire;
    wire.reserve(parts.body.size() + parts.start.size() + parts.filler.size() + parts.end.size());
    wire += parts.body;
    wire += parts.start;
    wire += parts.filler;
    wire += parts.end;
    return wire;
}

void ControlFramer::append(const QString& text)
{
    if (m_rest.isEmpty() && m_head == m_buffer.size()) {
        // Everything before was taken: share the arrival instead of copying it.
        m_buffer = text;
        m_head = m_scan = 0;
        return;
    }
    // Waiting text that holds no end marker (everything before it was taken) joins only the
    // start of the arrival, up to the end of its first end marker; the rest stays shared.
    const qsizetype waiting = m_buffer.size() - m_head;
    if (m_rest.isEmpty() && m_scan >= m_buffer.size() - (EndMarker.size() - 1) && waiting < text.size()) {
        const qsizetype seamFrom = std::max(m_head, m_buffer.size() - (EndMarker.size() - 1));
        QString seam = m_buffer.sliced(seamFrom);
        seam += QStringView(text).left(EndMarker.size() - 1);
        qsizetype cut = -1; // end of the first end marker in text
        if (const qsizetype at = indexOfMarker(seam, EndMarker, 0); at >= 0)
            cut = at + EndMarker.size() - (m_buffer.size() - seamFrom);
        else if (const qsizetype in = indexOfMarker(text, EndMarker, 0); in >= 0)
            cut = in + EndMarker.size();
        if (cut > 0 && cut < text.size()) {
            QString joined;
            joined.reserve(waiting + cut);
            joined += QStringView(m_buffer).sliced(m_head);
            joined += QStringView(text).left(cut);
            m_scan -= m_head;
            m_buffer = std::move(joined);
            m_head = 0;
            m_rest = text;
            m_restFrom = cut;
            return;
        }
    }
    append(QStringView(text));
}

// Moves the shared rest of an arrival behind the text in m_buffer, as one buffer.
void ControlFramer::joinRest()
{
    if (m_rest.isEmpty())
        return;
    m_buffer.append(QStringView(m_rest).sliced(m_restFrom));
    m_rest.clear();
    m_restFrom = 0;
}

void ControlFramer::append(QStringView text)
{
    joinRest();
    // Taken text is dropped in large steps, so a long stream costs time in proportion to its
    // length rather than a copy of the buffer per message.
    if (m_head > 0 && (m_head == m_buffer.size() || (m_head >= 65536 && m_head * 2 >= m_buffer.size()))) {
        m_buffer.remove(0, m_head);
        m_scan -= m_head;
        m_head = 0;
    }
    m_buffer.append(text);
}

std::optional<QString> ControlFramer::next()
{
    for (;;) {
        const qsizetype end = indexOfMarker(m_buffer, EndMarker, m_scan);
        if (end < 0 && !m_rest.isEmpty()) {
            // m_buffer ended with a message's end marker, so it is all taken: go on in the
            // shared arrival.
            if (m_head < m_buffer.size()) {
                joinRest();
            } else {
                m_buffer = std::exchange(m_rest, QString());
                m_head = m_scan = std::exchange(m_restFrom, 0);
            }
            continue;
        }
        if (end < 0) {
            // A marker may be cut between two arrivals: keep its first characters in the scan.
            m_scan = std::max(m_head, m_buffer.size() - (EndMarker.size() - 1));
            return std::nullopt;
        }
        const QStringView message = QStringView(m_buffer).mid(m_head, end - m_head);
        const qsizetype start = indexOfMarker(message, StartMarker, 0);
        std::optional<QString> body;
        if (start >= 0)
            body = message.left(start).toString();
        m_head = end + EndMarker.size();
        m_scan = m_head;
        if (body)
            return body;
        ++m_dropped;
    }
}

void ControlFramer::clear()
{
    m_buffer.clear();
    m_rest.clear();
    m_restFrom = 0;
    m_head = 0;
    m_scan = 0;
}
