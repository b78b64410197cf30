// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dialogs.h"

#include <QtDebug>

namespace {

// Routes modal questions through one replaceable object: current() gives the dialogs last
// installed, or the unattended fallback when this pointer is null. The fallback answers at once
// without a window. The scripted variant first records each request in shown, then takes the
// oldest queued answer for that kind of box, or a default once the queue is empty. The pointer
// does not own its object, which must stay alive while installed.
Dialogs* installed = nullptr;

// Answers while no dialogs are installed (the program installs its Qt dialogs at start): what a
// user who chose nothing would answer, with the text on the log so it is not lost.
class UnattendedDialogs : public Dialogs {
public:
    Answer messageBox(const QString& text, const QString& title, Icon, Buttons buttons, QWidget*) override
    {
        qWarning("%s: %s", qPrintable(title), qPrintable(text));
        switch (buttons) {
        case Buttons::Ok:
            return Ok;
        case Buttons::YesNo:
            return No;
        // Covers OkCancel, YesNoCancel and RetryCancel, which all offer Cancel.
        default:
            return Cancel;
        }
    }
    QString inputBox(const QString&, const QString&, const QString&, QWidget*) override { return {}; }
    std::optional<QColor> chooseColor(const QColor&, QWidget*) override { return std::nullopt; }
    std::optional<QFont> chooseFont(const QFont&, QWidget*) override { return std::nullopt; }
    QString openFile(const QString&, const QString&, const QString&, QWidget*) override { return {}; }
    QString saveFile(const QString&, const QString&, const QString&, QWidget*) override { return {}; }
};

} // namespace

Dialogs& Dialogs::current()
{
    // Built on the first call and kept for the rest of the run, so the reference outlives the
    // call.
    static UnattendedDialogs unattended;
    return installed ? *installed : unattended;
}

void Dialogs::install(Dialogs* dialogs)
{
    installed = dialogs;
}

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
    // The queued answer is not checked against buttons: a queued No is returned even for an Ok
    // box.
    if (!answers.isEmpty())
        return answers.takeFirst();
    return (buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel) ? Yes : Ok;
}

QString ScriptedDialogs::inputBox(const QString& prompt, const QString& title, const QString& defaultText,
                                  QWidget*)
{
    shown.append({QStringLiteral("input"), prompt, title, Icon::None});
    // A queued empty text plays a cancelled box; an empty queue accepts defaultText instead.
    return inputs.isEmpty() ? defaultText : inputs.takeFirst();
}

std::optional<QColor> ScriptedDialogs::chooseColor(const QColor&, QWidget*)
{
    shown.append({QStringLiteral("color"), {}, {}, Icon::None});
    // A queued nullopt cancels this call only and leaves later colours for the next ones.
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
    // The queue is shared with openFile, so files must be queued in the order of the calls to
    // both.
    return files.isEmpty() ? QString() : files.takeFirst();
}
