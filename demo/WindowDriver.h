// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QList>
#include <QLocalSocket>
#include <QObject>
#include <QTimer>

class QWidget;

// Lets a demo or a test work a running copy of the program through its windows, as a user
// would: it finds widgets by the object names the windows give them, clicks, types, drags,
// answers the box that is up, and reads back the texts and pictures a user would see. It knows
// nothing of the program's classes or protocol. Requests and replies are JSON lines on a local
// socket; actions are carried out after their reply, from the event loop, so an action that
// opens a box or waits inside the program never holds up the driver.
//
// A widget is named "Window/child": the object name of a shown top-level window and that of a
// widget or action inside it; "Window" alone is the window itself.
class WindowDriver : public QObject {
    Q_OBJECT
public:
    explicit WindowDriver(const QString& serverPath, QObject* parent = nullptr);

private:
    struct Wait {
        qint64 id;
        QJsonObject request;
        qint64 deadline;
    };

    void readRequests();
    void handle(const QJsonObject& request);
    void reply(qint64 id, QJsonObject answer);
    void replyError(qint64 id, const QString& error);
    // A wait's condition holds: replies and returns true.
    bool settle(const Wait& wait);
    void watch(QObject* target);

private slots:
    void checkWaits();

private:
    QLocalSocket m_socket;
    QByteArray m_pending;
    QList<Wait> m_waits;
    QTimer m_waitTimer;
};
