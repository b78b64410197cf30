// SPDX-License-Identifier: GPL-3.0-or-later
// Every window at the default and at a large desktop font (20 points): each label's and button's text fits
// its control, and each control lies inside the widget that holds it, so nothing is clipped.
#include <EveryWindow.h>
#include <ExitAfterTests.h>
#include <ProgramWindow.h>
#include <TestPlatform.h>

#include "AboutWindow.h"
#include "CaptureSettingsDialog.h"
#include "ChatService.h"
#include "ComponentSetup.h"
#include "DelayService.h"
#include "Help.h"
#include "IrcDirectory.h"
#include "ScribbleService.h"
#include "SensitivityDialog.h"
#include "ServiceWindows.h"
#include "SettingsDialog.h"
#include "SoundPreview.h"
#include "SystemMessagesWindow.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

namespace {

// Names a widget for a failure line as window/widget. A widget without an object name goes by its
// class, so an unnamed label in a window called Foo reads "Foo/QLabel".
QString name(const QWidget* w)
{
    return w->window()->objectName() + QLatin1Char('/') +
           (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
}

// The controls under a window whose text does not fit them, or that reach out of their parent.
QStringList clipped(QWidget* window)
{
    QStringList out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Pages of a tab widget that are not showing are not visible either, so they are checked
        // only after nothingIsClipped has turned to them. Child windows are passed over here
        // because the caller meets them as top-level widgets.
        if (!w->isVisible() || w->isWindow())
            continue;
        // Inside a scrolled view, reaching out of sight is what scrolling is for.
        bool scrolled = false;
        for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
            scrolled = scrolled || qobject_cast<QAbstractScrollArea*>(p);
        if (scrolled)
            continue;
        const bool control = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                             qobject_cast<QLineEdit*>(w) || qobject_cast<QGroupBox*>(w);
        if (!control)
            continue;
        const QWidget* parent = w->parentWidget();
        // geometry() is in the parent's coordinates, so the parent counts as a rectangle at 0,0.
        // In a parent 100 wide, a control at x 90 may be 10 wide but not 11.
        if (!QRect(QPoint(), parent->size()).contains(w->geometry()))
            out << name(w) + QStringLiteral(" reaches out of its parent");
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            const QFontMetrics fm(label->font());
            const QRect room = label->contentsRect();
            if (label->wordWrap()) {
                // A wrapped label takes its width as given and grows downwards, so only its height
                // can fall short.
                if (label->heightForWidth(label->width()) > label->height())
                    out << name(w) + QStringLiteral(" '%1' needs more height").arg(label->text());
            } else {
                // The mnemonic flag keeps the ampersand out of the measure: "&Exit" is measured as
                // "Exit".
                const QSize text = fm.size(Qt::TextShowMnemonic, label->text());
                if (text.width() > room.width() || text.height() > room.height())
                    out << name(w) + QStringLiteral(" '%1' is cut").arg(label->text());
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) {
            // The size hint covers the frame and any icon as well as the text, so it is compared
            // with the whole button.
            const QSize need = button->sizeHint();
            if (need.width() > button->width() || need.height() > button->height())
                out << name(w) + QStringLiteral(" '%1' is cut").arg(button->text());
        } else if (auto* edit = qobject_cast<QLineEdit*>(w);
                   edit && !qobject_cast<const QComboBox*>(parent)) {
            // A line edit scrolls sideways, so a long text is no failure and only the height
            // counts. The edit inside a combo box is left out of this check, but not of the parent
            // check above.
            if (edit->minimumSizeHint().height() > edit->height())
                out << name(w) + QStringLiteral(" is too low for its text");
        }
    }
    return out;
}

} // namespace

class TestLargeFont : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(ComponentSetup::ensureRegistered(&error), qPrintable(error));
        m_platform.setStartup(QStringLiteral("SNDMode"), QStringLiteral("0"));
    }

    void nothingIsClipped_data()
    {
        QTest::addColumn<double>("points");
        QTest::newRow("the default 9 points") << 9.0;
        QTest::newRow("a large 20 points") << 20.0;
    }
    void nothingIsClipped()
    {
        QFETCH(double, points);
        QFont font = QApplication::font();
        font.setPointSizeF(points);
        // Set before the windows are built, so that their first layout already uses this size.
        // Each row sets its own size, since the application font outlasts the row.
        QApplication::setFont(font);
        ProgramWindow program(m_platform);
        MainWindow& form = program.form;
        // Declared after the program, so it is destroyed before it.
        EveryWindow every(program, m_platform);
        SettingsDialog& settings = every.settings;

        // The layouts the new windows asked for run first.
        QCoreApplication::processEvents();
        QStringList failures;
        int windows = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            ++windows;
            failures << clipped(w);
        }
        // Each page of Settings, as its tab shows it.
        if (auto* tabs = settings.findChild<QTabWidget*>())
            for (int i = 1; i < tabs->count(); ++i) {
                // Starts at page 1, as the pass over the top-level windows covers the page that
                // was showing then.
                tabs->setCurrentIndex(i);
                QCoreApplication::processEvents();
                failures << clipped(&settings);
            }
        // Without this count the test would pass if no window had opened at all.
        QVERIFY(windows >= 14);
        // Controls of Settings outside the tabs are checked again with each page and would be
        // listed several times.
        failures.removeDuplicates();
        for (const QString& f : failures)
            qWarning("%s", qPrintable(f));
        QVERIFY2(failures.isEmpty(), "clipped (above)");
        form.close();
    }

private:
    TestPlatform m_platform;
};

int main(int argc, char* argv[])
{
    return execAndExit<QApplication, TestLargeFont>(argc, argv);
}

#include "tst_largefont.moc"
