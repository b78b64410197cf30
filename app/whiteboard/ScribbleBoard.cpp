// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScribbleBoard.h"

#include "ScribbleLink.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Cuts a value to the limits of the target type instead of letting it wrap: 40000 becomes 32767 as
// a 16-bit number, where a plain cast would give -25536.
template <typename Int> Int saturate(int64_t value)
{
    return Int(std::clamp<int64_t>(value, std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max()));
}

// A Long or Integer from a mouse coordinate, rounded as the protocol rounds.
int32_t toLong(double value)
{
    return saturate<int32_t>(ScribbleValue::round(value));
}
int16_t toInteger(double value)
{
    return saturate<int16_t>(ScribbleValue::round(value));
}

// Used for the peer's values, which are refused when out of range; this side's mouse coordinates
// are cut to the range by saturate instead.
bool fitsInteger(int32_t value)
{
    return value >= std::numeric_limits<int16_t>::min() && value <= std::numeric_limits<int16_t>::max();
}

// Removes only the space character, so tabs and line breaks stay. A text made of spaces alone
// becomes empty, which placeRemoteText treats as nothing to draw.
QString withoutTrailingSpaces(QString text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == u' ')
        --end;
    text.truncate(end);
    return text;
}
} // namespace

ScribbleBoard::ScribbleBoard(ScribbleLink& link) : m_link(link) {}

// Starts afresh for a newly opened window. Received data is dropped so that nothing from the
// previous session is replayed on the clean surface, and the font goes out after the reset, so the
// peer learns the one now in use.
void ScribbleBoard::load()
{
    m_state.reset();
    m_surface.reset();
    dropReceived();
    const QFont& f = m_surface.font;
    SendFontInfo(f.italic(), f.bold(), toLong(f.pointSizeF()), f.underline(), f.family());
    changed();
}

void ScribbleBoard::chooseTool(int tool, const QString& text)
{
    if (tool < 1 || tool > 6)
        return;
    m_state.SelectedTool = int16_t(tool);
    if (tool == 2) {
        // Nothing to pack for an empty text; the Text tool then stamps nothing (see mousePress).
        // This side stamps what the peer will draw: without UTF-8, characters it cannot take
        // arrive as '?', and so they show here too.
        m_state.PlaceText = m_link.unicodeText() ? text : asSingleByte(text);
        sendPairs(ScribbleCmd::TextFirst, ScribbleCmd::TextMore, text);
    }
    send(ScribbleCmd::Tool, tool);
}

// Starts a stroke, a shape or a text stamp. During a picture transfer the press is ignored and
// DrawOn is not set, so the moves that follow do nothing either.
void ScribbleBoard::mousePress(QPointF at)
{
    if (m_state.busy())
        return;
    ScribbleState& s = m_state;
    s.DrawOn = true;
    s.StartX = toLong(at.x());
    s.StartY = toLong(at.y());
    // The start keeps 32 bits and the last point 16: a press at x = 40000 gives StartX 40000 and
    // LastX 32767.
    s.LastX = toInteger(at.x());
    s.LastY = toInteger(at.y());
    if (s.SelectedTool == 2) {
        // An empty text stamps nothing here, so nothing is sent either: the peer would stamp
        // the last text it was sent.
        if (s.PlaceText.isEmpty())
            return;
        m_surface.text(QPoint(s.StartX, s.StartY), s.PlaceText);
        changed();
        send(ScribbleCmd::TextPlace, s.StartX, s.StartY);
        return;
    }
    // Puts the moving corner on the start, so the rubber band does not flash up with the end point
    // of the previous drag.
    m_dragTo = QPoint(s.StartX, s.StartY);
    send(ScribbleCmd::Press, s.StartX, s.StartY);
}

void ScribbleBoard::mouseMove(QPointF at)
{
    ScribbleState& s = m_state;
    if (!s.DrawOn || s.busy())
        return;
    if (s.SelectedTool == 1) {
        // Only the end point is sent, because the peer keeps its own last point. A press at (10,
        // 10) and a move to (14, 12) send Press 10, 10 and FreeHand 14, 12, and both sides draw
        // the same segment.
        m_surface.line(QPointF(s.LastX, s.LastY), at, m_surface.penColor, m_surface.penWidth());
        s.LastX = toInteger(at.x());
        s.LastY = toInteger(at.y());
        changed();
        send(ScribbleCmd::FreeHand, toLong(at.x()), toLong(at.y()));
    } else if (s.SelectedTool > 2) {
        // A shape in progress is only a rubber band: it is neither drawn into the surface nor sent
        // until the button is released.
        m_dragTo = QPoint(toLong(at.x()), toLong(at.y()));
        changed();
    }
}

