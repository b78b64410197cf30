// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ScribbleReceiver.h"
#include "ScribbleRecord.h"
#include "ScribbleState.h"
#include "ScribbleSurface.h"

#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include <chrono>
#include <deque>
#include <optional>

class ScribbleLink;

// The whiteboard without its window: the local tools and what each sends, the receiving side
// that cuts Sock6's stream into records, and their replay on the surface. The window turns its
// mouse, menu and tool-bar events into calls here and paints surface().image().
//
// The rubber band of the shape tools is drawn over the surface, not into it (see rubberBand()),
// so nothing has to be restored when it moves: what the peer draws meanwhile stays.
class ScribbleBoard {
public:
    // What a peer's values are clamped to before use.
    static constexpr int MinFontSize = 1;
    static constexpr int MaxFontSize = 200;       // points
    static constexpr int MaxTextLength = 4096;    // characters of a text to place
    static constexpr int MaxFontNameLength = 256; // characters of a font name
    static constexpr int MinWindowTwips = 720;

    explicit ScribbleBoard(ScribbleLink& link);

    // Loading the window: fresh state and surface, empty receive tail, the font sent.
    void load();

    const ScribbleState& state() const { return m_state; }
    ScribbleSurface& surface() { return m_surface; }
    const ScribbleSurface& surface() const { return m_surface; }
    const ScribbleReceiver& receiver() const { return m_receiver; }
    // A new whiteboard connection: what the last one left unfinished or unreplayed is dropped.
    void dropReceived();

    // Tool-bar click on tools 1 to 6; text is the answer to "Enter Text" for tool 2.
    void chooseTool(int tool, const QString& text = {});
    // Mouse on the surface, in surface pixels.
    void mousePress(QPointF at);
    void mouseMove(QPointF at);
    void mouseRelease(QPointF at);
    // The rectangle outline of a shape drag in progress, drawn with the surface's pen.
    std::optional<QRect> rubberBand() const;

    // A finished shape of tool CSelBut between the two corners, in the surface's pen colour,
    // fill colour and pen width (3 circle, 4 filled circle, 5 rectangle, 6 filled rectangle).
    void DrawMyObject(int16_t CSelBut, int16_t X1, int16_t Y1, int16_t X, int16_t y);

    // Options: the colour from the colour dialog; the answer to "Enter a new Thickness" (false
    // when it is not numeric: nothing changes); a font from the font dialog.
    void chooseColor(const QColor& color);
    bool chooseThickness(const QString& answer);
    void chooseFont(const QFont& font);
    void SendFontInfo(bool italic, bool bold, int32_t size, bool underline, const QString& fname);

    // Edit menu. Copy and Paste send nothing.
    void clearScreen();
    void paste(const QImage& picture);

    // The window's surface area changed (pixels), and the window's outer size (twips).
    void surfaceResized(QSize pixels);
    void windowResized(QSize outerTwips);
    // The window has been shown after loading: its first sizing is over, also when a reload at
    // an unchanged size brought none, so the user's next resize is sent.
    void openingSized() { m_state.SizeFromPeer = false; }

    // Sock6's data-arrived: picture bytes while a picture is received, else records, which are
    // replayed in arrival order. With a budget, replaying stops once it is spent (after one
    // record at least) and the rest waits for replayPending. True when nothing is left.
    using Budget = std::chrono::nanoseconds;
    static constexpr Budget Unlimited = Budget::max();
    bool dataArrived(const QByteArray& bytes, Budget budget = Unlimited);
    bool replayPending(Budget budget = Unlimited);
    bool hasPending() const { return !m_pending.empty(); }
    // Replays one received record.
    void Process_Main(int16_t cmd, int32_t vl1, int32_t vl2);
    bool SGetStatus() const { return m_state.PictureReceiving; }
    // The picture exchange's flags (busy while either is set) and its commands, sent as every
    // record is: fields not given keep the previous record's values.
    void setPictureSending(bool on) { m_state.PictureSending = on; }
    void setPictureReceiving(bool on) { m_state.PictureReceiving = on; }
    void sendCommand(int16_t cmd) { send(cmd); }
    void sendCommand(int16_t cmd, int32_t vl1) { send(cmd, vl1); }
    // The capture centre and interval, set by the capture settings.
    void setZoom(int16_t x, int16_t y)
    {
        m_state.ZoomX = x;
        m_state.ZoomY = y;
    }
    void setAutoCaptureInterval(int32_t seconds) { m_state.AutoCaptureInterval = seconds; }

private:
    // Every record goes out through here: the outgoing record keeps the fields an action does
    // not set.
    void send(int16_t cmd);
    void send(int16_t cmd, int32_t vl1);
    void send(int16_t cmd, int32_t vl1, int32_t vl2);
    // A text or font name in the packing agreed for this call.
    void sendPairs(int16_t firstCmd, int16_t moreCmd, const QString& text);
    // A received text or font name as its characters, trailing spaces removed.
    QString receivedText(const QString& codes) const;
    void changed();
    void placeRemoteText(int32_t x, int32_t y);
    void appendPair(QString& text, int32_t a, int32_t b, int limit);

    ScribbleLink& m_link;
    ScribbleState m_state;
    ScribbleSurface m_surface;
    ScribbleReceiver m_receiver;
    std::deque<ScribbleRecord> m_pending; // cut from an arrival, not replayed yet
    ScribbleRecord m_out;
    QPoint m_dragTo; // current end of a shape drag
};
