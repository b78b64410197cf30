// SPDX-License-Identifier: GPL-3.0-or-later
// The IRC line framer, the line classes of Parse_All, the two reply parsers on well-formed,
// short and malformed replies, the nick and display texts, the message log's limit and the
// server entry's host and port.
#include "IrcClient.h"
#include "IrcLineFramer.h"
#include "IrcMessageLog.h"
#include "IrcParser.h"

#include <QTest>

namespace {
using Lines = QList<QByteArray>;
// Channel name handed to Parse_All and Parse_Who. Rows that carry #vln in the line expect the same
// result as those with #VLN, so both parsers must match the channel without regard to case.
const QString vln = QStringLiteral("#VLN");
} // namespace

// Lets the optional travel inside a QVariant, which addColumn and QFETCH need for the "user"
// columns. The macro specialises a Qt template, so it has to stand outside the other namespaces
// and before the first use.
Q_DECLARE_METATYPE(std::optional<IrcUser>)

namespace QTest {
template <> char* toString(const std::optional<IrcUser>& u)
{
    if (!u)
        return qstrdup("no user");
    // The three values go in with one arg call, so a name that itself holds %2 is not filled in a
    // second time. The buffer behind qPrintable dies at the end of the statement, hence the copy.
    return qstrdup(qPrintable(QStringLiteral("{%1 | %2 | %3}").arg(u->name, u->address, u->nickName)));
}
} // namespace QTest

