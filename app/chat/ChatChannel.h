// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class ProgramState;

// What the chat window needs of the rest of the program: the chat socket, the control channel,
// the main window's Chat button and the help viewer. The program implements it over Sock3 and
// the send routines (ChatService); the window tests implement it with a recorder.
class ChatChannel {
public:
    virtual ~ChatChannel() = default;

    // One chat record, as one text record of the blocking chat socket (SendText on Sock3).
    virtual void sendRecord(const QString& record) = 0;
    // One control message with the filler (SendCommand).
    virtual void sendCommand(const QString& body) = 0;
    virtual void closeChatSocket() = 0;
    virtual void enableChatButton() = 0;
    virtual void showHelpTopic(const QString& topic) = 0;
    // The call state of the session the window belongs to (role, control channel down).
    virtual const ProgramState& callState() const = 0;
    // Both sides agreed to carry chat text as UTF-8; otherwise it travels as Latin-1.
    virtual bool unicode() const { return false; }
    // A line was finished, by this side (mine) or by the peer: for the history and, for the
    // peer's lines, the user's attention.
    virtual void lineFinished(bool mine, const QString& text) { (void)mine, (void)text; }
};
