// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScribbleReceiver.h"

// Joins the kept tail to the new bytes, so a record split across arrivals is decoded once whole: 5
// kept plus 20 new give two records and keep 3.
QList<ScribbleRecord> ScribbleReceiver::append(const QByteArray& bytes)
{
    QByteArray data = m_tail + bytes;
    m_tail.clear();
    QList<ScribbleRecord> records;
    records.reserve(data.size() / ScribbleRecord::WireSize);
    qsizetype offset = 0;
    while (data.size() - offset >= ScribbleRecord::WireSize) {
        records.append(ScribbleRecord::decode(data.constData() + offset));
        offset += ScribbleRecord::WireSize;
    }
    m_tail = data.mid(offset);
    return records;
}
