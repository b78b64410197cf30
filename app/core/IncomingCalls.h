// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "IncomingCallGate.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

class LogSink;
class ProgramState;
class SettingsStore;

// The gate of one session, fed from the settings: at every knock it reads "Accept calls from"
// ([Startup] AcceptFrom) and the address book ([AddBook]) afresh, and with "people in my
// address book" it keeps the book's names looked up in the background (at start, then at most
// once a minute per name when someone knocks), so a knock never waits for a look-up. Its lines
// go to System Messages.
class IncomingCalls : public QObject {
    Q_OBJECT
public:
    static constexpr int LookUpAgainMs = 60000;

    IncomingCalls(SettingsStore& settings, ProgramState& state, LogSink& log, QObject* parent = nullptr);

    // A caller at address knocks: what to do with it (already logged).
    IncomingCallGate::Decision knock(const QString& address);

    IncomingCallGate& gate() { return m_gate; }

signals:
    // A look-up of one of the book's names has come back.
    void namesLookedUp();

private:
    void refresh();
    void lookUpNames();

    SettingsStore& m_settings;
    ProgramState& m_state;
    LogSink& m_log;
    IncomingCallGate m_gate;
    QElapsedTimer m_clock;
    QHash<QString, qint64> m_askedAt; // name -> when its latest look-up started
    QSet<QString> m_pending;
    bool m_toldNoLookUp = false;
};
