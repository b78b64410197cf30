// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The text of one chat record as it goes out on the chat socket:
//   number ": " text [CR] "$$XX$$" filler "$$ZZ$$"
// The carriage return marks a finished line; a live update of the line being typed has none.
// There is no escaping: marker text is removed from the line as the control channel does, so
// every record arrives whole.
namespace ChatRecord {

inline constexpr int FillerLength = 1000;
// A line is shown and kept in the history with at most this many characters.
inline constexpr qsizetype MaxShownLength = 4096;

// The 1000 characters "1" every record carries; peers ignore them.
const QString& filler();

// The shown form of a line: "12: hello".
QString numbered(int lineNo, const QString& text);

// A line as it is shown and kept: one longer than MaxShownLength is cut there and ends in a
// note that says so and how long it was.
QString capped(const QString& line);

QString finished(int lineNo, const QString& text);
QString live(int lineNo, const QString& text);

} // namespace ChatRecord
