// SPDX-License-Identifier: GPL-3.0-or-later
// The program-wide send routines every window uses. They may pump the event queue while they
// wait, so any handler can run inside them; callers guard what a nested handler may destroy.
#pragma once

#include <QByteArray>
#include <QString>

class WireletControl;

// Frames one control message (body, "$$XX$$", filler or nothing, "$$ZZ$$") and sends it on the
// control socket of this side's role. A send that cannot proceed resets the call.
void SendCommand(const QString& body, bool withFiller = true);

// Sends a whole text on socket, retrying while it cannot take it; resets the call on failure.
void SendText(WireletControl& socket, const QString& text);

// Sends the first count bytes of bytes on socket, retrying likewise.
void SendBuffer(WireletControl& socket, const QByteArray& bytes, int count);

// Ends the call on this side; showBox shows "Cannot communicate with remote host; ...".
void ResetConnection(bool showBox);

// How long an attempt after a refusal waits for the socket to take data again (its OnSend)
// before it tries anyway. The attempt counts stay; the pause only keeps the wait off the CPU.
// Tests set 0 to run the 50000 attempts quickly.
void SetSendRetryPause(int milliseconds);
