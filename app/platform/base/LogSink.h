// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where the program's parts write their System Messages lines. The program's sink is the System
// Messages model; a part that logs is handed the sink it writes to.
class LogSink {
public:
    virtual ~LogSink() = default;

    // Adds a line to the System Messages window.
    virtual void LogMessage(const QString& text) = 0;
};