// Qt runs each slot once per row of the _data slot that bears its name with that suffix. The class
// has no fields, so the slots can run alone or in any order.
class TestIrcParser : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the byte chunks in the order they arrive, the lines expected from all of them
    // together, and the bytes the framer must still hold at the end.
    void framer_data()
    {
        QTest::addColumn<QByteArrayList>("arrivals");
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("a line in two pieces, CR LF in the second")
            << QByteArrayList{"PING :irc.te", "st\r\n"} << Lines{"PING :irc.test"} << QByteArray();
        // The CR at the end of the first chunk must be held back until the LF opens the next one.
        // A search for CR LF in the new bytes alone would miss this line end and return "a\r\nb"
        // as one line.
        QTest::newRow("CR and LF split between arrivals")
            << QByteArrayList{"a\r", "\nb\r\n"} << Lines{"a", "b"} << QByteArray();
        QTest::newRow("two lines in one arrival, in order")
            << QByteArrayList{"first\r\nsecond\r\n"} << Lines{"first", "second"} << QByteArray();
        QTest::newRow("an incomplete line is kept")
            << QByteArrayList{"one\r\ntw"} << Lines{"one"} << QByteArray("tw");
        QTest::newRow("a lone LF or CR ends no line")
            << QByteArrayList{"a\nb\rc\r\n"} << Lines{"a\nb\rc"} << QByteArray();
        QTest::newRow("an empty line is a line")
            << QByteArrayList{"\r\n\r\n"} << Lines{"", ""} << QByteArray();
    }
    void framer()
    {
        QFETCH(QByteArrayList, arrivals);
        QFETCH(Lines, lines);
        QFETCH(QByteArray, tail);
        IrcLineFramer framer;
        Lines got;
        // One framer takes all chunks of a row, since the tail it keeps between calls is what is
        // under test. Lines are summed up, so a row does not say which arrival released them.
        for (const QByteArray& a : arrivals) {
            const auto r = framer.add(a);
            QVERIFY(!r.overflow);
            got += r.lines;
        }
        QCOMPARE(got, lines);
        QCOMPARE(framer.IrcLineTail(), tail);
    }

    void framerLimitsALine()
    {
        const QByteArray limit(IrcLineFramer::MaxLineBytes, 'x');
        IrcLineFramer framer;
        // A line of exactly the limit, split over two arrivals, is still a line.
        QVERIFY(!framer.add(limit.left(100)).overflow);
        // The first 100 bytes wait in the tail and the rest completes the line. CR LF does not
        // count against the limit: the line is exactly MaxLineBytes long and passes.
        auto r = framer.add(limit.mid(100) + "\r\n");
        QVERIFY(!r.overflow);
        QCOMPARE(r.lines, Lines{limit});

        // A server that never sends CR LF: refused as soon as the tail passes the limit.
        IrcLineFramer endless;
        // Fills the tail to exactly the limit without a refusal, so that the single byte after the
        // loop is the one too many. This needs MaxLineBytes to be a multiple of 4096; otherwise
        // the loop stops short and one more byte would not overflow.
        for (int i = 0; i < IrcLineFramer::MaxLineBytes / 4096; ++i)
            QVERIFY(!endless.add(QByteArray(4096, 'y')).overflow);
        r = endless.add("y");
        QVERIFY(r.overflow);
        QVERIFY(r.lines.isEmpty());

        // Lines before a too-long one in the same arrival still come out.
        IrcLineFramer mixed;
        // The second line is MaxLineBytes + 1 long and properly ended, so the limit holds for
        // finished lines as well as for a growing tail.
        r = mixed.add("ok\r\n" + limit + "z\r\n");
        QVERIFY(r.overflow);
        QCOMPARE(r.lines, Lines{"ok"});
    }

    // The code column is what Parse_All writes to its last argument: 7000 for a join, 7001 for a
    // part or quit, 7003 for a ping, 7002 for no match, otherwise the reply's own number. The
    // extract column is the text it returns.
    void parseAll_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("extract");
        QTest::newRow("ping") << "PING :irc.test.local" << 7003 << ":irc.test.local";
        // The extract starts at the first colon and includes it, so later colons and spaces stay
        // in: "PING :a:b c" gives ":a:b c".
        QTest::newRow("ping answers from its first colon") << "PING :a:b c" << 7003 << ":a:b c";
        QTest::newRow("ping in lower case is no ping") << "ping :x" << 7002 << "Unknown";
        QTest::newRow("ping without a colon is no ping") << "PING token" << 7002 << "Unknown";
        QTest::newRow("join") << ":Bob_2!~bob_2@127.0.0.1 JOIN :#VLN" << 7000 << "Bob_2!~bob_2@127.0.0.1";
        QTest::newRow("join with the channel in lower case") << ":b!u@h JOIN :#vln" << 7000 << "b!u@h";
        QTest::newRow("join of another channel") << ":b!u@h JOIN :#other" << 7002 << "Unknown";
        QTest::newRow("part") << ":Bob_3!~bob_2@127.0.0.1 PART #VLN :parting words" << 7001
                              << "Bob_3!~bob_2@127.0.0.1";
        QTest::newRow("part with the channel in lower case") << ":b!u@h PART #vln" << 7001 << "b!u@h";
        QTest::newRow("quit") << ":Bob_3!~bob_2@127.0.0.1 QUIT :\"gone away\"" << 7001
                              << "Bob_3!~bob_2@127.0.0.1";
        QTest::newRow("QUIT anywhere, whatever the command")
            << ":b!u@h PRIVMSG #x :I QUIT now" << 7001 << "b!u@h";
        QTest::newRow("quit in lower case is no quit") << ":b!u@h PRIVMSG #x :quit" << 7002 << "Unknown";
        // This row and the next fix the order of the checks. QUIT is looked for anywhere in the
        // line, so ping and join must be decided before it.
        QTest::newRow("a ping that holds QUIT stays a ping") << "PING :QUIT" << 7003 << ":QUIT";
        QTest::newRow("a join that holds QUIT stays a join") << ":QUIT!u@h JOIN :#VLN" << 7000 << "QUIT!u@h";
        // For numerics the answer is in the code alone and the returned text stays "Unknown". A
        // 352 line has the form Parse_Who reads, a 311 line the form Parse_Whois reads.
        QTest::newRow("who reply")
            << ":irc.test.local 352 Alice_1 #VLN ~bob_2 127.0.0.1 irc.test.local Bob_2 H :0 Bob" << 352
            << "Unknown";
        QTest::newRow("whois reply") << ":s 311 me Bob ~bob 127.0.0.1 * :Bob" << 311 << "Unknown";
        QTest::newRow("not registered") << ":s 451 * :You have not registered" << 451 << "Unknown";
        QTest::newRow("a numeric with leading zeros") << ":s 001 me :Welcome" << 1 << "Unknown";
        QTest::newRow("a command word") << ":s NOTICE me :hi" << 7002 << "Unknown";
        // 99999 is beyond the int16_t maximum of 32767. It must end as 7002 and not be cut down to
        // some other number that a caller could take for a real reply.
        QTest::newRow("a numeric too big for 16 bits") << ":s 99999 me :x" << 7002 << "Unknown";
        // The command word counts only with a space on both sides, so a numeric that ends the line
        // is not read.
        QTest::newRow("no second space") << ":s 352" << 7002 << "Unknown";
        QTest::newRow("no space at all") << "garbage" << 7002 << "Unknown";
        QTest::newRow("empty line") << "" << 7002 << "Unknown";
        QTest::newRow("QUIT with no prefix to take") << "QUIT" << 7002 << "Unknown";
    }
    void parseAll()
    {
        QFETCH(QString, line);
        QFETCH(int, code);
        QFETCH(QString, extract);
        // Starts at 0, a code no row expects, so a path of Parse_All that forgets to set it fails.
        // The text comparison has to come first because it makes the call.
        int16_t got = 0;
        QCOMPARE(IrcParser::Parse_All(line, vln, got), extract);
        QCOMPARE(int(got), code);
    }

    void parseWho_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<std::optional<IrcUser>>("user");
        const auto user = [](const char* n, const char* a, const char* nick) {
            return std::optional<IrcUser>(IrcUser{n, a, nick});
        };
        QTest::newRow("as the server sends it")
            << ":irc.test.local 352 Alice_1 #VLN ~bob_2 127.0.0.1 irc.test.local Bob_2 H :0 Bob Real Name"
            << user("Bob Real Name", "127.0.0.1", "Bob_2!~bob_2@127.0.0.1");
        QTest::newRow("channel in lower case, several spaces between words")
            << ":s 352 me #vln  u   h.example  s  n  H :3   Free text"
            << user("Free text", "h.example", "n!u@h.example");
        QTest::newRow("an empty name") << ":s 352 me #VLN u h s n H :0" << user("", "h", "n!u@h");
        // The last colon wins, so "Bob" is lost with the hop count. Parse_Who also drops the space
        // after that colon, while Parse_Whois keeps it for the same kind of name.
        QTest::newRow("a name with a colon keeps only the part after it and the hop count")
            << ":s 352 me #VLN u h s n H :0 Bob: the builder" << user("the builder", "h", "n!u@h");
        QTest::newRow("no colon") << ":s 352 me #VLN u h s n H 0 name" << std::optional<IrcUser>();
        QTest::newRow("no channel") << ":s 352 me #OTHER u h s n H :0 name" << std::optional<IrcUser>();
        // A colon and a channel are present, but server, nick and flags are not, so the result
        // must be empty and not built from the wrong words.
        QTest::newRow("words missing after the channel")
            << ":s 352 me #VLN u h :0 n" << std::optional<IrcUser>();
        QTest::newRow("nothing after the channel") << ":s 352 me #VLN" << std::optional<IrcUser>();
        QTest::newRow("the nick ends the line") << ":s 352 me #VLN u h s n" << std::optional<IrcUser>();
        QTest::newRow("only the numeric") << "352" << std::optional<IrcUser>();
    }
    void parseWho()
    {
        QFETCH(QString, line);
        QFETCH(std::optional<IrcUser>, user);
        QCOMPARE(IrcParser::Parse_Who(line, vln), user);
    }

    void parseWhois_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<std::optional<IrcUser>>("user");
        const auto user = [](const char* n, const char* a, const char* nick) {
            return std::optional<IrcUser>(IrcUser{n, a, nick});
        };
        // There is no channel to search for here, so places count from the line's start: the
        // fourth word is the nick, the fifth the user, the sixth the host.
        QTest::newRow("as the server sends it")
            << ":irc.test.local 311 Alice_1 Bob_2 ~bob_2 127.0.0.1 * :Bob Real Name"
            << user("Bob Real Name", "127.0.0.1", "Bob_2!~bob_2@127.0.0.1");
        QTest::newRow("a name with a colon gives the text after the last colon")
            << ":s 311 me n u h * :Bob: the builder" << user(" the builder", "h", "n!u@h");
        QTest::newRow("an empty name") << ":s 311 me n u h * :" << user("", "h", "n!u@h");
        QTest::newRow("no colon") << ":s 311 me n u h * name" << std::optional<IrcUser>();
        // The sixth word is ":name", which must not be taken for the host.
        QTest::newRow("no host") << ":s 311 me n u :name" << std::optional<IrcUser>();
        QTest::newRow("only three words") << ":s 311 me :x" << std::optional<IrcUser>();
        QTest::newRow("the host ends the line") << ":s 311 me n u h" << std::optional<IrcUser>();
        QTest::newRow("empty") << "" << std::optional<IrcUser>();
    }
    void parseWhois()
    {
        QFETCH(QString, line);
        QFETCH(std::optional<IrcUser>, user);
        QCOMPARE(IrcParser::Parse_Whois(line), user);
    }

    void stripDotAndDisplay()
    {
        QCOMPARE(IrcParser::Strip_Dot(QStringLiteral("192.168.1.2")), QStringLiteral("19216812"));
        QCOMPARE(IrcParser::Strip_Dot(QStringLiteral("..a.b..")), QStringLiteral("ab"));
        // One character per byte in; UTF-8 shown as UTF-8, anything else as Latin-1.
        const QString utf8 = QString::fromLatin1(QStringLiteral("Zoë Ørsted").toUtf8());
        // Each UTF-8 byte of the input is one character, so ë arrives as the two characters C3 AB
        // and has to be joined again.
        QCOMPARE(IrcParser::toDisplay(utf8), QStringLiteral("Zoë Ørsted"));
        const QString latin1 = QString::fromLatin1("Zo\xeb");
        // A lone EB byte at the end is not valid UTF-8, so the text is read as Latin-1.
        QCOMPARE(IrcParser::toDisplay(latin1), QStringLiteral("Zoë"));
        // Markup passes through unchanged: toDisplay does not escape, so a caller that shows rich
        // text has to do that itself.
        QCOMPARE(IrcParser::toDisplay(QStringLiteral("<b>plain</b>")), QStringLiteral("<b>plain</b>"));
    }

    void logIsEmptiedPastTheLimit()
    {
        IrcMessageLog log;
        log.add(QStringLiteral("10:00:00"), QStringLiteral("first"));
        log.add(QStringLiteral("10:00:01"), QStringLiteral("second"));
        // The newest entry stands first, and each one is the time, a space, the text and CR LF.
        QCOMPARE(log.text(), QStringLiteral("10:00:01 second\r\n10:00:00 first\r\n"));

        const QString line(97, QLatin1Char('x')); // 100 characters with "t x" and CR LF
        qsizetype most = 0;
        for (int i = 0; i < 250; ++i) {
            log.add(QStringLiteral("t"), line);
            most = std::max(most, log.text().size());
            // An entry here is 1 + 1 + 97 + 2 = 101 characters, so the text may pass the limit by
            // one entry at most.
            QVERIFY(log.text().size() <= IrcMessageLog::Limit + 101);
        }
        // Keeps the bound in the loop from passing on a log that never filled. The loop adds 250 ×
        // 101 = 25250 characters, so a Limit raised beyond roughly that needs more rounds.
        QVERIFY(most > IrcMessageLog::Limit); // it did fill up, and was emptied
        QVERIFY(log.text().startsWith(QStringLiteral("t ") + line + QStringLiteral("\r\n")));
    }

    void serverEntry_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("as listed") << "irc.example.org : 6667"
                                   << "irc.example.org" << 6667;
        QTest::newRow("typed without spaces") << "irc.example.org:7000"
                                              << "irc.example.org" << 7000;
        QTest::newRow("spaces on one side") << "  irc.example.org :6668 "
                                            << "irc.example.org" << 6668;
        QTest::newRow("without a colon: the default port") << " irc.example.org "
                                                           << "irc.example.org" << 6667;
        // Reading the port stops at the first character that is not a digit. With no digit at all,
        // as in the next two rows, the port is 0 and not the default 6667.
        QTest::newRow("trailing text after the port") << "h:6667x"
                                                      << "h" << 6667;
        QTest::newRow("a port of letters") << "h:abc"
                                           << "h" << 0;
        QTest::newRow("an empty port") << "h:"
                                       << "h" << 0;
        QTest::newRow("a port past 65535") << "h:65536"
                                           << "h" << 0;
        QTest::newRow("a high port") << "h:65535"
                                     << "h" << 65535;
        QTest::newRow("IPv6 in brackets with a port") << "[2001:db8::1] : 6668"
                                                      << "2001:db8::1" << 6668;
        QTest::newRow("IPv6 in brackets, no port") << "[::1]"
                                                   << "::1" << 6667;
        // Several colons without brackets make the whole entry an address; the last group, 1, must
        // not be read as a port.
        QTest::newRow("IPv6 bare") << "2001:db8::1"
                                   << "2001:db8::1" << 6667;
    }
    void serverEntry()
    {
        QFETCH(QString, entry);
        QFETCH(QString, host);
        QFETCH(int, port);
        const IrcClient::ServerAddress a = IrcClient::splitServerEntry(entry);
        QCOMPARE(a.host, host);
        QCOMPARE(a.port, port);
    }
};

// No application object is created, so code called from these slots must not need an event loop or
// the GUI.
QTEST_APPLESS_MAIN(TestIrcParser)
#include "tst_ircparser.moc"
