// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlPeer.h"

// Builds the two wire formats and splits received frames back into bodies; withPrefix and count go
// through bodies(), which drains new input first and resumes at m_cut.
QByteArray controlFrame(const QByteArray& body)
{
    return body + "$$XX$$" + QByteArray(1400, '1') + "$$ZZ$$";
}

QByteArray blockingRecord(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    const auto n = quint32(bytes.size());
    QByteArray out;
    // 200 bytes give the prefix C8, 300 give FF 2C 01; from 65534 on, three FF bytes precede a
    // four-byte length, low byte first.
    if (n < 255) {
        out.append(char(n));
    } else if (n < 65534) {
        out.append(char(0xFF));
        out.append(char(n & 0xFF));
        out.append(char(n >> 8));
    } else {
        out.append(3, char(0xFF));
        for (int i = 0; i < 4; ++i)
            out.append(char((n >> (8 * i)) & 0xFF));
    }
    return out + bytes;
}

QStringList ControlPeer::bodies()
{
    drain();
    while (true) {
        const qsizetype z = received.indexOf("$$ZZ$$", m_cut);
        if (z < 0)
            break;
        const qsizetype x = received.indexOf("$$XX$$", m_cut);
        // A start marker beyond the end marker belongs to a later frame, so this one is skipped
        // without a body.
        if (x >= 0 && x < z)
            m_bodies << QString::fromLatin1(received.mid(m_cut, x - m_cut));
        m_cut = z + 6;
    }
    return m_bodies;
}

std::optional<QString> ControlPeer::withPrefix(const QString& prefix)
{
    for (const QString& b : bodies()) {
        if (b.startsWith(prefix))
            return b;
    }
    return std::nullopt;
}

int ControlPeer::count(const QString& prefix)
{
    int n = 0;
    for (const QString& b : bodies())
        n += b.startsWith(prefix) ? 1 : 0;
    return n;
}
