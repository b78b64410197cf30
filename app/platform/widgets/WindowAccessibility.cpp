// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialog>
#include <QMainWindow>

namespace {

QAccessibleInterface* plainWindow(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    // Asked for the most derived class first: answer only there, and leave main windows and
    // dialogs (which already say what they are) to the toolkit.
    if (!widget || !widget->isWindow() || className != QLatin1String(object->metaObject()->className()) ||
        qobject_cast<QMainWindow*>(widget) || qobject_cast<QDialog*>(widget) ||
        object->metaObject() == &QWidget::staticMetaObject)
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

} // namespace

void InstallWindowAccessibility()
{
    // Installing again replaces the factory rather than adding a second one.
    QAccessible::removeFactory(plainWindow);
    QAccessible::installFactory(plainWindow);
}
