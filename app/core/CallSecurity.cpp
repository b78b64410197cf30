// SPDX-License-Identifier: GPL-3.0-or-later
#include "CallSecurity.h"

#include "CallCore.h"
#include "ControlFramer.h"
#include "ProgramState.h"

#include <ChannelSecurity.h>
#include <Dialogs.h>
#include <LogSink.h>
#include <SettingsStore.h>
#include <WireletControl.h>

#include <QFileInfo>

#include <sodium.h>

namespace {

// Agrees keys with the peer over the control connection, then encrypts that connection and the
// call's service connections, or settles the call as plain. callStarted resets everything; the
// peer's Charset word or its offer makes us send ours, and the peer's offer, its refusal or the
// deadline then decides the outcome. Both outcomes pass through releaseHeld, which lets go the
// service connections that waited for the decision. m_state steers each step, and m_call lets
// queued work notice that its call is over.
const QString PeerKeys = QStringLiteral("PeerKeys");

// Gives the exact bytes after which a direction of the control connection turns encrypted. The
// filler is empty because peerOffer sends the word without one; a marker that differed from the
// sent frame would never be found.
QByteArray switchMarker()
{
    return ControlFramer::frame(SecureOffer::SwitchWord.toString(), QString()).toLatin1();
}

// Builds the first record of a service connection. Port 5000 and number 2 would give "Velnaro 5000
// 2"; the receiver splits at spaces and insists on three parts, so no part may hold a space.
QByteArray proof(int port, quint32 number)
{
    return QByteArrayLiteral("Velnaro ") + QByteArray::number(port) + ' ' + QByteArray::number(number);
}

// Base64 has no spaces, so a stored key can be followed by " verified" and split off again at the
// space.
QString keyText(const SecureOffer::Key& key)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(key.data()), 32).toBase64());
}

QString serviceName(int port)
{
    switch (port) {
    case ports::Chat:
        return QStringLiteral("chat");
    case ports::Message:
        return QStringLiteral("message");
    case ports::Talk:
        return QStringLiteral("voice");
    case ports::Scribble:
        return QStringLiteral("whiteboard");
    default:
        return QStringLiteral("control");
    }
}

} // namespace

CallSecurity::CallSecurity(CallCore& core) : m_core(core)
{
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(DefaultDeadline);
    // A timeout that comes after the call has settled matches neither state and does nothing.
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_state == State::Unknown)
            settlePlain(QStringLiteral("cannot encrypt"));
        else if (m_state == State::Offered)
            settlePlain(QStringLiteral("did not offer encryption in time"));
    });
    // The wait counts from callUp, not from callStarted, and a call that has settled by then needs
    // no deadline.
    connect(&m_core.lifecycle(), &CallLifecycle::callUp, this, [this] {
        if (m_state == State::Unknown || m_state == State::Offered)
            m_deadline.start();
    });
    const Sockets& s = m_core.sockets();
    for (WireletControl* socket : {s.Sock1, s.Sock2, s.Sock3, s.Sock4, s.Sock5, s.Sock6})
        if (socket)
            connect(socket, &WireletControl::securityFailed, this, [this, socket] { logFailure(*socket); });
}

const IdentityKey* CallSecurity::identity() const
{
    // The flag is set before the attempt, so a failure is remembered too: it is logged once and
    // not tried again at each call.
    if (!m_identityLooked) {
        m_identityLooked = true;
        QString why;
        m_identity = IdentityKey::loadOrCreate(QFileInfo(m_core.settings().path()).absolutePath(), &why);
        if (!m_identity)
            m_core.log().LogMessage(QStringLiteral("No key pair (%1): calls are not encrypted").arg(why));
    }
    return m_identity ? &*m_identity : nullptr;
}

void CallSecurity::logFailure(WireletControl& socket)
{
    const Sockets& s = m_core.sockets();
    // Either of these two sockets failing is reported as the end of the call, the others as the
    // loss of one service connection. This method only writes the log.
    if (&socket == s.Sock1 || &socket == s.Sock2) {
        m_core.log().LogMessage(
            QStringLiteral("The call's encrypted data failed its check (changed on the way?): call ended"));
        return;
    }
    int port = 0;
    for (const auto& [sock, p] : {std::pair{s.Sock3, ports::Chat}, std::pair{s.Sock4, ports::Message},
                                  std::pair{s.Sock5, ports::Talk}, std::pair{s.Sock6, ports::Scribble}})
        if (sock == &socket)
            port = p;
    m_core.log().LogMessage(
        QStringLiteral("The %1 connection's data failed its check (changed on the way, or "
                       "not from this call): connection closed")
            .arg(serviceName(port)));
}

