// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dialogs.h"

// Shows real Qt dialogs.
class QtDialogs : public Dialogs {
public:
    // Runs a nested event loop until the user answers, so timers and socket events still arrive
    // and the caller's state may have changed on return.
    Answer messageBox(const QString& text, const QString& title, Icon icon, Buttons buttons,
                      QWidget* parent) override;
    // Returns at once. Hold the result in a QPointer if it is kept, because closing the box
    // deletes it.
    QObject* showMessage(const QString& text, const QString& title, Icon icon, QWidget* parent) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText,
                     QWidget* parent) override;
    // std::nullopt means the user cancelled.
    std::optional<QColor> chooseColor(const QColor& initial, QWidget* parent) override;
    std::optional<QFont> chooseFont(const QFont& initial, QWidget* parent) override;
    QString openFile(const QString& title, const QString& dir, const QString& filter,
                     QWidget* parent) override;
    QString saveFile(const QString& title, const QString& proposed, const QString& filter,
                     QWidget* parent) override;
};
