// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayLoop.h"

#include <WaveStream.h>

#include <QFile>
#include <QPointer>

// Plays recorded messages by queuing a whole file in the engine and then draining that queue.
// play() loads through PlayMessageFile, plays and releases each queued entry, and only then picks
// the next message. The button handlers just set a flag and clear the engine's Playing; play()
// reads the flags and resets them.
bool PlayLoop::PlayMessageFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const int chunk = m_engine.waveChunkSize;
    if (chunk <= 0)
        return true;
    const qint64 blockSize = qint64(chunk) * 1000;
    QByteArray pending;
    for (;;) {
        const QByteArray block = file.read(blockSize);
        if (block.isEmpty())
            break;
        // Bytes left from the last block go in front, so chunks stay contiguous: with a chunk of
        // 400, a 1000-byte read gives two chunks and carries 200 over.
        QByteArray data = pending + block;
        qsizetype at = 0;
        for (; data.size() - at >= chunk; at += chunk) {
            // A full ring takes nothing more: the rest of the file would only be dropped.
            if (!m_engine.SaveStreamBuffer(Stream, data.mid(at, chunk)))
                return true;
            m_engine.AddStreamToQueue(Stream);
        }
        pending = data.mid(at);
    }
    return true;
}

void PlayLoop::previous()
{
    if (!m_running)
        return; // nothing plays: a press now must not act on the next Play
    m_previous = true;
    m_engine.Playing = false;
    emit buttonsChanged();
}

void PlayLoop::next()
{
    if (!m_running)
        return;
    m_next = true;
    m_engine.Playing = false;
    emit buttonsChanged();
}

void PlayLoop::stop()
{
    if (!m_running)
        return;
    m_stopRequested = true;
    m_engine.Playing = false;
    emit buttonsChanged();
}

void PlayLoop::play(int n, int rowCount, const std::function<QString(int)>& pathOf)
{
    // The play button is handled inside the loop's waits too: a second loop would play into the
    // same stream.
    if (m_running || n < 1 || n > rowCount)
        return;
    m_running = true;
    QPointer<PlayLoop> alive(this);
    do {
        emit messageStarted(n);
        if (!PlayMessageFile(pathOf(n)))
            emit fileError(pathOf(n));
        m_engine.Playing = true;
        while (const int stream = m_engine.StreamInQueue()) {
            // After a stop the remaining entries are still emptied and dequeued, just not played,
            // so none leak into the next message.
            if (!m_stopRequested)
                m_engine.PlayWave(nullptr, stream);
            // The object may be deleted during PlayWave, so no member may be touched before this
            // check.
            if (!alive)
                return;
            m_engine.Empty_Play_Buffer(stream);
            m_engine.RemoveStreamFromQueue(stream);
        }
        m_engine.Playing = false;
        // Next needs no branch, since moving on is the default; previous on message 1 stays at 1.
        if (m_previous)
            n = n >= 2 ? n - 1 : n;
        else
            n = n + 1;
        if (n <= rowCount)
            emit rowSelected(n);
        m_previous = m_next = false;
        emit buttonsChanged();
    } while (!m_stopRequested && n != rowCount + 1 && m_continuous);
    m_engine.Playing = false;
    m_stopRequested = false;
    m_running = false;
    emit buttonsChanged();
    emit finished();
}
