// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// One row of the user list, as the server wrote it. Texts hold one character per received byte
// (Latin-1), so what is matched or sent back is byte for byte what arrived.
struct IrcUser {
    QString name;     // the free-text name
    QString address;  // the host
    QString nickName; // nick!user@host
    bool operator==(const IrcUser&) const = default;
};

// The reply parser over one received line without its CR LF. Pure functions: no socket, no
// window. A line that cannot be taken apart gives no value; the caller treats that as a
// transmission error.
class IrcParser {
public:
    // Line classes of Parse_All; any other code is a numeric server reply passed through.
    enum Code : int16_t {
        Join = 7000,
        Leave = 7001, // a part of the channel, or a quit
        Other = 7002,
        Ping = 7003,
        WhoisUser = 311,
        WhoReply = 352,
        NotRegistered = 451,
    };

    // Classifies mss and returns its extract (the prefix for a join or leave, the text from the
    // first colon for a ping, "Unknown" otherwise); code receives the class.
    static QString Parse_All(const QString& mss, const QString& channel, int16_t& code);

    // A WHO reply (352): Name, Address and Nick Name of one channel member.
    static std::optional<IrcUser> Parse_Who(const QString& line, const QString& channel);
    // A WHOIS user reply (311).
    static std::optional<IrcUser> Parse_Whois(const QString& line);

    // dt without its dots.
    static QString Strip_Dot(const QString& dt);

    // A received text (one character per byte) as it is shown: UTF-8 when its bytes are valid
    // UTF-8, which most servers send today, else Latin-1 as it stands.
    static QString toDisplay(const QString& raw);
};
