// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScribbleRecord.h"

#include <algorithm>
#include <cmath>

namespace {
// Writes the low bytes of value, least significant first, and drops higher bits silently. out must
// already reach offset + bytes.
void putLittle(QByteArray& out, int offset, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[offset + i] = char((value >> (8 * i)) & 0xFF);
}

uint32_t getLittle(const char* in, int bytes)
{
    uint32_t value = 0;
    // The step through uint8_t matters where char is signed: a byte 0xFF would otherwise widen to
    // 0xFFFFFFFF and overwrite the higher bytes.
    for (int i = 0; i < bytes; ++i)
        value |= uint32_t(uint8_t(in[i])) << (8 * i);
    return value;
}
} // namespace

QByteArray ScribbleRecord::encode() const
{
    QByteArray out(WireSize, '\0');
    putLittle(out, 0, uint16_t(cmd), 2);
    putLittle(out, 4, uint32_t(vl1), 4);
    // A vl2 of -1 goes out as FF FF FF, and decode turns that into 16,777,215.
    putLittle(out, 8, uint32_t(vl2), 3);
    return out;
}

ScribbleRecord ScribbleRecord::decode(const char* bytes)
{
    ScribbleRecord r;
    // Narrowing through uint16_t restores the sign, so FF FF reads back as -1.
    r.cmd = int16_t(uint16_t(getLittle(bytes, 2)));
    r.vl1 = int32_t(getLittle(bytes + 4, 4));
    r.vl2 = int32_t(getLittle(bytes + 8, 3));
    return r;
}

int32_t ScribbleValue::fromColor(const QColor& color)
{
    // Red 255, green 128, blue 0 gives 0x0080FF, which is 33023. Alpha is not carried.
    return int32_t(uint32_t(color.red()) | uint32_t(color.green()) << 8 | uint32_t(color.blue()) << 16);
}

QColor ScribbleValue::toColor(int32_t value)
{
    const auto v = uint32_t(value);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

int32_t ScribbleValue::fromChar(QChar c)
{
    // Works on one UTF-16 unit, so a character stored as a surrogate pair becomes two question
    // marks.
    return c.unicode() <= 0xFF ? int32_t(c.unicode()) : int32_t('?');
}

QChar ScribbleValue::toChar(int32_t code)
{
    return code >= 1 && code <= 0xFF ? QChar(char16_t(code)) : QChar(u'?');
}

int64_t ScribbleValue::round(double value)
{
    // NaN and the infinities give 0. The clamp below stays inside the int64_t range, because
    // converting a larger double is undefined.
    if (!std::isfinite(value))
        return 0;
    // The default rounding mode takes halves to the even neighbour.
    return int64_t(std::nearbyint(std::clamp(value, -9.0e18, 9.0e18)));
}

QList<ScribbleRecord> packBytes(int16_t firstCmd, int16_t moreCmd, const QByteArray& bytes)
{
    QByteArray work = bytes;
    if (work.size() % 2 != 0)
        work += ' ';
    QList<ScribbleRecord> records;
    // Bytes "abc" become {firstCmd, 97, 98} and {moreCmd, 99, 32}. A multi-byte UTF-8 character
    // can straddle two records.
    for (qsizetype i = 0; i + 1 < work.size(); i += 2)
        records.append(
            {i == 0 ? firstCmd : moreCmd, int32_t(uint8_t(work.at(i))), int32_t(uint8_t(work.at(i + 1)))});
    return records;
}

QString asSingleByte(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // The round trip also turns a NUL character into '?'.
    for (const QChar c : text)
        out += ScribbleValue::toChar(ScribbleValue::fromChar(c));
    return out;
}

QList<ScribbleRecord> packPairs(int16_t firstCmd, int16_t moreCmd, const QString& text)
{
    QList<ScribbleRecord> records;
    QString work = text;
    if (work.size() % 2 != 0)
        work += u' ';
    for (qsizetype i = 0; i + 1 < work.size(); i += 2) {
        records.append({i == 0 ? firstCmd : moreCmd, ScribbleValue::fromChar(work.at(i)),
                        ScribbleValue::fromChar(work.at(i + 1))});
    }
    return records;
}
