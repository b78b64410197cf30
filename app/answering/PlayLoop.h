// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class WaveStream;

// The answering machine's playback: loads a message file into stream 21 of the message engine
// and plays the messages one by one or in a row. The previous, next and stop buttons reach a
// running loop from inside the engine's waits, by clearing its Playing flag. No widgets: the
// window relays its buttons and shows what the loop announces.
class PlayLoop : public QObject {
    Q_OBJECT
public:
    static constexpr int Stream = 21;

    explicit PlayLoop(WaveStream& engine) : m_engine(engine) {}

    // Loads a message file into stream 21, cut into chunks of the engine's waveChunkSize; a
    // remainder shorter than a chunk is not played, and chunks beyond the ring's 501 are
    // dropped. False when the file cannot be read (nothing is loaded).
    bool PlayMessageFile(const QString& path);

    // Plays message n of rowCount (file of each from pathOf), then the next ones while
    // continuous play is on, until stopped or past the last. Returns at once when a loop runs.
    void play(int n, int rowCount, const std::function<QString(int)>& pathOf);
    bool running() const { return m_running; }

    // The buttons: each is shown pressed until the loop has acted on it. They act only on a
    // running loop; pressed while nothing plays, they do nothing.
    void previous();
    void next();
    void stop();
    void setContinuous(bool on) { m_continuous = on; }
    bool continuous() const { return m_continuous; }
    bool previousPressed() const { return m_previous; }
    bool nextPressed() const { return m_next; }
    bool stopRequested() const { return m_stopRequested; }

signals:
    void messageStarted(int n);
    // The loop moved the selection to row n (1-based).
    void rowSelected(int n);
    // A file could not be read: the window shows "Error in playing message file".
    void fileError(const QString& path);
    // The pressed states changed.
    void buttonsChanged();
    void finished();

private:
    WaveStream& m_engine;
    bool m_running = false;
    bool m_previous = false;
    bool m_next = false;
    bool m_stopRequested = false;
    bool m_continuous = false;
};
