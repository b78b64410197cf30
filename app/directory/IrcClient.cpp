// SPDX-License-Identifier: GPL-3.0-or-later
#include "IrcClient.h"

#include <QRandomGenerator>

#include <arpa/inet.h>

namespace {
// Runs the IRC session behind the directory window: connecting, login, joining one channel and
// keeping its user list. A connect leads to a short delay, then NICK, USER, JOIN and WHO go out
// together. Arriving bytes are framed into lines, queued in m_pending and handled in slices, where
// Parse_IRC updates the list, answers the server or reports a refusal. The flags for connecting,
// connected, welcomed and failed decide which late events still count. Network and screen are
// reached through m_host.
const QString crlf = QStringLiteral("\r\n");

// Replies that refuse a nick: erroneous (too long, a bad character), in use, a collision, or
// held for a while.
constexpr int16_t ErroneousNick = 432, NickInUse = 433, NickCollision = 436, NickUnavailable = 437;
constexpr int16_t Welcome = 1;
// The login itself refused: no permission for this host, a password needed, banned.
bool refusesLogin(int16_t code)
{
    return code == 463 || code == 464 || code == 465;
}
// The channel refused: no such channel, cannot send, full, invite only, banned, key, registered.
bool refusesJoin(int16_t code)
{
    return code == 403 || code == 405 || code == 471 || code == 473 || code == 474 || code == 475 ||
           code == 477;
}

// True for a literal IPv4 or IPv6 address, which needs no name lookup. The buffer has the size of
// the larger IPv6 form and its contents are not used.
bool isAddress(const QString& host)
{
    const QByteArray bytes = host.toLatin1();
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, bytes.constData(), buffer) == 1 ||
           inet_pton(AF_INET6, bytes.constData(), buffer) == 1;
}
} // namespace

// Writes random in base 36, lowest digit first, behind a fixed letter, so the nick never starts
// with a digit. With random = 37 and length = 4 the digits are 1, 1, 0 and the result is "vbba".
// Once random is used up, the remaining places are all "a".
QString IrcClient::makeNick(quint64 random, int length)
{
    static constexpr char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString nick = QStringLiteral("v");
    while (nick.size() < length) {
        nick += QLatin1Char(digits[random % 36]);
        random /= 36;
    }
    return nick;
}

// Takes the human-readable tail of a reply. The search includes the space, so the colon that opens
// a server prefix does not match: ":srv 433 * vab :In use" gives "In use". A line without such a
// tail is returned whole.
QString IrcClient::replyText(const QString& line)
{
    const qsizetype colon = line.indexOf(QStringLiteral(" :"));
    return IrcParser::toDisplay(colon < 0 ? line : line.mid(colon + 2));
}

// Splits "host : port" as typed. No colon means DefaultPort, but a colon without a usable number
// gives port 0.
IrcClient::ServerAddress IrcClient::splitServerEntry(const QString& entry)
{
    // An IPv6 address in brackets, with or without a port after it; a bare one, no port.
    const QString trimmed = entry.trimmed();
    const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    if (trimmed.startsWith(QLatin1Char('[')) && close > 0) {
        // The text after the bracket is parsed by the same rules, with "x" as a dummy host:
        // "[::1]:6667" becomes "x:6667" and yields port 6667, while "[::1]" becomes "x" and yields
        // DefaultPort. The "x" also keeps the recursion to one level, as the new text cannot start
        // with a bracket.
        const ServerAddress rest = splitServerEntry(QStringLiteral("x") + trimmed.mid(close + 1));
        return {trimmed.mid(1, close - 1).trimmed(), rest.port};
    }
    // Must precede the split at the first colon, which would cut "::1" into an empty host and a
    // port.
    if (trimmed.count(QLatin1Char(':')) > 1 && isAddress(trimmed))
        return {trimmed, DefaultPort};
    const qsizetype colon = entry.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {entry.trimmed(), DefaultPort};
    ServerAddress address{entry.left(colon).trimmed(), 0};
    const QString after = entry.mid(colon + 1).trimmed();
    qsizetype digits = 0;
    // Reads leading digits and ignores the rest, so "6667 main" gives 6667.
    while (digits < after.size() && after.at(digits) >= QLatin1Char('0') &&
           after.at(digits) <= QLatin1Char('9'))
        ++digits;
    bool ok = false;
    const int port = after.left(digits).toInt(&ok);
    // toInt() fails on no digits and on overflow, and 70000 converts but is out of range; all of
    // these end as port 0.
    address.port = ok && port <= 65535 ? port : 0;
    return address;
}

