// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QString>

#include <functional>

class QMainWindow;
class QWidget;

// What the service forms share in how they look and open.
namespace FormSetup {

// The font the forms were laid out in: 8.25-point bold sans serif. Their twips layouts assume it.
QFont font();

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
