// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dialogs.h"

QStringList ScriptedDialogs::texts() const
{
    QStringList list;
    for (const Shown& s : shown)
        list << s.text;
    return list;
}

Dialogs::Answer ScriptedDialogs::messageBox(const QString& text, const QString& title, Icon icon,
                                            Buttons buttons, QWidget*)
{
    shown.append({QStringLiteral("message"), text, title, icon});
    if (!answers.isEmpty())
        return answers.takeFirst();
    return (buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel) ? Yes : Ok;
}

QString ScriptedDialogs::inputBox(const QString& prompt, const QString& title, const QString& defaultText,
                                  QWidget*)
{
    shown.append({QStringLiteral("input"), prompt, title, Icon::None});
    return inputs.isEmpty() ? defaultText : inputs.takeFirst();
}

std::optional<QColor> ScriptedDialogs::chooseColor(const QColor&, QWidget*)
{
    shown.append({QStringLiteral("color"), {}, {}, Icon::None});
    return colors.isEmpty() ? std::nullopt : colors.takeFirst();
}

std::optional<QFont> ScriptedDialogs::chooseFont(const QFont&, QWidget*)
{
    shown.append({QStringLiteral("font"), {}, {}, Icon::None});
    return fonts.isEmpty() ? std::nullopt : fonts.takeFirst();
}

QString ScriptedDialogs::openFile(const QString& title, const QString&, const QString& filter, QWidget*)
{
    shown.append({QStringLiteral("file"), filter, title, Icon::None});
    return files.isEmpty() ? QString() : files.takeFirst();
}

QString ScriptedDialogs::saveFile(const QString& title, const QString&, const QString& filter, QWidget*)
{
    shown.append({QStringLiteral("save"), filter, title, Icon::None});
    return files.isEmpty() ? QString() : files.takeFirst();
}
