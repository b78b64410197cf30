// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RawPeer.h"

#include <QString>
#include <QStringList>

#include <optional>

// A control channel message on the wire: body "$$XX$$" filler "$$ZZ$$".
QByteArray controlFrame(const QByteArray& body);

// The blocking mode's text record: a length prefix (1, 3 or 7 bytes), then the 8-bit text.
QByteArray blockingRecord(const QString& text);

// A raw peer on the control channel: sends framed bodies and reads back the bodies received.
class ControlPeer : public RawPeer {
public:
    bool send(const QString& body) { return RawPeer::send(controlFrame(body.toLatin1())); }

    // Every body received so far, oldest first (complete messages only).
    QStringList bodies();
    bool has(const QString& body) { return bodies().contains(body); }
    // The first body beginning with prefix, if any arrived.
    std::optional<QString> withPrefix(const QString& prefix);
    int count(const QString& prefix);

private:
    qsizetype m_cut = 0;
    QStringList m_bodies;
};
