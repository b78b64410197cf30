// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenPointer.h"

#include <QCursor>
#include <QGuiApplication>

namespace ScreenPointer {

bool isDefault()
{
    return QGuiApplication::overrideCursor() == nullptr;
}

Qt::CursorShape shape()
{
    const QCursor* c = QGuiApplication::overrideCursor();
    return c ? c->shape() : Qt::ArrowCursor;
}

void set(Qt::CursorShape shape)
{
    if (shape == Qt::ArrowCursor) {
        restoreDefault();
        return;
    }
    // Keep at most one override on the stack, so one restore always returns to the default.
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    else
        QGuiApplication::setOverrideCursor(QCursor(shape));
}

void restoreDefault()
{
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

} // namespace ScreenPointer