// The slicer calls handleNextLine() for queued lines, at most LinesPerPass in one pass. The random
// source is a member function object, so it can be replaced.
IrcClient::IrcClient(IrcClientHost& host, QObject* parent)
    : QObject(parent), m_host(host), m_random([] { return QRandomGenerator::system()->generate64(); }),
      m_slicer(LinesPerPass, [this] { return handleNextLine(); })
{
    connect(&m_slicer, &BacklogSlicer::sliceEnded, this, [this](bool drained) {
        // The log is shown once per slice, however many lines it held. The flag is cleared even
        // after a failure, when failed() has already shown the log.
        if (std::exchange(m_logChanged, false) && !m_failed)
            m_host.showLog(m_log.text());
        if (drained)
            emit backlogDone();
    });
    m_timer.setInterval(LoginDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &IrcClient::Timer1_Timer);
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        // A host that silently drops packets may give no error for a long time; this timeout ends
        // the attempt.
        m_host.closeSocket();
        fail(QStringLiteral("No answer from %1").arg(m_server.host),
             QStringLiteral("IRC server %1 port %2 does not answer").arg(m_server.host).arg(m_server.port));
    });
}

// Common end of a broken attempt or session. It does not close the socket: callers do that first.
// The user list is left alone.
void IrcClient::fail(const QString& status, const QString& message)
{
    m_connecting = false;
    m_connectTimer.stop();
    m_timer.stop();
    m_connected = false;
    m_host.showConnection(false, status);
    m_host.systemMessage(message);
}

void IrcClient::send(const QString& line)
{
    m_host.sendLine(line + crlf);
}

// One button for both directions. A click while an attempt is still running starts a new one,
// which takes a new number and restarts the timeout.
void IrcClient::Connect_Click()
{
    if (m_connected) {
        disconnectFromServer();
        return;
    }
    m_server = splitServerEntry(m_host.serverEntry());
    m_serverError.clear();
    m_connecting = true;
    const int attempt = ++m_attempt;
    m_connectTimer.start(ConnectTimeoutMs);
    if (!m_server.host.isEmpty() && !isAddress(m_server.host)) {
        const QString name = m_server.host;
        // Runs beside the connect itself, just to give a clear reason when the name is unknown. A
        // late answer is dropped if a newer attempt has begun or this one has already ended.
        m_host.lookUp(name, [this, attempt, name](bool found, const QString& why) {
            if (found || attempt != m_attempt || !m_connecting)
                return;
            m_host.closeSocket();
            fail(QStringLiteral("Host not found: ") + name,
                 QStringLiteral("IRC server %1 not found: %2").arg(name, why));
        });
    }
    m_host.connectSocket(m_server.host, m_server.port);
}

// An error during the attempt and one during the session get different messages. In neither state,
// for example after a timeout has already been reported, it is ignored.
void IrcClient::SockServer_OnError(int code, const QString& message)
{
    if (m_connecting) {
        m_host.closeSocket();
        fail(QStringLiteral("Cannot connect: ") + message,
             QStringLiteral("Cannot connect to IRC server %1 port %2: %3 (%4)")
                 .arg(m_server.host)
                 .arg(m_server.port)
                 .arg(message)
                 .arg(code));
    } else if (m_connected) {
        m_host.closeSocket();
        fail(QStringLiteral("Disconnected: ") + message,
             QStringLiteral("IRC server %1 lost: %2 (%3)").arg(m_server.host, message).arg(code));
    }
}

// PART has to go out before the socket closes. The user list stays visible.
void IrcClient::disconnectFromServer()
{
    send(QStringLiteral("PART ") + QLatin1String(Channel));
    m_host.closeSocket();
    m_timer.stop();
    m_connectTimer.stop();
    m_connected = false;
    m_host.showConnection(false, QStringLiteral("Idle"));
}

// Resets what belongs to a single connection. Clearing m_failed matters most: while it is set,
// SockServer_OnReceive() discards the arrivals.
void IrcClient::SockServer_Connected()
{
    // Text left over from an earlier connection is no part of this one's first line.
    m_framer.clear();
    m_connecting = false;
    m_connectTimer.stop();
    m_nickTries = 0;
    m_nick.clear();
    m_welcomed = m_joinDue = false;
    m_pending.clear();
    m_overflowPending = false;
    m_failed = false;
    m_connected = true;
    m_host.showConnection(true, QStringLiteral("IRC Connected"));
    m_timer.start(LoginDelayMs);
}

