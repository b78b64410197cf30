// SPDX-License-Identifier: GPL-3.0-or-later
#include "IrcParser.h"

#include <QStringConverter>

#include <cmath>

namespace {
// The line's prefix without its leading colon: from the second character up to the first
// space. No space: no prefix.
std::optional<QString> prefixOf(const QString& line)
{
    const qsizetype space = line.indexOf(QLatin1Char(' '));
    if (space < 1)
        return std::nullopt;
    return line.mid(1, space - 1);
}

// A number as the classic numeric test and 16-bit conversion take it: spaces around it allowed,
// rounded to the nearest (halves to even), out of range is no number.
std::optional<int16_t> smallNumber(const QString& word)
{
    bool ok = false;
    const double v = word.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    const double r = std::nearbyint(v);
    if (r < -32768 || r > 32767)
        return std::nullopt;
    return int16_t(r);
}

// Cuts words off the front of text: each ends at the next space, and the spaces after it go too.
// A word with no space after it is not taken.
class Words {
public:
    explicit Words(const QString& text) : m_rest(text) {}

    std::optional<QString> next()
    {
        const qsizetype space = m_rest.indexOf(QLatin1Char(' '));
        if (space < 0)
            return std::nullopt;
        QString word = m_rest.left(space);
        qsizetype after = space;
        while (after < m_rest.size() && m_rest.at(after) == QLatin1Char(' '))
            ++after;
        m_rest = m_rest.mid(after);
        return word;
    }

private:
    QString m_rest;
};

QString nickName(const QString& nick, const QString& user, const QString& host)
{
    return nick + QLatin1Char('!') + user + QLatin1Char('@') + host;
}
} // namespace

QString IrcParser::Parse_All(const QString& mss, const QString& channel, int16_t& code)
{
    code = Other;
    const QString unknown = QStringLiteral("Unknown");

    if (mss.startsWith(QLatin1String("PING"))) {
        const qsizetype colon = mss.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            code = Ping;
            return mss.mid(colon);
        }
    }
    if (mss.contains(QStringLiteral("JOIN :") + channel, Qt::CaseInsensitive)) {
        if (const auto prefix = prefixOf(mss)) {
            code = Join;
            return *prefix;
        }
    }
    if (mss.contains(QStringLiteral("PART ") + channel, Qt::CaseInsensitive) ||
        mss.contains(QLatin1String("QUIT"))) {
        if (const auto prefix = prefixOf(mss)) {
            code = Leave;
            return *prefix;
        }
    }
    const qsizetype first = mss.indexOf(QLatin1Char(' '));
    if (first < 0)
        return unknown;
    const qsizetype second = mss.indexOf(QLatin1Char(' '), first + 1);
    if (second < 0)
        return unknown;
    if (const auto number = smallNumber(mss.mid(first + 1, second - first)))
        code = *number;
    return unknown;
}

std::optional<IrcUser> IrcParser::Parse_Who(const QString& line, const QString& channel)
{
    // The free-text name follows the hop count after the last colon; the prefix's colon does not
    // count (the reply would have no name).
    const qsizetype colon = line.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    const qsizetype space = line.indexOf(QLatin1Char(' '), colon);
    IrcUser user;
    if (space >= 0) // a WHO reply with an empty name has no space after the hop count
        user.name = line.mid(space + 1);
    while (user.name.startsWith(QLatin1Char(' ')))
        user.name.remove(0, 1);

    const qsizetype at = line.indexOf(channel, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    QString rest = line.mid(at + channel.size());
    while (rest.startsWith(QLatin1Char(' ')))
        rest.remove(0, 1);
    Words words(rest);
    const auto userName = words.next();
    const auto host = words.next();
    const auto server = words.next();
    const auto nick = words.next();
    if (!userName || !host || !server || !nick)
        return std::nullopt;
    user.address = *host;
    user.nickName = nickName(*nick, *userName, *host);
    return user;
}

std::optional<IrcUser> IrcParser::Parse_Whois(const QString& line)
{
    const qsizetype colon = line.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    IrcUser user;
    user.name = line.mid(colon + 1);

    Words words(line);
    for (int skip = 0; skip < 3; ++skip) // prefix, "311", own nick
        if (!words.next())
            return std::nullopt;
    const auto nick = words.next();
    const auto userName = words.next();
    const auto host = words.next();
    if (!nick || !userName || !host)
        return std::nullopt;
    user.address = *host;
    user.nickName = nickName(*nick, *userName, *host);
    return user;
}

QString IrcParser::Strip_Dot(const QString& dt)
{
    QString result;
    for (const QChar c : dt)
        if (c != QLatin1Char('.'))
            result += c;
    return result;
}

QString IrcParser::toDisplay(const QString& raw)
{
    const QByteArray bytes = raw.toLatin1();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);
    return utf8.hasError() ? raw : decoded;
}
