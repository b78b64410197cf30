// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CallHeartbeat.h"
#include "CallView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <algorithm>

class CallCore;

// Sets up and tears down the control connection: placing a call with ActionButton, answering
// in server mode, the two set-up time-outs of Timer1, refusing a second caller, the reactions to
// a closed control connection, ResetConnection and the ring sounds. An answerer is usually left
// alone, so no caller may hold it: one that says nothing is let go, a call whose peer stops
// answering ends, and a reset never waits for its message box.
class CallLifecycle : public QObject {
    Q_OBJECT
public:
    static constexpr int ConnectTimeout = 30000;        // ms for the TCP connection
    static constexpr int IdentifyTimeout = 25000;       // ms for the peer's "MyInfo"
    static constexpr int AnswerIdentifyTimeout = 15000; // ms for a caller's "MyInfo" once answered
    static constexpr int ControlBufferSize = 16000;

    explicit CallLifecycle(CallCore& core);

    void ActionButton_Click();
    // Ends the call at once; the box, when asked for, follows without being waited for, and
    // only while no earlier one is still open.
    void ResetConnection(bool showBox);
    // The peer's "MyInfo" arrived: the call is up.
    void identityReceived(const QString& name, const QString& email);

    void Sock1_Connected();
    void Sock1_Closed();
    void Sock2_ConnectionRequest();
    void Sock2_Closed();

    // A call is up: this side has a role and its control connection is connected.
    bool callIsUp() const;
    // Enables a service button only while a call is up: a service connection that closes after
    // the call ended must not offer a service nobody can reach.
    void enableServiceButton(CallView::Control button);
    // The peer's user name from its "MyInfo" in the current or last call.
    const QString& peerName() const { return m_peerName; }
    // The peer's "MyInfo" arrived in the current call (its name may still be empty).
    bool peerIdentified() const { return m_peerIdentified; }

    // Our extension: each side says "Charset UTF-8" after its sound quality. Chat text travels
    // as UTF-8 only when both sides said it; an older peer answers "MSGUnknown..." and chat stays
    // Latin-1. Cleared when a call comes up.
    static constexpr QStringView CharsetWord = u"Charset UTF-8";
    void peerCharset(QStringView charset);
    bool unicodeChat() const { return m_sentUtf8 && m_peerUtf8; }
    // Likewise the conversation voice: once the peer has said "Charset" (only this program
    // does), each side says the VoiceWord; when both did, the talk connection carries the
    // conversation stream instead of GSM. A peer that never said "Charset" sees none of it.
    // The word names the sender's frame ([Voice] FrameMs, 20 or 10 ms); when the two differ,
    // both use the longer.
    static constexpr QStringView VoiceWord = u"Voice opus/48000/20";
    static QString voiceWord(int frameMs);
    int conversationFrameMs() const { return std::max(m_ownFrameMs, m_peerFrameMs); }
    void offerVoice();
    void peerVoice(QStringView arg);
    bool conversationVoice() const { return m_sentVoice && m_peerVoice; }

    QTimer& Timer1() { return m_timer1; }
    // Tests shorten the set-up time-outs; the program keeps the defaults.
    void setTimeouts(int connectMs, int identifyMs);
    // Likewise the answering side's wait for "MyInfo", and the heartbeat's times.
    void setAnswerTimeout(int identifyMs) { m_answerTimeout = identifyMs; }
    CallHeartbeat& heartbeat() { return m_heartbeat; }

signals:
    // The peer's "MyInfo" arrived: the call is up (emitted from inside the dispatch, which may
    // run inside a send's wait).
    void callUp();

private:
    void Timer1_Timer();
    void callerSilent();
    void peerGone();
    // Sock1 reported a failure while a dial is pending: say why at once.
    void dialFailed(int code, const QString& text);
    // The pending dial cannot succeed any more: end it at once instead of at its time-out.
    void endFailedDial(int attempt);
    void sendIdentity();
    void setServiceButtons(bool enabled, bool withAMachine);
    void playCallSound();
    void playHangUpSound();
    QString startupSetting(const QString& key, const QString& defaultValue) const;

    CallCore& m_core;
    QTimer m_timer1;
    int m_connectTimeout = ConnectTimeout;
    int m_identifyTimeout = IdentifyTimeout;
    QTimer m_answerDeadline; // the caller's "MyInfo" is due by then
    int m_answerTimeout = AnswerIdentifyTimeout;
    CallHeartbeat m_heartbeat;
    QPointer<QObject> m_resetBox; // the reset's box while it is open
    QString m_peerName;
    bool m_peerIdentified = false;
    QString m_dialTarget;
    int m_dialAttempt = 0;
    bool m_messagesOnly = false; // this call was taken for the answering machine alone
    bool m_sentUtf8 = false;
    bool m_peerUtf8 = false;
    bool m_sentVoice = false;
    bool m_peerVoice = false;
    int m_ownFrameMs = 20;
    int m_peerFrameMs = 20;
};