// The reason shown comes from the server's last ERROR line, if Parse_IRC stored one since
// Connect_Click() cleared it.
void IrcClient::SockServer_Closed()
{
    m_host.closeSocket();
    // A login still due would clear the list, which a close keeps.
    m_timer.stop();
    m_connectTimer.stop();
    m_connecting = false;
    m_connected = false;
    if (m_serverError.isEmpty()) {
        m_host.showConnection(false, QStringLiteral("Disconnected"));
        m_host.systemMessage(QStringLiteral("IRC server %1 closed the connection").arg(m_server.host));
    } else {
        m_host.showConnection(false, QStringLiteral("Disconnected: ") + m_serverError);
        m_host.systemMessage(
            QStringLiteral("IRC server %1 closed the connection: %2").arg(m_server.host, m_serverError));
    }
}

// Sends the login. The timer repeats by nature, so it is stopped first; a NotRegistered reply may
// start it again.
void IrcClient::Timer1_Timer()
{
    m_timer.stop();
    const QString serverHost = splitServerEntry(m_host.serverEntry()).host;
    m_skipOwnJoin = true;
    // One nick per connection, kept when the login repeats; another only when it is refused.
    if (m_nick.isEmpty()) {
        m_nick = makeNick(m_random());
        m_nickTries = 1;
    }
    send(QStringLiteral("NICK ") + m_nick);
    send(QStringLiteral("USER xvln ") + m_host.localHostName() + QLatin1Char(' ') + serverHost +
         QStringLiteral(" :") + m_host.userName());
    joinChannel();
}

// The server echoes our own JOIN, which needs no lookup because the WHO sent by Refresh1_Click()
// is to list the channel's users. m_skipOwnJoin swallows that one echo.
void IrcClient::joinChannel()
{
    m_skipOwnJoin = true;
    send(QStringLiteral("JOIN ") + QLatin1String(Channel));
    Refresh1_Click();
}

// Tries another random nick. m_nickTries counts the nicks sent, the first included; at
// MaxNickTries the login is given up.
void IrcClient::nickRefused(int16_t code, const QString& line)
{
    if (m_welcomed)
        return; // no nick is asked for once logged in
    if (m_nickTries >= MaxNickTries) {
        m_host.closeSocket();
        fail(QStringLiteral("Login failed: ") + replyText(line),
             QStringLiteral("IRC server %1 refused the login: %2").arg(m_server.host, replyText(line)));
        return;
    }
    // An erroneous nick may be one past a shorter limit than the usual 9: a shorter one next.
    const int length = code == ErroneousNick ? std::max(4, int(m_nick.size()) - 1) : int(m_nick.size());
    m_nick = makeNick(m_random(), length);
    ++m_nickTries;
    send(QStringLiteral("NICK ") + m_nick);
}

void IrcClient::addUser(const IrcUser& user)
{
    // A successful add returns before the flag is touched. The first failed add sets it and
    // reports the full list; later ones find it set and stay silent until a refresh resets it.
    if (m_users.add(user) || std::exchange(m_listFullNoted, true))
        return;
    m_host.systemMessage(
        QStringLiteral("IRC: the user list is full (%1 users); the server's further users are not listed")
            .arg(IrcUserList::MaxUsers));
}

// The list is emptied before the request, and the WHO replies fill it again as Parse_IRC handles
// them.
void IrcClient::Refresh1_Click()
{
    m_users.clear();
    m_listFullNoted = false;
    send(QStringLiteral("WHO ") + QLatin1String(Channel));
}

// Queues the complete lines and starts the slicer; the framer keeps an unfinished line for the
// next arrival. The result is false once the session has failed.
bool IrcClient::SockServer_OnReceive(const QByteArray& bytes)
{
    if (m_failed)
        return false;
    IrcLineFramer::Result framed = m_framer.add(bytes);
    for (QByteArray& line : framed.lines)
        m_pending.push_back(std::move(line));
    // Remembered rather than acted on, so that the good lines received before the overlong one are
    // still handled.
    m_overflowPending = m_overflowPending || framed.overflow;
    m_slicer.run();
    return !m_failed;
}

