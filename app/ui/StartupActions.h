// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <optional>

class CallSession;
class MainWindow;

// The start-up options that work the program as a user would (--call, --server,
// --answering-machine, --talk), for demos and tests. Each goes through the action its button or
// menu item calls, once the event loop runs (the window is up), and reacts to the session's
// signals: no widget is looked for and nothing is polled. The window and the session must outlive it.
class StartupActions : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::optional<QString> call;   // --call HOST: type HOST in the host box and press Connect
        bool server = false;           // --server: Options > Server, unless already ticked
        bool answeringMachine = false; // --answering-machine: View > Answering Machine
        // --talk: the voice sense toggle in every talk window that opens; with call, also Talk
        // once that call is up
        bool talk = false;
    };

    StartupActions(MainWindow& window, CallSession& session, const Options& options,
                   QObject* parent = nullptr);

private:
    void placeCall(const QString& host);
    void pressTalk();
    void senseVoice();

    MainWindow& m_window;
    CallSession& m_session;
    QMetaObject::Connection m_callUp;
};
