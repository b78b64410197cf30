// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormSetup.h"

#include "PictureLists.h"

#include <QAction>
#include <QKeySequence>
#include <QLocale>
#include <QMainWindow>
#include <QTime>
#include <QToolBar>
#include <QWidget>

namespace FormSetup {

// Small helpers that give windows a shared font, tool bar, closing keys and time text; each works
// on its own and keeps no state.
QFont font()
{
    QFont f(QStringLiteral("Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(8.25);
    f.setBold(true);
    return f;
}

void bringToFront(QWidget& form)
{
    form.show();
    form.raise();
    form.activateWindow();
}

void addHelpCloseToolbar(QMainWindow& window, const std::function<void()>& onHelp)
{
    QToolBar* bar = window.addToolBar(QStringLiteral("Toolbar1"));
    bar->setObjectName(QStringLiteral("Toolbar1"));
    bar->setMovable(false);
    QAction* help = bar->addAction(ImageList1(Pictures::HelpPicture), QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("Help"));
    help->setToolTip(QStringLiteral("Help"));
    bar->addSeparator();
    QAction* close = bar->addAction(ImageList1(Pictures::ClosePicture), QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("Close"));
    close->setToolTip(QStringLiteral("Close"));
    // The lambda holds its own copy of onHelp, since the caller's may be gone by the first click;
    // an empty function makes the button do nothing.
    QObject::connect(help, &QAction::triggered, &window, [onHelp] {
        if (onHelp)
            onHelp();
    });
    QObject::connect(close, &QAction::triggered, &window, &QWidget::close);
}

void closeOnEscape(QWidget& window)
{
    auto* keys = new QAction(&window);
    keys->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    QObject::connect(keys, &QAction::triggered, &window, &QWidget::close);
    // The shortcuts work only once the action is added to a widget; having the window as its
    // parent is not enough.
    window.addAction(keys);
}

QString timeOfDay()
{
    // Drop the unquoted 't' fields only, so quoted literal text in a locale's format stays whole.
    const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    QString kept;
    bool quoted = false;
    // The quotes themselves are kept, as toString() needs them to mark literal text. The format
    // "h:mm:ss AP t" becomes "h:mm:ss AP", with simplified() removing the space left at the end.
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (quoted || c != QLatin1Char('t'))
            kept += c;
    }
    return QLocale::system().toString(QTime::currentTime(), kept.simplified());
}

} // namespace FormSetup
