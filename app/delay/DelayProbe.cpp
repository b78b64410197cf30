// SPDX-License-Identifier: GPL-3.0-or-later
#include "DelayProbe.h"

#include <QLocale>

#include <cmath>

std::optional<QString> DelayProbe::probe(uint32_t now)
{
    if (!DelayReady)
        return std::nullopt;
    DelayReady = false;
    return QStringLiteral("Delay") + QString::number(static_cast<int32_t>(now));
}

std::optional<int32_t> DelayProbe::complete(const QString& argument, uint32_t now)
{
    DelayReady = true;
    // Plain decimal only: an optional minus sign and digits, as every copy sends it.
    const qsizetype digitsFrom = argument.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (argument.size() == digitsFrom)
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < argument.size(); ++i) {
        if (argument[i] < QLatin1Char('0') || argument[i] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const int sent = argument.toInt(&ok);
    if (!ok)
        return std::nullopt;
    // Unsigned subtraction is exact modulo 2^32, so a round trip across the counter's wrap
    // comes out right.
    return static_cast<int32_t>(now - static_cast<uint32_t>(sent));
}

std::optional<int> DelayProbe::intervalMs(const QString& seconds)
{
    const QString text = seconds.trimmed();
    bool ok = false;
    double value = QLocale::c().toDouble(text, &ok);
    if (!ok)
        value = QLocale::system().toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    const double ms = value * 1000.0;
    if (!(ms >= 0.0 && ms < MaxIntervalMs + 1.0))
        return std::nullopt;
    // Nearest, halves to the even neighbour, as the program converts every real number.
    double whole = std::round(ms);
    if (std::abs(ms - std::trunc(ms)) == 0.5)
        whole = 2.0 * std::round(ms / 2.0);
    const int rounded = static_cast<int>(whole);
    if (rounded < 0 || rounded > MaxIntervalMs)
        return std::nullopt;
    return rounded;
}
