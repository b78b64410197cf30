// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormSetup.h"

#include "PictureLists.h"
#include "Twips.h"

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QKeySequence>
#include <QLocale>
#include <QMainWindow>
#include <QTime>
#include <QToolBar>
#include <QWidget>

#include <algorithm>

namespace FormSetup {

// Gives the service forms a common font, size, tool bar, closing keys and time text. Sizes are
// designed in twips for a 9-point font: scale compares that font's height with the application's,
// and twips and twipsSize apply the ratio before converting to pixels.
QFont font()
{
    return QApplication::font();
}

double scale()
{
    // The design's sizes fit a 9-point font; at the desktop's font they grow with its height.
    QFont reference = QApplication::font();
    reference.setPointSizeF(9);
    const double ratio = QFontMetricsF(QApplication::font()).height() / QFontMetricsF(reference).height();
    // Heights of 18 over 15 give 1.2; 12 over 15 would give 0.8 and is raised to 1, so forms never
    // shrink below their design.
    return std::max(1.0, ratio);
}

QRect twips(int x, int y, int width, int height)
{
    const double s = scale();
    // Each scaled value is cut to whole twips first: 1001 at a scale of 1.5 becomes 1501.
    return QRect(Twips::toPixelsPoint(int(x * s), int(y * s)),
                 Twips::toPixels(int(width * s), int(height * s)));
}

QSize twipsSize(int width, int height)
{
    return twips(0, 0, width, height).size();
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
    QObject::connect(help, &QAction::triggered, &window, [onHelp] {
        // Calling an empty std::function would throw, so a window without help may pass one.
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
    // The shortcuts work only once the action is added to a widget; being its parent is not
    // enough.
    window.addAction(keys);
}

QString timeOfDay()
{
    // Drop the unquoted 't' fields only, so quoted literal text in a locale's format stays whole.
    const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    QString kept;
    bool quoted = false;
    for (const QChar c : format) {
        // A doubled quote flips the flag twice and so leaves it as it was.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (quoted || c != QLatin1Char('t'))
            kept += c;
    }
    // Dropping the field can leave a space behind: "HH:mm:ss t" becomes "HH:mm:ss ", which
    // simplified trims.
    return QLocale::system().toString(QTime::currentTime(), kept.simplified());
}

} // namespace FormSetup
