// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "IdentityKey.h"
#include "SecureOffer.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

class CallCore;
class WireletControl;

// Encrypted calls, agreed like "Charset UTF-8": once the peer has shown with that word that it is
// this program, each side offers "Secure <identity> <ephemeral>"; when both sides sent it, each
// sends "SecureOn" and encrypts the rest of the control connection after it, and every service
// connection of the call is encrypted from its first byte, which proves it belongs to the call
// (a record sealed with this call's key for its port, with its number in the call). A peer that
// answers "MSGUnknown..." to the offer, or has not offered by the deadline, gets today's bytes.
// Service connections made while the offer is open wait, unread and unsent, until it settles.
//
// Trust on first use: [PeerKeys] of the settings keeps each peer's key by its name, "<key>" or
// "<key> verified". A changed key, or a known peer that does not offer now, is warned of: the
// caller is asked whether to go on; an unattended answerer must not hang on a box, so it says
// so without waiting and ends the call.
class CallSecurity : public QObject {
    Q_OBJECT
public:
    enum class State {
        Unknown,   // the peer has not shown it is this program
        Offered,   // our offer is out, the peer's not in
        Encrypted, // both offered
        Plain,     // the peer's program cannot, or did not in time
    };
    static constexpr int DefaultDeadline = 10000; // ms after the call is up

    explicit CallSecurity(CallCore& core);

    // A control connection came up: a new call.
    void callStarted();
    // The dispatcher's words.
    void peerCharset();
    void peerOffer(QStringView arg);
    void peerCannot();
    void peerSwitched();
    // The peer offered and this copy has no key pair (the dispatcher answered as an older copy).
    void settleWithoutIdentity();
    // A service connection of this call came up (before anything is sent or read on it).
    void serviceConnected(WireletControl& socket, int port);

    State state() const { return m_state; }
    const QString& code() const { return m_code; }
    bool verified() const { return m_verified; }
    // The status bar's words for this call ("" while no call is settled).
    QString statusText() const;
    // Marks the peer of this encrypted call verified in the address book's keys.
    bool markVerified();
    void setDeadline(int ms) { m_deadline.setInterval(ms); }
    // No key pair could be had: every call goes unencrypted. The pair is read (or made) when
    // first asked for, not at start: the cryptography library is a module the first call loads.
    bool hasIdentity() const { return identity() != nullptr; }
    const IdentityKey* identity() const;

    // [Startup] EncryptedOnly=1 ends every call that cannot be encrypted.
    static constexpr const char* RefuseSetting = "EncryptedOnly";

signals:
    void stateChanged();

private:
    struct Held {
        QPointer<WireletControl> socket;
        quint64 connection;
        int port;
    };
    void offer();
    void settlePlain(const QString& why);
    void settle(const QString& line, bool peerDidNotOffer);
    void secureService(WireletControl& socket, int port);
    void releaseHeld();
    void showState();
    QString peerId() const;
    void checkPeerKey();
    void warn(const QString& text, const QString& keyToStore);
    void logFailure(WireletControl& socket);

    CallCore& m_core;
    mutable std::optional<IdentityKey> m_identity;
    mutable bool m_identityLooked = false;
    State m_state = State::Unknown;
    int m_call = 0; // counts calls, so that what was queued for one is dropped in the next
    SecureOffer m_own;
    SecureOffer::Key m_ephemeralSecret{};
    SecureOffer m_peer;
    std::optional<CallKeys> m_keys;
    QString m_code;
    bool m_verified = false;
    QTimer m_deadline;
    QList<Held> m_held;
    QHash<int, quint32> m_sentCount; // service connections made in this call, by port
    QHash<int, quint32> m_seenCount;
};
