// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QMainWindow;
class QWidget;

// What the service forms share in how they look and open.
namespace FormSetup {

// The font the forms use: the application's (the desktop's) font.
QFont font();
// How much the forms' twips sizes grow for that font: 1 at 9 points or less, its height over
// a 9-point font's above.
double scale();
// A rectangle or size of the design, in twips at 9 points, as device-independent pixels for the
// application's font.
QRect twips(int x, int y, int width, int height);
QSize twipsSize(int width, int height);

// Shows a form, or brings an open one to the front, and gives it the focus.
void bringToFront(QWidget& form);

// The tool bar "Toolbar1" of a service window: a Help button that calls onHelp, a separator, and
// a Close button that closes the window.
void addHelpCloseToolbar(QMainWindow& window, const std::function<void()>& onHelp);

// Escape and Ctrl+W close the window, as its close box does.
void closeOnEscape(QWidget& window);

// The time of day in the system's long format, less the time-zone name it may carry.
QString timeOfDay();

} // namespace FormSetup
