// SPDX-License-Identifier: GPL-3.0-or-later
#include "IrcDirectory.h"

#include "DirectoryWindow.h"
#include "FormSetup.h"

IrcDirectory::IrcDirectory(CallView& view, SettingsStore& store, Dialogs& dialogs, LogSink& log)
    : m_view(view), m_store(store), m_dialogs(dialogs), m_log(log)
{}

IrcDirectory::~IrcDirectory()
{
    // A window still open goes with the program; a closed one has deleted itself.
    if (m_window)
        delete m_window.data();
}

void IrcDirectory::open(QWidget* mainWindow)
{
    if (!m_window)
        m_window = new DirectoryWindow(m_view, m_store, m_dialogs, m_log, mainWindow);
    FormSetup::bringToFront(*m_window);
}

DirectoryWindow* IrcDirectory::window() const
{
    return m_window.data();
}
