// SPDX-License-Identifier: GPL-3.0-or-later
#include "IrcClient.h"

namespace {
// Runs the IRC session over the host interface. A connect starts a one-second timer, whose timeout
// sends the login and then WHO; received bytes pass through the framer, and each complete line
// goes to Parse_IRC, which updates the user list or sends an answer. The connected flag follows
// the socket's events and the user's disconnect. A line that cannot be parsed, or one that is too
// long, ends the session through transmissionError.
const QString crlf = QStringLiteral("\r\n");
} // namespace

IrcClient::ServerAddress IrcClient::splitServerEntry(const QString& entry)
{
    const qsizetype colon = entry.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {entry.trimmed(), DefaultPort};
    ServerAddress address{entry.left(colon).trimmed(), 0};
    const QString after = entry.mid(colon + 1).trimmed();
    qsizetype digits = 0;
    // Only leading ASCII digits count: "7000x" gives 7000, while "-5" or an empty rest gives no
    // digits, so toInt fails and the port becomes 0. So does 70000, which is past the limit.
    while (digits < after.size() && after.at(digits) >= QLatin1Char('0') &&
           after.at(digits) <= QLatin1Char('9'))
        ++digits;
    bool ok = false;
    const int port = after.left(digits).toInt(&ok);
    address.port = ok && port <= 65535 ? port : 0;
    return address;
}

IrcClient::IrcClient(IrcClientHost& host, QObject* parent) : QObject(parent), m_host(host)
{
    m_timer.setInterval(LoginDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &IrcClient::Timer1_Timer);
}

void IrcClient::send(const QString& line)
{
    m_host.sendLine(line + crlf);
}

void IrcClient::Connect_Click()
{
    if (m_connected) {
        disconnectFromServer();
        return;
    }
    const ServerAddress address = splitServerEntry(m_host.serverEntry());
    m_host.connectSocket(address.host, address.port);
}

void IrcClient::disconnectFromServer()
{
    // PART has to go out before the socket is closed. The user list is left as it is.
    send(QStringLiteral("PART ") + QLatin1String(Channel));
    m_host.closeSocket();
    m_timer.stop();
    m_connected = false;
    m_host.showConnection(false, QStringLiteral("Idle"));
}

void IrcClient::SockServer_Connected()
{
    // Text left over from an earlier connection is no part of this one's first line.
    m_framer.clear();
    m_connected = true;
    m_host.showConnection(true, QStringLiteral("IRC Connected"));
    m_timer.start(LoginDelayMs);
}

void IrcClient::SockServer_Closed()
{
    m_host.closeSocket();
    // A login still due would clear the list, which a close keeps.
    m_timer.stop();
    m_connected = false;
    m_host.showConnection(false, QStringLiteral("Disconnected"));
}

void IrcClient::Timer1_Timer()
{
    // The timer repeats by default, so it is stopped here to send one login per start.
    m_timer.stop();
    const QString serverHost = splitServerEntry(m_host.serverEntry()).host;
    // Set before JOIN goes out, so that the next join seen is taken as our own and not looked up;
    // the WHO that follows asks for the whole channel anyway.
    m_skipOwnJoin = true;
    send(QStringLiteral("NICK v") + IrcParser::Strip_Dot(m_host.localAddress()));
    send(QStringLiteral("USER xvln ") + m_host.localHostName() + QLatin1Char(' ') + serverHost +
         QStringLiteral(" :") + m_host.userName());
    send(QStringLiteral("JOIN ") + QLatin1String(Channel));
    Refresh1_Click();
}

void IrcClient::Refresh1_Click()
{
    m_users.clear();
    send(QStringLiteral("WHO ") + QLatin1String(Channel));
}

bool IrcClient::SockServer_OnReceive(const QByteArray& bytes)
{
    const IrcLineFramer::Result framed = m_framer.add(bytes);
    for (const QByteArray& line : framed.lines) {
        // Latin-1 maps each byte to one character, so no byte value is lost or merged, whatever
        // encoding the sender used.
        if (!Parse_IRC(QString::fromLatin1(line))) {
            m_host.transmissionError();
            // Leaves at once and touches no member, because the window that owns this client may
            // already be gone.
            return false;
        }
    }
    // Checked last, so complete lines that came before the overlong one are still acted on.
    if (framed.overflow) {
        m_host.transmissionError();
        return false;
    }
    return true;
}

bool IrcClient::Parse_IRC(const QString& line)
{
    const QString channel = QLatin1String(Channel);
    int16_t code = IrcParser::Other;
    // What extract holds depends on the code: the prefix for a join, the user to delete for a
    // leave, the text to send back for a ping.
    const QString extract = IrcParser::Parse_All(line, channel, code);

    // Only the log depends on the active window; the line is acted on either way.
    if (m_host.isActive()) {
        m_log.add(m_host.logTime(), IrcParser::toDisplay(line));
        m_host.showLog(m_log.text());
    }

    switch (code) {
    case IrcParser::WhoisUser: {
        const auto user = IrcParser::Parse_Whois(line);
        if (!user)
            return false;
        m_users.add(*user);
        break;
    }
    case IrcParser::WhoReply: {
        const auto user = IrcParser::Parse_Who(line, channel);
        if (!user)
            return false;
        m_users.add(*user);
        break;
    }
    // The login came too early for the server, so the timer is started again and the whole login
    // is repeated.
    case IrcParser::NotRegistered:
        m_timer.start(LoginDelayMs);
        break;
    case IrcParser::Join: {
        if (m_skipOwnJoin) {
            m_skipOwnJoin = false;
            break;
        }
        const qsizetype bang = extract.indexOf(QLatin1Char('!'));
        if (bang < 0) // a join whose prefix names no nick cannot be looked up
            return false;
        // For a prefix "bob!b@host" the "!" is at index 3, so "Whois bob" is sent; the WhoisUser
        // reply then adds the user to the list.
        send(QStringLiteral("Whois ") + extract.left(bang));
        break;
    }
    case IrcParser::Leave:
        m_users.Delete_Item(extract);
        break;
    case IrcParser::Ping:
        send(QStringLiteral("pong ") + extract);
        break;
    default:
        break;
    }
    return true;
}
