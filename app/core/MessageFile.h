// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>

// The message file of the answering machine exchange: the received greeting ("TempMsg.wav") on
// the caller, a left message ("Msg" n ".gsm") on the answerer. One for the program; whoever
// opens it closes what was open before.
QFile& messageFile();
