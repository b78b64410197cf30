// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtDialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace {

// Puts the program's own dialog requests on Qt's ready-made dialogs and translates the answers
// back into the types of the Dialogs interface. Each call blocks until the user has answered,
// except showMessage, which leaves its box open and returns. A cancelled dialog is reported
// through the return value: Cancel, a null QString or std::nullopt. No state is kept between
// calls.
QMessageBox::Icon boxIcon(Dialogs::Icon icon)
{
    switch (icon) {
    case Dialogs::Icon::Information:
        return QMessageBox::Information;
    case Dialogs::Icon::Warning:
        return QMessageBox::Warning;
    case Dialogs::Icon::Critical:
        return QMessageBox::Critical;
    case Dialogs::Icon::Question:
        return QMessageBox::Question;
    case Dialogs::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

Dialogs::Answer QtDialogs::messageBox(const QString& text, const QString& title, Icon icon, Buttons buttons,
                                      QWidget* parent)
{
    QMessageBox box(parent);
    box.setText(text);
    // Qt would otherwise guess the format from the text, and a message holding something like
    // "<b>" would lose those characters to markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(title);
    box.setIcon(boxIcon(icon));
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case Buttons::RetryCancel:
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok:
        return Ok;
    case QMessageBox::Yes:
        return Yes;
    case QMessageBox::No:
        return No;
    case QMessageBox::Retry:
        return Retry;
    // Cancel lands here along with any result not listed above, so an unexpected one never counts
    // as consent.
    default:
        return Cancel;
    }
}

QObject* QtDialogs::showMessage(const QString& text, const QString& title, Icon icon, QWidget* parent)
{
    auto* box = new QMessageBox(boxIcon(icon), title, text, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::NonModal);
    // The box frees itself when closed, which matters most without a parent, since nothing else
    // would delete it. The returned pointer is dead from then on.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    return box;
}

QString QtDialogs::inputBox(const QString& prompt, const QString& title, const QString& defaultText,
                            QWidget* parent)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, defaultText, &ok);
    // Cancelling gives a null QString, so isEmpty() alone cannot tell it from a blank entry that
    // was accepted.
    return ok ? text : QString();
}

std::optional<QColor> QtDialogs::chooseColor(const QColor& initial, QWidget* parent)
{
    const QColor c = QColorDialog::getColor(initial, parent);
    // Qt reports a cancelled colour dialog only by returning an invalid colour.
    return c.isValid() ? std::optional<QColor>(c) : std::nullopt;
}

std::optional<QFont> QtDialogs::chooseFont(const QFont& initial, QWidget* parent)
{
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, initial, parent);
    // On cancel Qt hands back the initial font, a usable value, so only the flag tells a choice
    // from a cancellation.
    return ok ? std::optional<QFont>(f) : std::nullopt;
}

QString QtDialogs::openFile(const QString& title, const QString& dir, const QString& filter, QWidget* parent)
{
    return QFileDialog::getOpenFileName(parent, title, dir, filter);
}

QString QtDialogs::saveFile(const QString& title, const QString& proposed, const QString& filter,
                            QWidget* parent)
{
    // Qt itself asks before an existing file is chosen for overwriting; this returns the path and
    // writes nothing.
    return QFileDialog::getSaveFileName(parent, title, proposed, filter);
}
