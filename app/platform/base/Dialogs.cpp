// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dialogs.h"

// Stands in for real dialogs: each call is first recorded in shown, then answered from the front
// of its queue, or with a default when that queue is empty. Answers must therefore be queued in
// the order the dialogs will come up. texts() gives the recorded texts in the order shown.
QStringList ScriptedDialogs::texts() const
{
    QStringList list;
    for (const Shown& s : shown)
        list << s.text;
    return list;
}

// Appends before calling showing, so the callback already finds the entry in shown and can still
// queue the answer this very dialog will take.
void ScriptedDialogs::record(const Shown& what)
{
    shown.append(what);
    if (showing)
        showing(what);
}

QObject* ScriptedDialogs::showMessage(const QString& text, const QString& title, Icon icon, QWidget*)
{
    record({QStringLiteral("message"), text, title, icon, false});
    if (!keepMessagesOpen)
        return nullptr;
    m_open.push_back(std::make_unique<QObject>());
    return m_open.back().get();
}

Dialogs::Answer ScriptedDialogs::messageBox(const QString& text, const QString& title, Icon icon,
                                            Buttons buttons, QWidget*)
{
    record({QStringLiteral("message"), text, title, icon});
    if (!answers.isEmpty())
        return answers.takeFirst();
    return (buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel) ? Yes : Ok;
}

QString ScriptedDialogs::inputBox(const QString& prompt, const QString& title, const QString& defaultText,
                                  QWidget*)
{
    record({QStringLiteral("input"), prompt, title, Icon::None});
    return inputs.isEmpty() ? defaultText : inputs.takeFirst();
}

std::optional<QColor> ScriptedDialogs::chooseColor(const QColor&, QWidget*)
{
    record({QStringLiteral("color"), {}, {}, Icon::None});
    // A queued nullopt plays a cancelled dialog, the same as an empty queue.
    return colors.isEmpty() ? std::nullopt : colors.takeFirst();
}

std::optional<QFont> ScriptedDialogs::chooseFont(const QFont&, QWidget*)
{
    record({QStringLiteral("font"), {}, {}, Icon::None});
    return fonts.isEmpty() ? std::nullopt : fonts.takeFirst();
}

QString ScriptedDialogs::openFile(const QString& title, const QString&, const QString& filter, QWidget*)
{
    record({QStringLiteral("file"), filter, title, Icon::None});
    return files.isEmpty() ? QString() : files.takeFirst();
}

QString ScriptedDialogs::saveFile(const QString& title, const QString&, const QString& filter, QWidget*)
{
    record({QStringLiteral("save"), filter, title, Icon::None});
    // Shares the files queue with openFile, so paths for both are taken in the order of the calls.
    return files.isEmpty() ? QString() : files.takeFirst();
}
