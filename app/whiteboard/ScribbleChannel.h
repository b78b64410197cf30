// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ScribbleRecord.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

// What the whiteboard window needs of the rest of the program: the record sender on the
// whiteboard socket, the steps that follow its closing, and the help viewer. The program
// implements it in ScribbleService; window tests implement it with a recorder.
class ScribbleChannel {
public:
    virtual ~ScribbleChannel() = default;

    // SendScribbleRecord on Sock6.
    virtual void sendRecord(const ScribbleRecord& record) = 0;
    // The window has closed: enable the main window's button, close the socket on a client,
    // and tell the peer with "ScribbleClose" while the control connection is up.
    virtual void windowClosed() = 0;
    virtual void showHelpTopic(const QString& topic) = 0;
    // SendFile of path on Sock6, its progress texts into panel. Runs other handlers while the
    // socket is busy.
    virtual void sendFile(const QString& path, const std::function<void(const QString&)>& panel) = 0;
    // The same for a file just saved whose bytes are at hand: the same bytes and texts, without
    // reading the file back.
    virtual void sendSavedFile(const QString& path, const QByteArray& contents,
                               const std::function<void(const QString&)>& panel)
    {
        Q_UNUSED(contents);
        sendFile(path, panel);
    }
    // A line in System Messages.
    virtual void logMessage(const QString& text) = 0;
    // Sock6 is connected.
    virtual bool connected() const = 0;
    // The session's private folder (TempDir), where the picture exchange's temporary files live.
    virtual QString temporaryDir() const = 0;
    // The program's RecvBytesLeft: bytes of an announced picture still to come.
    virtual int32_t& RecvBytesLeft() = 0;
    // Both sides of the call sent "Charset UTF-8".
    virtual bool unicodeText() const { return false; }
};