void ScribbleBoard::mouseRelease(QPointF at)
{
    ScribbleState& s = m_state;
    if (s.SelectedTool > 2 && s.DrawOn && !s.busy()) {
        DrawMyObject(s.SelectedTool, saturate<int16_t>(s.StartX), saturate<int16_t>(s.StartY),
                     toInteger(at.x()), toInteger(at.y()));
        send(ScribbleCmd::Shape, toLong(at.x()), toLong(at.y()));
    }
    // Read before DrawOn is cleared. The repaint is needed even when no shape was drawn, as when a
    // transfer began during the drag, to take the band off the canvas.
    const bool banded = s.DrawOn && s.SelectedTool > 2;
    s.DrawOn = false;
    if (banded)
        changed();
}

std::optional<QRect> ScribbleBoard::rubberBand() const
{
    if (!m_state.DrawOn || m_state.SelectedTool <= 2 || m_state.busy())
        return std::nullopt;
    // normalized() gives a proper rectangle also when the drag went up or to the left of the
    // start.
    return QRect(QPoint(m_state.StartX, m_state.StartY), m_dragTo).normalized();
}

// Draws for both sides: mouseRelease calls it with this side's tool, and the Shape record with the
// peer's. It uses the surface's current pen and fill, so the caller sets those first.
void ScribbleBoard::DrawMyObject(int16_t CSelBut, int16_t X1, int16_t Y1, int16_t X, int16_t y)
{
    switch (CSelBut) {
    case 5:
    case 6:
        m_surface.rectangle(QPoint(X1, Y1), QPoint(X, y), CSelBut == 6);
        break;
    case 3:
    case 4: {
        // The height of the dragged box alone sets the size; its width plays no part.
        const QPointF centre((double(X) + X1) / 2.0, (double(y) + Y1) / 2.0);
        // A drag from (10, 10) to (50, 30) gives centre (30, 20) and radius 10. Halving as double
        // keeps half pixels: a height of 21 gives 10.5.
        const double radius = std::abs(double(Y1) - y) / 2.0;
        m_surface.circle(centre, radius, CSelBut == 4);
        break;
    }
    default:
        // Free hand, text and unknown numbers draw nothing. The peer's tool is stored without a
        // check for 1 to 6, so such numbers can arrive here.
        return;
    }
    changed();
}

void ScribbleBoard::chooseColor(const QColor& color)
{
    // Pen and fill are set together; the Shape replay relies on that when it restores both from
    // the saved pen colour.
    m_surface.penColor = color;
    m_surface.fillColor = color;
    send(ScribbleCmd::Color, ScribbleValue::fromColor(color));
}

bool ScribbleBoard::chooseThickness(const QString& answer)
{
    bool numeric = false;
    const double value = answer.trimmed().toDouble(&numeric);
    if (!numeric || !std::isfinite(value))
        return false;
    // The peer gets the width this side draws with, so both show the same stroke.
    const int width = int(std::clamp<int64_t>(ScribbleValue::round(value), ScribbleSurface::MinPenWidth,
                                              ScribbleSurface::MaxPenWidth));
    m_surface.setPenWidth(width);
    send(ScribbleCmd::Width, width);
    return true;
}

void ScribbleBoard::chooseFont(const QFont& font)
{
    // Copies only the attributes the protocol carries, so others, such as strike-out, are not
    // taken over and both sides keep to what the peer can be told.
    QFont& f = m_surface.font;
    f.setItalic(font.italic());
    f.setBold(font.bold());
    f.setUnderline(font.underline());
    // pointSizeF() is -1 for a font whose size was set in pixels; the current size is then kept.
    if (font.pointSizeF() > 0)
        f.setPointSizeF(std::clamp<double>(font.pointSizeF(), MinFontSize, MaxFontSize));
    if (!font.family().isEmpty())
        f.setFamily(font.family());
    SendFontInfo(f.italic(), f.bold(), toLong(f.pointSizeF()), f.underline(), f.family());
}

void ScribbleBoard::SendFontInfo(bool italic, bool bold, int32_t size, bool underline, const QString& fname)
{
    send(ScribbleCmd::FontStyle, ScribbleValue::fromBool(italic), ScribbleValue::fromBool(bold));
    send(ScribbleCmd::FontSize, size, ScribbleValue::fromBool(underline));
    // An empty name sends no name records: the peer keeps the name it has.
    sendPairs(ScribbleCmd::FontNameFirst, ScribbleCmd::FontNameMore, fname);
}

// The record carries no values of its own, as the replay of Clear reads none.
void ScribbleBoard::clearScreen()
{
    m_surface.clear();
    changed();
    send(ScribbleCmd::Clear);
}

