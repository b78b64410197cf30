// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ScribbleRecord.h"

#include <QByteArray>
#include <QList>

// Cuts the whiteboard stream back into records. What is left over after the last whole record
// (at most 10 bytes) waits in RecvTail for the next arrival.
class ScribbleReceiver {
public:
    // Every whole record that bytes completes, in arrival order.
    QList<ScribbleRecord> append(const QByteArray& bytes);

    const QByteArray& RecvTail() const { return m_tail; }
    void clear() { m_tail.clear(); }

private:
    QByteArray m_tail;
};