void CallSecurity::callStarted()
{
    // Raised first, so that anything still queued for the previous call finds a different number
    // and drops itself.
    ++m_call;
    m_state = State::Unknown;
    m_keys.reset();
    m_code.clear();
    m_verified = false;
    m_deadline.stop();
    m_held.clear();
    m_sentCount.clear();
    m_seenCount.clear();
    // sodium_memzero is used because the compiler may drop a plain memset of memory that is not
    // read again.
    sodium_memzero(m_ephemeralSecret.data(), m_ephemeralSecret.size());
    showState();
}

void CallSecurity::peerCharset()
{
    // A repeated Charset word must not make a second offer: that would replace the ephemeral
    // secret belonging to the public key already sent.
    if (m_state == State::Unknown)
        offer();
}

void CallSecurity::offer()
{
    WireletControl* socket = m_core.controlSocket();
    // identity() must run here, as it fills m_identity, which is dereferenced below. On this
    // return the state stays Unknown.
    if (!identity() || !socket)
        return;
    m_own.identity = m_identity->publicKey;
    crypto_kx_keypair(m_own.ephemeral.data(), m_ephemeralSecret.data());
    // The peer's switch may follow its offer in the same read: look for it from now on.
    socket->security().receiveAfterMarker(switchMarker());
    m_state = State::Offered; // before the send: the peer's offer may arrive inside its wait
    m_core.SendCommand(m_own.word());
}

void CallSecurity::peerOffer(QStringView arg)
{
    if (m_state == State::Encrypted || m_state == State::Plain)
        return; // settled: a second offer changes nothing
    const auto peer = SecureOffer::parse(arg);
    if (!peer) {
        m_core.log().LogMessage(QStringLiteral("The peer's encryption offer is malformed: call ended"));
        m_core.ResetConnection(false);
        return;
    }
    // The peer may offer before we have. Its offer is answered with ours first, since the
    // derivation needs our ephemeral pair.
    if (m_state == State::Unknown)
        offer();
    WireletControl* socket = m_core.controlSocket();
    // Tested afresh because offer() may have returned without offering, and its send can wait
    // while other events change the state.
    if (m_state != State::Offered || !socket)
        return;
    // The sides must pass opposite values, as what one sends with is what the other receives with.
    const bool caller = m_core.state().MyRole == 1;
    m_keys = CallKeys::derive(caller, *m_identity, m_own.ephemeral, m_ephemeralSecret, *peer);
    // Wiped before the result is tested, so the secret is gone on the failing path as well.
    sodium_memzero(m_ephemeralSecret.data(), m_ephemeralSecret.size());
    if (!m_keys) {
        m_core.log().LogMessage(QStringLiteral("The peer's encryption keys are unusable: call ended"));
        m_core.ResetConnection(false);
        return;
    }
    m_peer = *peer;
    m_code = m_keys->code;
    m_state = State::Encrypted;
    m_deadline.stop();
    ChannelSecurity& control = socket->security();
    control.packFillers(); // both sides are this program and new enough to be agreeing keys
    // Has to be armed before the switch word is sent below: the word itself still goes out
    // readable, and what follows it is encrypted.
    control.sendAfterMarker(switchMarker(), CallKeys::forConnection(m_keys->send, ports::Control));
    control.setReceiveKey(CallKeys::forConnection(m_keys->receive, ports::Control));
    checkPeerKey();
    showState();
    // Needs m_state and m_keys already set, because it chooses by the state whether to secure the
    // waiting connections.
    releaseHeld();
    QPointer<WireletControl> alive(socket);
    // The send below may wait and run events, in which the socket can vanish or another call
    // begin; both are checked before the socket is touched again.
    const int call = m_call;
    m_core.SendCommand(SecureOffer::SwitchWord.toString(), false);
    if (alive && call == m_call)
        alive->securityChanged(); // the peer's encrypted bytes may wait for the key
}

