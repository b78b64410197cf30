// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// What the talk window needs of the rest of the program: the control channel, the voice socket,
// the main window's Talk button and the help viewer. The program implements it over the call
// logic (TalkService); the window tests implement it with a recorder.
class TalkChannel {
public:
    virtual ~TalkChannel() = default;

    // One control message with the filler (SendCommand); dropped when no call is up.
    virtual void sendCommand(const QString& body) = 0;
    // Closes the voice channel (Sock5).
    virtual void closeVoiceChannel() = 0;
    virtual void enableTalkButton() = 0;
    virtual void showHelpTopic(const QString& topic) = 0;
};
