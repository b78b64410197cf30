// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SendFile.h"

#include <QByteArray>
#include <QString>

#include <functional>

// SendFile onto a channel that takes its blocks joined: the bytes on the wire are the same, but
// up to JoinBytes of them go out in one send, so a file costs a send (and, when the socket is
// full, a pass of the event loop) per JoinBytes rather than per block. A progress text reaches
// the panel once the blocks before it have been handed to the channel, so the panel never runs
// ahead of the bytes; the ones in between are skipped.
class JoinedFileSend {
public:
    static constexpr int JoinBytes = 16 * SendFile::BlockSize;

    JoinedFileSend(SendFile::BlockSink sink, SendFile::Panel panel)
        : m_sink(std::move(sink)), m_panel(std::move(panel))
    {}

    void send(const QString& path);
    // The same for a file whose bytes are at hand.
    void sendBytes(const QByteArray& contents);

private:
    void sendWith(const std::function<void(const SendFile&)>& run);
    void flush();

    SendFile::BlockSink m_sink;
    SendFile::Panel m_panel;
    QByteArray m_joined;
    QString m_heldText;
    bool m_holding = false;
};
