// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>

class CallView;
class Dialogs;
class DirectoryWindow;
class LogSink;
class QWidget;
class SettingsStore;

// The program's one directory window: opened without blocking from the main window's "IRC
// Server" menu item and its IRC button, made afresh after each close.
class IrcDirectory {
public:
    // view receives the addresses transferred.
    IrcDirectory(CallView& view, SettingsStore& store, Dialogs& dialogs, LogSink& log);
    ~IrcDirectory();
    IrcDirectory(const IrcDirectory&) = delete;
    IrcDirectory& operator=(const IrcDirectory&) = delete;

    // Shows the window, loading it first; an open window comes to the front. mainWindow (may be
    // null) takes the focus after a transfer.
    void open(QWidget* mainWindow = nullptr);
    // The open window, else null.
    DirectoryWindow* window() const;

private:
    CallView& m_view;
    SettingsStore& m_store;
    Dialogs& m_dialogs;
    LogSink& m_log;
    QPointer<DirectoryWindow> m_window;
};