// Changes this side only. The peer gets a picture through the transfer, not from here.
void ScribbleBoard::paste(const QImage& picture)
{
    if (picture.isNull())
        return;
    m_surface.setPicture(picture);
    changed();
}

void ScribbleBoard::surfaceResized(QSize pixels)
{
    m_surface.ensureSize(pixels);
    changed();
}

// A size that came from the peer is not sent back, otherwise the two windows could go on answering
// each other's resizes. The flag covers one resize, so the user's next one is sent again.
void ScribbleBoard::windowResized(QSize outerTwips)
{
    if (!m_state.SizeFromPeer)
        send(ScribbleCmd::WindowSize, outerTwips.width(), outerTwips.height());
    m_state.SizeFromPeer = false;
}

// While a picture is being received the bytes are its content and bypass the record decoder. The
// result is true when nothing is left to replay; false means the budget ran out and replayPending
// has to be called again.
bool ScribbleBoard::dataArrived(const QByteArray& bytes, Budget budget)
{
    if (SGetStatus()) {
        m_link.pictureData(bytes);
        return true;
    }
    // All whole records of this arrival are replayed, also those after one that turns on
    // picture receiving.
    const QList<ScribbleRecord> records = m_receiver.append(bytes);
    // Added behind records still waiting from earlier arrivals, since strokes, colours and texts
    // depend on their order.
    m_pending.insert(m_pending.end(), records.begin(), records.end());
    return replayPending(budget);
}

bool ScribbleBoard::replayPending(Budget budget)
{
    QElapsedTimer clock;
    clock.start();
    while (!m_pending.empty()) {
        // Copied and taken off the queue before it runs, so the record stays valid if its replay
        // leads to the queue being emptied.
        const ScribbleRecord r = m_pending.front();
        m_pending.pop_front();
        Process_Main(r.cmd, r.vl1, r.vl2);
        // Checked after the record, so even a tiny budget gets one record done and repeated calls
        // are sure to finish the queue.
        if (budget != Unlimited && Budget(clock.nsecsElapsed()) >= budget)
            break;
    }
    return m_pending.empty();
}

void ScribbleBoard::dropReceived()
{
    m_receiver.clear();
    m_pending.clear();
}

void ScribbleBoard::Process_Main(int16_t cmd, int32_t vl1, int32_t vl2)
{
    ScribbleState& s = m_state;
    switch (cmd) {
    case ScribbleCmd::PictureShown:
    case ScribbleCmd::PictureSize:
    case ScribbleCmd::PictureDone:
    case ScribbleCmd::PictureReady:
        m_link.pictureCommand({cmd, vl1, vl2});
        break;
    case ScribbleCmd::Clear:
        m_surface.clear();
        changed();
        break;
    case ScribbleCmd::Press:
        s.RemoteX = s.RemoteStartX = vl1;
        s.RemoteY = s.RemoteStartY = vl2;
        break;
    case ScribbleCmd::FreeHand:
        // The colour and width go with the line; the surface's own pen is not touched.
        m_surface.line(QPointF(s.RemoteX, s.RemoteY), QPointF(vl1, vl2), s.RemoteColor, s.RemoteWidth);
        s.RemoteX = vl1;
        s.RemoteY = vl2;
        changed();
        break;
    case ScribbleCmd::Width:
        s.RemoteWidth = std::clamp<int32_t>(vl1, ScribbleSurface::MinPenWidth, ScribbleSurface::MaxPenWidth);
        break;
    case ScribbleCmd::Color:
        s.RemoteColor = ScribbleValue::toColor(vl1);
        break;
    case ScribbleCmd::Tool:
        if (fitsInteger(vl1))
            s.RemoteTool = int16_t(vl1);
        break;
    case ScribbleCmd::Shape: {
        // The corners are 16-bit: a shape beyond that range is not drawn at all.
        if (!fitsInteger(s.RemoteStartX) || !fitsInteger(s.RemoteStartY) || !fitsInteger(vl1) ||
            !fitsInteger(vl2))
            break;
        const QColor penColor = m_surface.penColor;
        const int penWidth = m_surface.penWidth();
        m_surface.penColor = m_surface.fillColor = s.RemoteColor;
        m_surface.setPenWidth(s.RemoteWidth);
        DrawMyObject(s.RemoteTool, int16_t(s.RemoteStartX), int16_t(s.RemoteStartY), int16_t(vl1),
                     int16_t(vl2));
        m_surface.setPenWidth(penWidth);
        m_surface.penColor = m_surface.fillColor = penColor;
        break;
    }
    case ScribbleCmd::TextFirst:
        s.RemoteText.clear();
        appendPair(s.RemoteText, vl1, vl2, MaxTextLength);
        break;
    case ScribbleCmd::TextMore:
        appendPair(s.RemoteText, vl1, vl2, MaxTextLength);
        break;
    case ScribbleCmd::TextPlace:
        placeRemoteText(vl1, vl2);
        break;
    case ScribbleCmd::FontStyle:
        s.RemoteItalic = vl1 != 0;
        s.RemoteBold = vl2 != 0;
        break;
    case ScribbleCmd::FontSize:
        // No size (0 or below) means this side's own size, not an invisible point.
        s.RemoteFontSize = vl1 > 0 ? std::min<int32_t>(vl1, MaxFontSize) : 0;
        s.RemoteUnderline = vl2 != 0;
        break;
    case ScribbleCmd::FontNameFirst:
        s.RemoteFontName.clear();
        appendPair(s.RemoteFontName, vl1, vl2, MaxFontNameLength);
        break;
    case ScribbleCmd::FontNameMore:
        appendPair(s.RemoteFontName, vl1, vl2, MaxFontNameLength);
        break;
    case ScribbleCmd::WindowSize: {
        const QSize most = m_link.maxWindowTwips().expandedTo(QSize(MinWindowTwips, MinWindowTwips));
        const QSize size(std::clamp<int32_t>(vl1, MinWindowTwips, most.width()),
                         std::clamp<int32_t>(vl2, MinWindowTwips, most.height()));
        // Set before the change: the resize may be handled inside the call. A size the window
        // has already brings no resize, which must not swallow the user's next one.
        s.SizeFromPeer = true;
        if (!m_link.resizeWindowTwips(size))
            s.SizeFromPeer = false;
        break;
    }
    default:
        break; // unknown codes change nothing
    }
}

