// SPDX-License-Identifier: GPL-3.0-or-later
#include "SendFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

void SendFile::send(const QString& path) const
{
    const QFileInfo info(path);
    const qint64 size = info.isFile() ? info.size() : 0;
    QFile file(path);
    const bool readable = info.isFile() && file.open(QIODevice::ReadOnly);
    // Read ahead in runs of blocks: a read per block costs more than handing the block on.
    constexpr int BlocksPerRead = 16;
    QByteArray run(qsizetype(BlockSize) * BlocksPerRead, '\0');
    int next = BlocksPerRead; // the block of run handed on next
    sendBlocks(size, [&]() {
        if (next == BlocksPerRead) {
            // What a read that fails or falls short leaves is zeros, so the announced length
            // still goes out.
            const qint64 got = readable ? std::max<qint64>(0, file.read(run.data(), run.size())) : 0;
            if (got < run.size())
                std::fill(run.begin() + got, run.end(), '\0');
            next = 0;
        }
        return QByteArrayView(run).sliced(qsizetype(next++) * BlockSize, BlockSize);
    });
}

void SendFile::sendBytes(const QByteArray& contents) const
{
    qsizetype offset = 0;
    sendBlocks(contents.size(), [&]() {
        const QByteArrayView block = QByteArrayView(contents).sliced(offset).first(
            std::min<qsizetype>(BlockSize, contents.size() - offset));
        offset += block.size();
        return block;
    });
}

void SendFile::sendBlocks(qint64 remaining, const std::function<QByteArrayView()>& nextBlock) const
{
    for (;;) {
        const QByteArrayView block = nextBlock();
        int count = 0;
        if (remaining > BlockSize) {
            count = BlockSize;
            remaining -= BlockSize;
            m_panel(QStringLiteral("Bytes Remaining to Send ") + QString::number(remaining));
        } else {
            count = int(remaining);
            remaining = 0;
            m_panel(QStringLiteral("Idle"));
        }
        if (count > 0 && m_view)
            m_view(block.first(count));
        else if (count > 0)
            m_sink(block.toByteArray(), count);
        if (remaining == 0)
            break;
    }
}
