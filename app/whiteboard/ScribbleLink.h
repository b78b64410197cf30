// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ScribbleRecord.h"

#include <QByteArray>
#include <QSize>

// What the whiteboard logic needs of its surroundings: the record sender on the whiteboard
// socket, the window it sizes, and the repaint of the surface. The window implements it over the
// service; the tests implement it with a recorder.
class ScribbleLink {
public:
    virtual ~ScribbleLink() = default;

    // SendScribbleRecord on the whiteboard socket; never reports failure.
    virtual void SendScribbleRecord(const ScribbleRecord& record) = 0;
    // The largest outer window size this side can show, in twips (the available screen).
    virtual QSize maxWindowTwips() const = 0;
    // Sets the window's outer size in twips; false when it already has that size (so no
    // resize will follow).
    virtual bool resizeWindowTwips(QSize size) = 0;
    // The surface's image changed: repaint it.
    virtual void surfaceChanged() = 0;
    // Both sides of the call agreed on UTF-8 ("Charset UTF-8"): texts and font names travel as
    // their UTF-8 bytes, one byte per character code. Otherwise as single-byte codes.
    virtual bool unicodeText() const { return false; }
    // The picture exchange: commands 0, 6, 7 and 8, and the bytes that arrive while a picture
    // is being received. Nothing is exchanged until that part of the program exists.
    virtual void pictureCommand(const ScribbleRecord& record) { (void)record; }
    virtual void pictureData(const QByteArray& bytes) { (void)bytes; }
};
