// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// A status panel that takes a progress text for every block of a transfer but shows at most
// one every IntervalMs: painting a text per block costs more than moving the block. The latest
// progress text always reaches the panel (once the interval is up, run by the event loop), and
// any other text is shown at once, replacing a progress text still waiting.
class ThrottledPanel : public QObject {
public:
    using Panel = std::function<void(const QString& text)>;
    static constexpr int IntervalMs = 40;

    explicit ThrottledPanel(Panel panel, QObject* parent = nullptr);

    // A progress text: shown now when the last was shown long enough ago, else later.
    void progress(const QString& text);
    // A text shown at once (the end of a transfer, a state).
    void show(const QString& text);
    // A transfer begins: its first progress text waits a whole interval, so one that ends
    // sooner shows only its end and nothing is painted while its bytes move.
    void begin();

private:
    void showPending();

    Panel m_panel;
    QString m_pending;
    bool m_waiting = false;
    QElapsedTimer m_shown;
    QTimer m_later;
};
