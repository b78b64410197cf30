// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

// Sends a whole file over a service channel in blocks of 4096 bytes with nothing added (the
// receiver learns the length from elsewhere), writing the progress into a status panel:
// "Bytes Remaining to Send " and the bytes still to go after each full block, "Idle" with the
// last one. A missing file sends nothing; a file whose length is known but which cannot be read
// goes out as zero bytes of that length. The block sink is the channel's SendBuffer, which may
// run other handlers while it waits.
class SendFile {
public:
    static constexpr int BlockSize = 4096;

    using BlockSink = std::function<void(const QByteArray& bytes, int count)>;
    // The bytes of a block to go out, valid only during the call: for a sink that copies them
    // on anyway, so no block is copied for it first.
    using ViewSink = std::function<void(QByteArrayView bytes)>;
    using Panel = std::function<void(const QString& text)>;

    SendFile(BlockSink sink, Panel panel) : m_sink(std::move(sink)), m_panel(std::move(panel)) {}
    SendFile(ViewSink sink, Panel panel) : m_view(std::move(sink)), m_panel(std::move(panel)) {}

    void send(const QString& path) const;
    // The same blocks and texts for a file whose bytes are at hand (just saved), not read back.
    void sendBytes(const QByteArray& contents) const;

private:
    // nextBlock gives the next block, at least as long as what is still to go of it.
    void sendBlocks(qint64 remaining, const std::function<QByteArrayView()>& nextBlock) const;

    BlockSink m_sink;
    ViewSink m_view;
    Panel m_panel;
};
