// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

// The role follows what the widget is now: a screen reader may ask for the interface while the
// widget is still being built without a parent, and the interface is kept for its lifetime.
class PlainWidgetAccessible : public QAccessibleWidget {
public:
    explicit PlainWidgetAccessible(QWidget* widget) : QAccessibleWidget(widget) {}
    QAccessible::Role role() const override
    {
        return widget()->isWindow() ? QAccessible::Window : QAccessibleWidget::role();
    }
};

QAccessibleInterface* plainWindow(const QString& className, QObject* object)
{
    // Asked once per class, from the most derived one up: "QWidget" is reached only when no
    // class below it (a menu, a label, a main window, a dialog) has an interface of its own.
    // Plain QWidget objects stay with the toolkit.
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || className != QLatin1String("QWidget") ||
        object->metaObject() == &QWidget::staticMetaObject)
        return nullptr;
    return new PlainWidgetAccessible(widget);
}

} // namespace

void InstallWindowAccessibility()
{
    // Installing again replaces the factory rather than adding a second one.
    QAccessible::removeFactory(plainWindow);
    QAccessible::installFactory(plainWindow);
}