void CallSecurity::peerCannot()
{
    if (m_state == State::Offered)
        settlePlain(QStringLiteral("cannot encrypt"));
}

void CallSecurity::peerSwitched()
{
    // After agreed keys the word is expected and the marker handling has done the work. In any
    // other state there is no key to read on with, so the call ends.
    if (m_state == State::Encrypted)
        return;
    m_core.log().LogMessage(
        QStringLiteral("The peer switched to encryption without agreeing keys: call ended"));
    m_core.ResetConnection(false);
}

void CallSecurity::settlePlain(const QString& why)
{
    settle(QStringLiteral("Not encrypted: the peer's program %1").arg(why), true);
}

void CallSecurity::settleWithoutIdentity()
{
    // Without a key pair offer() never gets past Unknown, so that is the only state to settle
    // from. The peer did offer, hence false: no warning about a missing offer.
    if (m_state == State::Unknown)
        settle(QStringLiteral("Not encrypted: this copy has no key pair"), false);
}

void CallSecurity::settle(const QString& line, bool peerDidNotOffer)
{
    // Set before releaseHeld, which reads it to send the waiting connections on unencrypted.
    m_state = State::Plain;
    m_deadline.stop();
    releaseHeld();
    // Nothing more is looked for in the control connection's bytes.
    if (WireletControl* control = m_core.controlSocket())
        control->releaseSecurity();
    showState();
    const QString name = peerId();
    m_core.log().LogMessage(line);
    if (SettingsStore::isOn(m_core.settings().GetSetting(
            QStringLiteral("Startup"), QString::fromLatin1(RefuseSetting), QStringLiteral("0")))) {
        m_core.log().LogMessage(QStringLiteral("Unencrypted calls are refused here: call ended"));
        // Queued rather than done here, because settling may run inside the dispatch of a command.
        // The call number keeps the reset from hitting a later call.
        QTimer::singleShot(0, this, [this, call = m_call] {
            if (call == m_call)
                m_core.ResetConnection(false);
        });
        return;
    }
    if (peerDidNotOffer && !name.isEmpty() && !m_core.settings().GetSetting(PeerKeys, name).isEmpty())
        warn(QStringLiteral(
                 "%1 offered encryption in an earlier call and does not now: someone on the way may "
                 "have removed it, to listen in.")
                 .arg(name),
             QString());
}

void CallSecurity::checkPeerKey()
{
    const QString name = peerId();
    if (name.isEmpty())
        return;
    const QString key = keyText(m_peer.identity);
    // "<key> verified" splits into two parts and a bare key into one; a missing entry gives an
    // empty list, which means first use.
    const QStringList stored = m_core.settings().GetSetting(PeerKeys, name).split(u' ', Qt::SkipEmptyParts);
    if (stored.isEmpty()) {
        m_core.settings().SaveSetting(PeerKeys, name, key); // first use
        return;
    }
    if (stored.first() == key) {
        m_verified = stored.contains(QStringLiteral("verified"));
        return;
    }
    // m_verified stays false from callStarted, and the stored key is replaced only if the user
    // chooses to go on.
    warn(QStringLiteral(
             "%1's key is not the one of earlier calls: someone on the way may be listening in, or %1 "
             "set the program up anew.")
             .arg(name),
         key);
}

// An empty keyToStore means there is no new key, so a Yes leaves the stored entry untouched. Role
// and peer name are taken now, as both may have changed when the queued part runs.
void CallSecurity::warn(const QString& text, const QString& keyToStore)
{
    m_core.log().LogMessage(QStringLiteral("Warning: ") + text);
    const bool answerer = m_core.state().MyRole == 2;
    // Out of the dispatch, which may run inside a send's wait.
    QTimer::singleShot(0, this, [this, text, keyToStore, answerer, call = m_call, name = peerId()] {
        if (call != m_call)
            return;
        if (answerer) {
            m_core.dialogs().showMessage(text + QStringLiteral("\n\nThe call was ended."),
                                         QStringLiteral("Warning"), Dialogs::Icon::Warning);
            m_core.ResetConnection(false);
            return;
        }
        const auto answer = m_core.dialogs().messageBox(text + QStringLiteral("\n\nGo on with the call?"),
                                                        QStringLiteral("Warning"), Dialogs::Icon::Warning,
                                                        Dialogs::Buttons::YesNo);
        // The box stays open while events go on, so the call asked about may be over; the answer
        // must not touch the next one.
        if (call != m_call)
            return;
        if (answer != Dialogs::Yes) {
            m_core.log().LogMessage(QStringLiteral("Call ended after the warning"));
            m_core.ResetConnection(false);
        } else if (!keyToStore.isEmpty()) {
            m_core.settings().SaveSetting(PeerKeys, name, keyToStore); // the new key, not verified
        }
    });
}

