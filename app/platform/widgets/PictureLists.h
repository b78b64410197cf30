// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

// The main window's two picture lists of 13 pictures each. Other windows take their pictures
// from them by index (1-based, as the windows name them); the names below say each role.
// The pictures are drawn by the program itself, so they look the same on every desktop.
namespace Pictures {

inline constexpr int Count = 13;

// ImgIcons
enum ImgIcon {
    AppIcon = 1,       // window icon of the small windows
    MicIdle = 2,       // recording picture while not recording
    ChatPicture = 3,   // the Chat service button
    TalkPicture = 4,   // Talk button, talk window icon, recording picture while recording
    SpeakerIdle = 5,   // playback picture while nothing plays
    RemoteTalking = 6, // the peer is talking
    SpeakerPlaying = 7,
    PointerPicture = 8, // marks the sound field that has the focus
    MessagePicture = 9, // answering machine, leave a message
    ConnectPicture = 10,
    HangUpPicture = 11,
    ScribblePicture = 12,
    AboutPicture = 13,
};

// ImageList1
enum ImageList {
    PlayPicture = 1,
    ServerPicture = 2,
    SystemMessagesPicture = 3,
    SetupPicture = 4,
    HelpPicture = 5,
    ItemHelpPicture = 6,
    UserInfoPicture = 7,
    AddressBookPicture = 8,
    ClosePicture = 9,
    SensModePicture = 10,
    SensModeOffPicture = 11,
    DelayPicture = 12,
    IrcPicture = 13,
};

} // namespace Pictures

// A null icon for an index outside 1..13.
QIcon ImgIcons(int index);
QIcon ImageList1(int index);