// One step of the slicer: true asks for the next line, false means the queue is empty or the
// session failed.
bool IrcClient::handleNextLine()
{
    if (m_failed)
        return false;
    if (m_pending.empty()) {
        // With two good lines and an overflow in one arrival, both lines are parsed first and the
        // third call fails here.
        if (std::exchange(m_overflowPending, false))
            failed();
        return false;
    }
    // Taken out of the queue before parsing, because failed() empties the queue. Latin-1 maps each
    // byte to one character, so no byte is lost on the way to the parser.
    const QByteArray line = std::move(m_pending.front());
    m_pending.pop_front();
    if (!Parse_IRC(QString::fromLatin1(line))) {
        failed();
        return false;
    }
    return true;
}

// m_failed is set first so that arrivals are ignored from here on, and the host is told last,
// since it may wait on a message box and then close the window.
void IrcClient::failed()
{
    m_failed = true;
    m_pending.clear();
    m_overflowPending = false;
    m_slicer.cancel();
    // The lines up to the bad one are shown, as they came, before the window reports it.
    if (std::exchange(m_logChanged, false))
        m_host.showLog(m_log.text());
    m_host.transmissionError();
}

// Returns false only for a line that cannot be understood, which ends the session as a
// transmission error. A refusal by the server is a well-formed line and returns true.
bool IrcClient::Parse_IRC(const QString& line)
{
    const QString channel = QLatin1String(Channel);
    int16_t code = IrcParser::Other;
    const QString extract = IrcParser::Parse_All(line, channel, code);

    if (m_host.isActive()) {
        m_log.add(m_host.logTime(), IrcParser::toDisplay(line));
        m_logChanged = true;
    }

    // Kept for SockServer_Closed(), which shows it as the reason when the connection goes down.
    if (line.startsWith(QLatin1String("ERROR "))) {
        // The server's last word before it closes ("ERROR :Closing link ...").
        m_serverError = replyText(line);
        m_host.systemMessage(QStringLiteral("IRC server %1: %2").arg(m_server.host, m_serverError));
        return true;
    }
    if (refusesLogin(code)) {
        m_host.closeSocket();
        fail(QStringLiteral("Login failed: ") + replyText(line),
             QStringLiteral("IRC server %1 refused the login: %2").arg(m_server.host, replyText(line)));
        return true;
    }
    // Unlike a refused login this keeps the connection, so the status changes but the window still
    // shows as connected.
    if (refusesJoin(code)) {
        m_host.showConnection(true, QStringLiteral("Cannot join %1: %2").arg(channel, replyText(line)));
        m_host.systemMessage(
            QStringLiteral("IRC server %1: cannot join %2: %3").arg(m_server.host, channel, replyText(line)));
        return true;
    }

    switch (code) {
    case Welcome:
        m_welcomed = true;
        // Set when the server answered NotRegistered because our nick was refused; the JOIN is
        // repeated now that the login has gone through.
        if (m_joinDue) {
            m_joinDue = false;
            joinChannel();
        }
        break;
    case ErroneousNick:
    case NickInUse:
    case NickCollision:
    case NickUnavailable:
        nickRefused(code, line);
        break;
    case IrcParser::WhoisUser: {
        const auto user = IrcParser::Parse_Whois(line);
        if (!user)
            return false;
        addUser(*user);
        break;
    }
    case IrcParser::WhoReply: {
        const auto user = IrcParser::Parse_Who(line, channel);
        if (!user)
            return false;
        addUser(*user);
        break;
    }
    case IrcParser::NotRegistered:
        // Refused only because a nick was taken: the server registers us on the next NICK,
        // and the JOIN goes again then. Otherwise the whole login is repeated.
        if (m_nickTries > 1 && !m_welcomed)
            m_joinDue = true;
        else
            m_timer.start(LoginDelayMs);
        break;
    case IrcParser::Join: {
        // The first join after our own JOIN request is taken to be its echo; the nick is not
        // compared.
        if (m_skipOwnJoin) {
            m_skipOwnJoin = false;
            break;
        }
        const qsizetype bang = extract.indexOf(QLatin1Char('!'));
        if (bang < 0) // a join whose prefix names no nick cannot be looked up
            return false;
        // A join does not carry all that the list shows, so the server is asked: for "ann!u@h"
        // this sends "Whois ann", and the WhoisUser reply adds the user.
        send(QStringLiteral("Whois ") + extract.left(bang));
        break;
    }
    case IrcParser::Leave:
        m_users.Delete_Item(extract);
        break;
    case IrcParser::Ping:
        // The server's token is sent back; a client that leaves pings unanswered is disconnected.
        // IRC commands are not case-sensitive.
        send(QStringLiteral("pong ") + extract);
        break;
    default:
        break;
    }
    return true;
}
