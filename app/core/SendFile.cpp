// SPDX-License-Identifier: GPL-3.0-or-later
#include "SendFile.h"

#include <QFile>
#include <QFileInfo>

void SendFile::send(const QString& path) const
{
    const QFileInfo info(path);
    // Taken once: the loop counts this size down even if the file changes meanwhile.
    qint64 remaining = info.isFile() ? info.size() : 0;
    QFile file(path);
    const bool readable = info.isFile() && file.open(QIODevice::ReadOnly);
    for (;;) {
        // Zero-filled, so a read that fails or falls short still sends the announced length.
        QByteArray block(BlockSize, '\0');
        if (readable)
            file.read(block.data(), BlockSize);
        int count = 0;
        // Strictly greater, so exactly 4096 bytes go as one last block; 10000 go as 4096, 4096 and
        // 1808, the panel showing 5904, 1808, then "Idle".
        if (remaining > BlockSize) {
            count = BlockSize;
            remaining -= BlockSize;
            m_panel(QStringLiteral("Bytes Remaining to Send ") + QString::number(remaining));
        } else {
            count = int(remaining);
            remaining = 0;
            m_panel(QStringLiteral("Idle"));
        }
        // Zero only when there was nothing to send; that single pass still shows "Idle".
        if (count > 0)
            m_sink(block, count);
        if (remaining == 0)
            break;
    }
}
