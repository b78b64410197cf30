// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

// The program-wide values every window reads and writes, in one place: one instance per call
// session, reached through it. Single-threaded: only the GUI thread touches them. Initial values
// are those the main window sets at start-up.
class ProgramState : public QObject {
    Q_OBJECT
public:
    // Call state
    int MyRole = 0; // 0 none yet, 1 client, 2 server; never cleared when a call ends
    bool Connecting = false;
    int ConnectPhase = 0; // 1 waiting for TCP, 2 waiting for "MyInfo", 3 "MyInfo" received
    bool ControlDown = false;
    QString CmdFiller;        // 1400 characters "1"
    QString CmdTail;          // received control text after the last complete message
    bool AnsweringOn = false; // the answering machine window is open
    int QualityLevel = 1;     // 1 normal, 2 high
    bool WhatsThisMode = false;
    bool ChatDialing = false;
    bool TalkDialing = false;
    bool ScribbleDialing = false;
    QString StartDir; // working directory at start-up
    // Where the program keeps its data (message files, the user's greeting named without a
    // folder): $XDG_DATA_HOME/velnaro, or the profile folder. Main sets it; StartDir until then.
    QString DataDir;
    // This session's private folder for files that live only during a transfer (PrivateFolder);
    // empty when it could not be made, and then no such file is written.
    QString TempDir;

    // Voice and answering machine
    bool TransmitGate = false;
    bool CaptureActive = false;
    bool CaptureStarted = false;
    bool RemoteStopped = false;
    int16_t CurrentLevel = 0;
    int16_t SensitivityLevel = 6;
    int32_t ChunksWaiting = 0;
    int32_t PendingVoiceBytes = 0;
    int32_t BytesOut = 0;
    int32_t BytesIn = 0;

    // Whiteboard
    int32_t RecvBytesLeft = 0;

    // The main window's single status-bar panel.
    QString statusText() const { return m_statusText; }
    void setStatusText(const QString& text);

    ProgramState() { reset(); }

    // Back to the values of a fresh start.
    void reset();

signals:
    void statusTextChanged(const QString& text);

private:
    QString m_statusText = QStringLiteral("Velnaro");
};
