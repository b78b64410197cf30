// SPDX-License-Identifier: GPL-3.0-or-later
// Every window a user meets, walked as a screen reader walks it: each interactive control and
// each list has an accessible name, and each window is exposed as a window.
#include <EveryWindow.h>
#include <ExitAfterTests.h>
#include <ProgramWindow.h>
#include <TestPlatform.h>

#include "AboutWindow.h"
#include "CaptureSettingsDialog.h"
#include "ChatService.h"
#include "ComponentSetup.h"
#include "DelayService.h"
#include "Dialogs.h"
#include "Help.h"
#include "HelpViewer.h"
#include "IrcDirectory.h"
#include "ScribbleService.h"
#include "SensitivityDialog.h"
#include "ServiceWindows.h"
#include "SettingsDialog.h"
#include "SettingsStore.h"
#include "SoundPreview.h"
#include "SystemMessagesWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// The interactive controls and lists under a window that a screen reader could not name.
QStringList unnamed(QWidget* window)
{
    using R = QAccessible::Role;
    // Only these roles must have a name; labels, panes and other roles are walked through but not
    // reported.
    static const QSet<R> interactive{R::PushButton,   R::CheckBox,    R::RadioButton, R::ComboBox,
                                     R::EditableText, R::List,        R::Table,       R::Tree,
                                     R::Slider,       R::SpinBox,     R::ButtonMenu,  R::ButtonDropDown,
                                     R::PageTab,      R::ProgressBar, R::Dial};
    QStringList out;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(QAccessibleInterface*, const QString&)> walk = [&](QAccessibleInterface* iface,
                                                                          const QString& path) {
        if (!iface || !iface->isValid())
            return;
        const QObject* object = iface->object();
        // Each step of the path is the object's name, or its role in hexadecimal when it has none.
        // The window appears twice, as the starting path and as the first node: an unnamed push
        // button directly in Talk reads "Talk/Talk/2b".
        const QString here =
            path + QLatin1Char('/') +
            (object && !object->objectName().isEmpty() ? object->objectName()
                                                       : QString::number(int(iface->role()), 16));
        // A name of blanks counts as none. Invisible controls are not reported, but their children
        // are still visited.
        if (interactive.contains(iface->role()) && !iface->state().invisible &&
            iface->text(QAccessible::Name).trimmed().isEmpty())
            out << here;
        for (int i = 0; i < iface->childCount(); ++i)
            walk(iface->child(i), here);
    };
    walk(QAccessible::queryAccessibleInterface(window), window->objectName());
    return out;
}

// Main windows and dialog boxes both pass; a top-level widget with any other role fails.
bool exposedAsWindow(QWidget* window)
{
    const QAccessible::Role role = QAccessible::queryAccessibleInterface(window)->role();
    return role == QAccessible::Window || role == QAccessible::Dialog;
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // If registration fails, Qt Test runs none of the test functions. The startup setting is
        // made here, before a ProgramWindow is built on the same platform.
        QString error;
        QVERIFY2(ComponentSetup::ensureRegistered(&error), qPrintable(error));
        m_platform.setStartup(QStringLiteral("SNDMode"), QStringLiteral("0"));
    }

    void everyWindowNamesItsControls()
    {
        ProgramWindow program(m_platform);
        MainWindow& form = program.form;
        // Declared after program, which it works on, and so destroyed first.
        EveryWindow every(program, m_platform);

        // topLevelWidgets() also lists hidden widgets, which a user does not meet.
        QList<QWidget*> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                windows << w;
        // Without this floor, windows that failed to open would simply not be checked and the test
        // would still pass.
        QVERIFY(windows.size() >= 14);
        // Gathered over all the windows, so one run reports every unnamed control instead of
        // stopping at the first.
        QStringList failures;
        for (QWidget* w : windows) {
            failures << unnamed(w);
            if (!exposedAsWindow(w))
                failures << w->objectName() + QStringLiteral(" is not exposed as a window");
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        form.close();
    }

private:
    // Shared by initTestCase() and the test, which is how the startup setting reaches the program.
    TestPlatform m_platform;
};

int main(int argc, char* argv[])
{
    return execAndExit<QApplication, TestAccessibility>(argc, argv);
}

#include "tst_accessibility.moc"
