// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CallView.h"

#include <QObject>
#include <QString>
#include <QTimer>

class CallCore;

// Sets up and tears down the control connection: placing a call with ActionButton, answering
// in server mode, the two set-up time-outs of Timer1, refusing a second caller, the reactions to
// a closed control connection, ResetConnection and the ring sounds.
class CallLifecycle : public QObject {
    Q_OBJECT
public:
    static constexpr int ConnectTimeout = 30000;  // ms for the TCP connection
    static constexpr int IdentifyTimeout = 25000; // ms for the peer's "MyInfo"
    static constexpr int ControlBufferSize = 16000;

    explicit CallLifecycle(CallCore& core);

    void ActionButton_Click();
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

    // Our extension: each side says "Charset UTF-8" after its sound quality. Chat text travels
    // as UTF-8 only when both sides said it; an older peer answers "MSGUnknown..." and chat stays
    // Latin-1. Cleared when a call comes up.
    static constexpr QStringView CharsetWord = u"Charset UTF-8";
    void peerCharset(QStringView charset);
    bool unicodeChat() const { return m_sentUtf8 && m_peerUtf8; }

    QTimer& Timer1() { return m_timer1; }
    // Tests shorten the set-up time-outs; the program keeps the defaults.
    void setTimeouts(int connectMs, int identifyMs);

private:
    void Timer1_Timer();
    // Sock1 reported a failure while a dial is pending: say why at once.
    void dialFailed(int code, const QString& text);
    void sendIdentity();
    void setServiceButtons(bool enabled, bool withAMachine);
    void playCallSound();
    void playHangUpSound();
    QString startupSetting(const QString& key, const QString& defaultValue) const;

    CallCore& m_core;
    QTimer m_timer1;
    int m_connectTimeout = ConnectTimeout;
    int m_identifyTimeout = IdentifyTimeout;
    QString m_peerName;
    QString m_dialTarget;
    bool m_sentUtf8 = false;
    bool m_peerUtf8 = false;
};