QString CallSecurity::peerId() const
{
    return m_core.lifecycle().peerName().trimmed();
}

// Works only in an encrypted call with a named peer. It overwrites the entry with this call's key,
// so later calls with the same key start out verified.
bool CallSecurity::markVerified()
{
    const QString name = peerId();
    if (m_state != State::Encrypted || name.isEmpty())
        return false;
    m_core.settings().SaveSetting(PeerKeys, name, keyText(m_peer.identity) + QStringLiteral(" verified"));
    m_verified = true;
    showState();
    return true;
}

void CallSecurity::serviceConnected(WireletControl& socket, int port)
{
    if (m_state == State::Encrypted) {
        secureService(socket, port);
        socket.securityChanged(socket.security().outgoing({}));
    } else if (m_state == State::Offered) {
        socket.security().hold();
        // The connection number is kept beside the socket because a socket can be connected anew;
        // releaseHeld then skips the outdated entry.
        m_held.append({&socket, socket.connection(), port});
    }
}

void CallSecurity::secureService(WireletControl& socket, int port)
{
    ChannelSecurity& channel = socket.security();
    // A new entry starts at 0, so the first connection is number 1, just above the 0 the receiver
    // assumes for a port it has not seen.
    const quint32 number = ++m_sentCount[port];
    channel.sendEncrypted(CallKeys::forConnection(m_keys->send, port), proof(port, number));
    channel.receiveEncrypted();
    // The first record names the port and a number higher than any earlier connection's: a
    // connection of another call, of another service, or one played again does not pass.
    channel.setReceiveKey(CallKeys::forConnection(m_keys->receive, port),
                          [this, port, call = m_call](QByteArrayView first) {
                              const QList<QByteArray> parts = first.toByteArray().split(' ');
                              bool ok = false;
                              const quint32 number = parts.size() == 3 ? parts[2].toUInt(&ok) : 0;
                              // The order matters: ok is false unless there were three parts, so
                              // parts[0] and parts[1] are not read from a short list. With 2 seen
                              // on the port, 2 is refused and 4 passes; gaps are allowed.
                              if (call != m_call || !ok || parts[0] != "Velnaro" ||
                                  parts[1] != QByteArray::number(port) || number <= m_seenCount.value(port))
                                  return false;
                              m_seenCount[port] = number;
                              return true;
                          });
}

void CallSecurity::releaseHeld()
{
    // The list is emptied before the loop, since securityChanged may lead to code that comes back
    // to m_held.
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held& h : held) {
        if (!h.socket || h.socket->connection() != h.connection || !h.socket->isSecured())
            continue;
        // The keys must be in place before release() hands on what was held, or those bytes would
        // pass without them.
        if (m_state == State::Encrypted)
            secureService(*h.socket, h.port);
        h.socket->securityChanged(h.socket->security().release());
        // The pointer is tested again because the call above may have destroyed the socket.
        if (m_state == State::Plain && h.socket)
            h.socket->releaseSecurity();
    }
}

QString CallSecurity::statusText() const
{
    switch (m_state) {
    case State::Encrypted:
        return (m_verified ? QStringLiteral("Encrypted, verified; code ")
                           : QStringLiteral("Encrypted, not verified; code ")) +
               m_code;
    case State::Plain:
        return QStringLiteral("Not encrypted: the peer's program cannot");
    default:
        return QString();
    }
}

// Callers change m_state, m_code and m_verified first, as the text is worked out from them here.
void CallSecurity::showState()
{
    m_core.view().setSecurityText(statusText());
    emit stateChanged();
}
