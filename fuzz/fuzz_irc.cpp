// SPDX-License-Identifier: GPL-3.0-or-later
// What an IRC server sends: the line framer gives the same lines whole or split anywhere, refuses
// a line past its limit at the same place and never keeps more than one line; the reply parsers
// take any line; the client acts on the stream until it reports it broken, and sends only whole
// lines back; its user list stays bounded.
#include "FuzzInput.h"

#include <IrcClient.h>
#include <IrcLineFramer.h>
#include <IrcParser.h>

#include <QCoreApplication>

namespace {

class Host : public IrcClientHost {
public:
    int errors = 0;
    QString log;

    QString serverEntry() const override { return QStringLiteral("irc.test.local : 6667"); }
    QString localHostName() override { return QStringLiteral("deskhost"); }
    QString userName() override { return QStringLiteral("Ann Example"); }
    void connectSocket(const QString&, int) override {}
    void lookUp(const QString&, std::function<void(bool, const QString&)>) override {}
    void systemMessage(const QString&) override {}
    void sendLine(const QString& line) override
    {
        fuzz::check(line.endsWith(QLatin1String("\r\n")) &&
                        line.indexOf(QLatin1String("\r\n")) == line.size() - 2,
                    "one whole line per send");
    }
    void closeSocket() override {}
    bool isActive() const override { return true; }
    QString logTime() const override { return QStringLiteral("12:00:00"); }
    void showLog(const QString& text) override { log = text; }
    void showConnection(bool, const QString&) override {}
    void transmissionError() override { ++errors; }
};

// The lines up to the first overflow, and whether there was one.
IrcLineFramer::Result frame(const QByteArray& stream, const std::vector<qsizetype>& pieces)
{
    IrcLineFramer framer;
    IrcLineFramer::Result all;
    qsizetype at = 0;
    for (qsizetype n : pieces) {
        const IrcLineFramer::Result r = framer.add(stream.mid(at, n));
        at += n;
        all.lines += r.lines;
        fuzz::check(framer.IrcLineTail().size() <= IrcLineFramer::MaxLineBytes + 1, "the tail is bounded");
        if (r.overflow) {
            all.overflow = true;
            break;
        }
    }
    return all;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray stream = fuzz::bytes(data, size);
    const std::vector<qsizetype> pieces = fuzz::pieces(data, size);
    const IrcLineFramer::Result once = frame(stream, {qsizetype(size)});
    const IrcLineFramer::Result split = frame(stream, pieces);
    fuzz::check(split.overflow == once.overflow, "an overlong line is refused however it arrives");
    fuzz::check(split.lines == once.lines, "split anywhere gives what whole gives");
    for (const QByteArray& line : once.lines) {
        fuzz::check(!line.contains("\r\n") && line.size() <= IrcLineFramer::MaxLineBytes,
                    "lines are whole and bounded");
        const QString text = QString::fromLatin1(line);
        int16_t code = 0;
        IrcParser::Parse_All(text, QLatin1String(IrcClient::Channel), code);
        IrcParser::Parse_Who(text, QLatin1String(IrcClient::Channel));
        IrcParser::Parse_Whois(text);
        IrcParser::toDisplay(text);
    }

    // A first byte that is odd starts the client before its login, else after it.
    Host host;
    IrcClient client(host);
    client.SockServer_Connected();
    if (size && data[0] % 2 == 0)
        client.Timer1_Timer();
    qsizetype at = 0;
    for (qsizetype n : pieces) {
        bool ok = client.SockServer_OnReceive(stream.mid(at, n));
        at += n;
        // Lines past the first slice are handled on later passes of the event loop.
        while (ok && client.backlogged()) {
            QCoreApplication::processEvents();
            ok = host.errors == 0;
        }
        fuzz::check(host.errors <= 1, "a broken stream is reported once");
        fuzz::check(ok == (host.errors == 0), "a broken stream is reported when it is refused");
        fuzz::check(client.users().rowCount() <= IrcUserList::MaxUsers, "the user list is bounded");
        fuzz::check(host.log.size() <= IrcMessageLog::Limit + 2 * IrcLineFramer::MaxLineBytes + 64,
                    "the log is bounded");
        if (!ok)
            break; // the window closes the client
    }
    return 0;
}