void ScribbleBoard::placeRemoteText(int32_t x, int32_t y)
{
    const ScribbleState& s = m_state;
    const QString text = receivedText(s.RemoteText);
    if (text.isEmpty() || !fitsInteger(x) || !fitsInteger(y))
        return;
    const QColor penColor = m_surface.penColor;
    const QFont font = m_surface.font;
    QFont& f = m_surface.font;
    m_surface.penColor = s.RemoteColor;
    f.setItalic(s.RemoteItalic);
    f.setBold(s.RemoteBold);
    // Until the peer's font is known, its size and name are this side's.
    if (s.RemoteFontSize > 0)
        f.setPointSize(s.RemoteFontSize);
    if (const QString name = receivedText(s.RemoteFontName); !name.isEmpty())
        f.setFamily(name);
    f.setUnderline(s.RemoteUnderline);
    m_surface.text(QPoint(x, y), text);
    m_surface.penColor = penColor;
    m_surface.font = font;
    changed();
}

void ScribbleBoard::appendPair(QString& text, int32_t a, int32_t b, int limit)
{
    // Pairs are added whole or not at all. With a limit of 5, a text of 4 characters takes no
    // further pair and stays at 4.
    if (text.size() + 2 > limit)
        return; // the rest of an overlong text or name is dropped
    text += ScribbleValue::toChar(a);
    text += ScribbleValue::toChar(b);
}

void ScribbleBoard::send(int16_t cmd)
{
    // m_out is reused for each record, so a command sent without values goes out with those of the
    // record before it; only commands whose replay ignores them may use this form.
    m_out.cmd = cmd;
    m_link.SendScribbleRecord(m_out);
}

void ScribbleBoard::send(int16_t cmd, int32_t vl1)
{
    m_out.vl1 = vl1;
    send(cmd);
}

void ScribbleBoard::send(int16_t cmd, int32_t vl1, int32_t vl2)
{
    m_out.vl1 = vl1;
    m_out.vl2 = vl2;
    send(cmd);
}

void ScribbleBoard::sendPairs(int16_t firstCmd, int16_t moreCmd, const QString& text)
{
    const QList<ScribbleRecord> records = m_link.unicodeText() ? packBytes(firstCmd, moreCmd, text.toUtf8())
                                                               : packPairs(firstCmd, moreCmd, text);
    for (const ScribbleRecord& r : records)
        send(r.cmd, r.vl1, r.vl2);
}

QString ScribbleBoard::receivedText(const QString& codes) const
{
    // The codes are bytes 1 to 255 either way; with UTF-8 agreed they spell its bytes.
    const QString text = withoutTrailingSpaces(codes);
    return m_link.unicodeText() ? QString::fromUtf8(text.toLatin1()) : text;
}

void ScribbleBoard::changed()
{
    m_link.surfaceChanged();
}
