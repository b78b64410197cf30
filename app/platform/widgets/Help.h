// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class CommonDialog;
class QWidget;

// The program's help file; every help call names it.
inline constexpr auto HelpFileName = "VELNARO.HLP";

// The main window's common dialog, program-wide so that every window's help goes through it.
CommonDialog& CMDialog1();

// Opens the help at the topic indexed by keyword ("Delay", "Chatting", ...).
void ShowHelpTopic(const QString& keyword);
// The contents, and the keyword search on the whole index. Errors are ignored.
void ShowHelpContents();
void ShowHelpSearch();
// The item-help popup of context number context, beside near.
void ShowHelpPopup(int context, QWidget* near);
