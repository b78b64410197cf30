// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

#include <cstdint>

// One whiteboard step as it travels on Sock6: 11 bytes, little-endian. cmd (2 bytes), 2 reserved
// bytes (zero), vl1 (4 bytes), and only the low three bytes of vl2: the receiver reads vl2 back
// zero-extended (0 to 16,777,215), so negative values or values from 2^24 up do not survive.
struct ScribbleRecord {
    int16_t cmd = 0;
    int32_t vl1 = 0;
    int32_t vl2 = 0;

    static constexpr int WireSize = 11;

    QByteArray encode() const;
    // Reads the first WireSize bytes of bytes (which must hold at least that many).
    static ScribbleRecord decode(const char* bytes);

    bool operator==(const ScribbleRecord&) const = default;
};

// Command codes.
namespace ScribbleCmd {
inline constexpr int16_t PictureShown = 0; // raised locally when a picture has fully arrived
inline constexpr int16_t Clear = 1;
inline constexpr int16_t Press = 2;
inline constexpr int16_t FreeHand = 3;
inline constexpr int16_t Width = 4;
inline constexpr int16_t Color = 5;
inline constexpr int16_t PictureSize = 6;
inline constexpr int16_t PictureDone = 7;
inline constexpr int16_t PictureReady = 8;
inline constexpr int16_t Tool = 9;
inline constexpr int16_t Shape = 10;
inline constexpr int16_t TextFirst = 11;
inline constexpr int16_t TextMore = 12;
inline constexpr int16_t TextPlace = 13;
inline constexpr int16_t FontStyle = 14;
inline constexpr int16_t FontSize = 15;
inline constexpr int16_t FontNameFirst = 16;
inline constexpr int16_t FontNameMore = 17;
inline constexpr int16_t WindowSize = 18;
} // namespace ScribbleCmd

// How values are carried in a record's fields.
namespace ScribbleValue {
// Booleans travel as -1 and 0 and read back as "not zero".
inline constexpr int32_t True = -1;
inline int32_t fromBool(bool value)
{
    return value ? True : 0;
}
// Colours as 0x00BBGGRR; the top byte is ignored on receipt.
int32_t fromColor(const QColor& color);
QColor toColor(int32_t value);
// Characters as their single-byte code (Latin-1 here); one outside it travels as '?'. A code a
// peer sends outside 1..255 reads as '?' as well.
int32_t fromChar(QChar c);
QChar toChar(int32_t code);
// Whole numbers as the protocol rounds them: to nearest, halves to the even neighbour.
int64_t round(double value);
} // namespace ScribbleValue

// A text or font name as records of two characters each: first with firstCmd, the rest with
// moreCmd; an odd length gets one trailing space. An empty text gives no records.
QList<ScribbleRecord> packPairs(int16_t firstCmd, int16_t moreCmd, const QString& text);
// The same packing over bytes (a text's UTF-8, when both sides agreed on it): each byte is one
// code, an odd count gets one trailing space.
QList<ScribbleRecord> packBytes(int16_t firstCmd, int16_t moreCmd, const QByteArray& bytes);
// What a peer that reads single-byte codes makes of text: characters outside Latin-1 as '?'.
QString asSingleByte(const QString& text);
