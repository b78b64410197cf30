// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>

class CallView;
class IRCServer;
class QWidget;
class SettingsStore;

// The program's one directory window: opened without blocking from the main window's "IRC
// Server" menu item and its IRC button, made afresh after each close.
class IrcDirectory {
public:
    IrcDirectory(CallView& view, SettingsStore& store, QWidget* mainWindow = nullptr);
    ~IrcDirectory();
    IrcDirectory(const IrcDirectory&) = delete;
    IrcDirectory& operator=(const IrcDirectory&) = delete;

    // Shows the window, loading it first; an open window comes to the front.
    void open();
    // The open window, else null.
    IRCServer* window() const { return m_window.data(); }

private:
    CallView& m_view;
    SettingsStore& m_store;
    QWidget* m_mainWindow;
    QPointer<IRCServer> m_window;
};
