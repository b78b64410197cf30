// SPDX-License-Identifier: GPL-3.0-or-later
#include "IrcClient.h"

#include "SystemMessages.h"

namespace {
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
    while (digits < after.size() && after.at(digits) >= QLatin1Char('0') &&
           after.at(digits) <= QLatin1Char('9'))
        ++digits;
    bool ok = false;
    const int port = after.left(digits).toInt(&ok);
    address.port = ok && port <= 65535 ? port : 0;
    return address;
}

IrcClient::IrcClient(IrcClientHost& host, QObject* parent)
    : QObject(parent), m_host(host), m_slicer(LinesPerPass, [this] { return handleNextLine(); })
{
    connect(&m_slicer, &BacklogSlicer::sliceEnded, this, [this](bool drained) {
        if (std::exchange(m_logChanged, false) && !m_failed)
            m_host.showLog(m_log.text());
        if (drained)
            emit backlogDone();
    });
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
    m_pending.clear();
    m_overflowPending = false;
    m_failed = false;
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
    m_timer.stop();
    const QString serverHost = splitServerEntry(m_host.serverEntry()).host;
    m_skipOwnJoin = true;
    send(QStringLiteral("NICK v") + IrcParser::Strip_Dot(m_host.localAddress()));
    send(QStringLiteral("USER xvln ") + m_host.localHostName() + QLatin1Char(' ') + serverHost +
         QStringLiteral(" :") + m_host.userName());
    send(QStringLiteral("JOIN ") + QLatin1String(Channel));
    Refresh1_Click();
}

void IrcClient::addUser(const IrcUser& user)
{
    if (m_users.add(user) || std::exchange(m_listFullNoted, true))
        return;
    LogMessage(
        QStringLiteral("IRC: the user list is full (%1 users); the server's further users are not listed")
            .arg(IrcUserList::MaxUsers));
}

void IrcClient::Refresh1_Click()
{
    m_users.clear();
    m_listFullNoted = false;
    send(QStringLiteral("WHO ") + QLatin1String(Channel));
}

bool IrcClient::SockServer_OnReceive(const QByteArray& bytes)
{
    if (m_failed)
        return false;
    IrcLineFramer::Result framed = m_framer.add(bytes);
    for (QByteArray& line : framed.lines)
        m_pending.push_back(std::move(line));
    m_overflowPending = m_overflowPending || framed.overflow;
    m_slicer.run();
    return !m_failed;
}

bool IrcClient::handleNextLine()
{
    if (m_failed)
        return false;
    if (m_pending.empty()) {
        if (std::exchange(m_overflowPending, false))
            failed();
        return false;
    }
    const QByteArray line = std::move(m_pending.front());
    m_pending.pop_front();
    if (!Parse_IRC(QString::fromLatin1(line))) {
        failed();
        return false;
    }
    return true;
}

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

bool IrcClient::Parse_IRC(const QString& line)
{
    const QString channel = QLatin1String(Channel);
    int16_t code = IrcParser::Other;
    const QString extract = IrcParser::Parse_All(line, channel, code);

    if (m_host.isActive()) {
        m_log.add(m_host.logTime(), IrcParser::toDisplay(line));
        m_logChanged = true;
    }

    switch (code) {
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
