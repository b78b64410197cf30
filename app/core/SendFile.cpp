// SPDX-License-Identifier: GPL-3.0-or-later
#include "SendFile.h"

#include <QFile>
#include <QFileInfo>

void SendFile::send(const QString& path) const
{
    const QFileInfo info(path);
    qint64 remaining = info.isFile() ? info.size() : 0;
    QFile file(path);
    const bool readable = info.isFile() && file.open(QIODevice::ReadOnly);
    // Read ahead in runs of blocks: a read per block costs more than handing the block on.
    constexpr int BlocksPerRead = 16;
    QByteArray run;
    int next = BlocksPerRead; // the block of run handed on next
    for (;;) {
        if (next == BlocksPerRead) {
            // Zero-filled, so a read that fails or falls short still sends the announced length.
            run.fill('\0', qsizetype(BlockSize) * BlocksPerRead);
            if (readable)
                file.read(run.data(), run.size());
            next = 0;
        }
        const QByteArrayView block = QByteArrayView(run).sliced(qsizetype(next++) * BlockSize, BlockSize);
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
