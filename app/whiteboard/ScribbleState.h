// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QString>

#include <cstdint>

// The whiteboard window's state, reset each time the window loads. The Remote fields are the
// peer's pen, text and font, kept apart from the surface's own (the local user's).
struct ScribbleState {
    bool DrawOn = false; // a mouse drag on the surface is in progress
    int16_t SelectedTool = 1;
    int32_t StartX = 0, StartY = 0; // where the current drag began
    int16_t LastX = 0, LastY = 0;   // last point of the current free-hand stroke
    QString PlaceText;              // what the Text tool stamps
    bool SizeFromPeer = true;       // the next resize comes from the peer (or opening): not sent
    int16_t RemoteTool = 1;
    QColor RemoteColor = QColor(255, 0, 0);
    int32_t RemoteWidth = 4;
    int32_t RemoteX = 0, RemoteY = 0;
    int32_t RemoteStartX = 0, RemoteStartY = 0;
    QString RemoteText;
    QString RemoteFontName;
    int32_t RemoteFontSize = 0;
    bool RemoteItalic = false, RemoteBold = false, RemoteUnderline = false;
    bool PictureReceiving = false, PictureSending = false;
    int16_t ZoomX = 100, ZoomY = 100;
    int32_t AutoCaptureInterval = 30;

    void reset() { *this = ScribbleState(); }
    bool operator==(const ScribbleState&) const = default;
    // No mouse input while a picture travels.
    bool busy() const { return PictureReceiving || PictureSending; }
};
