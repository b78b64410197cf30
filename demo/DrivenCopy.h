// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// One copy of the program binary, started in its own profile and working folder with the
// window driver loaded, and worked through its windows. Every call waits for the copy's reply
// (or its time-out); a reply is {"ok": true, ...} or {"ok": false, "error": ...}. The copy ends
// when this object goes, whatever state it is in.
class DrivenCopy {
public:
    // home: the profile and working folder (made, and given settings.ini); binDir: where the
    // program and plugins/generic/ are.
    DrivenCopy(const QString& name, const QString& home, const QString& binDir);
    ~DrivenCopy();
    DrivenCopy(const DrivenCopy&) = delete;
    DrivenCopy& operator=(const DrivenCopy&) = delete;

    // Writes the settings, starts the program with the arguments and waits until its driver is
    // in touch; false with a reason otherwise.
    bool start(const QByteArray& settings, const QStringList& arguments, QString* error);
    // Ends the copy: its driver closes the program; it is terminated, then killed, when it
    // does not go.
    void stop();
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 processId() const { return m_process.processId(); }

    const QString& name() const { return m_name; }
    const QString& home() const { return m_home; }
    // Steady-clock time (ns) at which the program was started.
    qint64 startedAt() const { return m_startedAt; }

    QJsonObject call(QJsonObject request, int timeoutMs = 15000);
    // Shorthands; each false (and lastError() says why) when the copy refused or timed out.
    bool click(const QString& widget);
    bool type(const QString& widget, const QString& text);
    bool key(const QString& widget, const QString& key);
    QString read(const QString& widget);
    // Waits for a condition on a widget ({"contains": ...}, {"visible": true}, ...); the reply
    // (with "at", the steady-clock time it held) or an empty object.
    QJsonObject waitFor(const QString& widget, QJsonObject condition, int timeoutMs = 15000);
    const QString& lastError() const { return m_lastError; }

private:
    QString m_name;
    QString m_home;
    QString m_binDir;
    QLocalServer m_server;
    std::unique_ptr<QLocalSocket> m_socket;
    QProcess m_process;
    QByteArray m_buffer;
    qint64 m_nextId = 1;
    qint64 m_startedAt = 0;
    QString m_lastError;
};

// Steady-clock time in ns, the clock the driver stamps its replies with.
qint64 steadyNs();
