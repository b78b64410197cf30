// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramState.h"

#include <QDir>

// Keeps the status text and the start values. reset ends by going through setStatusText, so
// listeners hear of a reset even when the text is unchanged.
void ProgramState::setStatusText(const QString& text)
{
    m_statusText = text;
    emit statusTextChanged(text);
}

void ProgramState::reset()
{
    MyRole = 0;
    Connecting = false;
    ConnectPhase = 0;
    ControlDown = false;
    CmdFiller = QString(1400, QLatin1Char('1'));
    CmdTail.clear();
    AnsweringOn = false;
    QualityLevel = 1;
    WhatsThisMode = false;
    ChatDialing = TalkDialing = ScribbleDialing = false;
    StartDir = QDir::currentPath();
    // Falls back to the working directory, so a folder set earlier must be set again.
    DataDir = StartDir;
    TransmitGate = CaptureActive = CaptureStarted = RemoteStopped = false;
    CurrentLevel = 0;
    SensitivityLevel = 6;
    ChunksWaiting = PendingVoiceBytes = 0;
    BytesOut = BytesIn = 0;
    RecvBytesLeft = 0;
    setStatusText(QStringLiteral("Velnaro"));
}
