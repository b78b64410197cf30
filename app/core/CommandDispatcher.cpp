// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandDispatcher.h"

#include "CallCore.h"
#include "CallHeartbeat.h"
#include "CallView.h"
#include "ProgramState.h"

#include <Dialogs.h>
#include <LogSink.h>
#include <SettingsStore.h>
#include <WireletControl.h>

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <limits>
#include <span>

using Notice = ServiceWindow::Notice;
using Window = ServiceWindows::Window;

namespace {

using D = CommandDispatcher;
// The search takes the first hit from the top, so a word that begins a longer one must be Exact:
// as a Prefix, "Chat" would also take "ChatOK" and "ChatClose".
constexpr auto Exact = D::Match::Exact;
constexpr auto Prefix = D::Match::Prefix;

// Replies always carry the filler.
void reply(CallCore& core, const QString& body)
{
    core.SendCommand(body, true);
}

// What a body that matches no word gets (one under ten characters, nothing).
void replyUnknown(CallCore& core, QStringView body)
{
    if (body.size() >= 10)
        reply(core, QStringLiteral("MSGUnknown") + body.first(body.size() - 10).toString());
}

// The leave-a-message words belong to one role each: the caller (client) asks and records, the
// answerer (server) greets and stores. A word that reaches the other role is dropped, so a peer
// cannot make the answerer write a greeting file or the caller open a message.
bool isCaller(CallCore& core)
{
    return core.state().MyRole == 1;
}
bool isAnswerer(CallCore& core)
{
    return core.state().MyRole == 2;
}

// Starts a service connection to the peer. A socket the session does not have is null, and the
// request then ends here without a word.
void dial(WireletControl* socket, const QString& host, int port)
{
    if (socket)
        socket->Connect(host, port); // a failure is the socket's OnError, which is ignored
}

} // namespace

const CommandDispatcher::Entry* CommandDispatcher::table()
{
    static const Entry vocabulary[WordCount] = {
        {u"Delay", Prefix, &CommandDispatcher::Delay},
        {u"TimeReturn", Prefix, &CommandDispatcher::TimeReturn},
        {u"Chat", Exact, &CommandDispatcher::Chat},
        {u"ChatOK", Exact, &CommandDispatcher::ChatOK},
        {u"ChatClose", Exact, &CommandDispatcher::ChatClose},
        {u"Message", Exact, &CommandDispatcher::Message},
        {u"MessageNotOK", Exact, &CommandDispatcher::MessageNotOK},
        {u"MessageOK", Exact, &CommandDispatcher::MessageOK},
        {u"SendMessage", Exact, &CommandDispatcher::SendMessage},
        {u"MessageSize", Prefix, &CommandDispatcher::MessageSize},
        {u"MessageStart", Exact, &CommandDispatcher::MessageStart},
        {u"FirstLeaveMessage", Exact, &CommandDispatcher::FirstLeaveMessage},
        {u"FirstLeaveMessageOK", Exact, &CommandDispatcher::FirstLeaveMessageOK},
        {u"MessageByteRec", Prefix, &CommandDispatcher::MessageByteRec},
        {u"FinishLeaveMessage", Exact, &CommandDispatcher::FinishLeaveMessage},
        {u"Talk", Exact, &CommandDispatcher::Talk},
        {u"TalkOK", Exact, &CommandDispatcher::TalkOK},
        {u"TalkClose", Exact, &CommandDispatcher::TalkClose},
        {u"StartTalk", Exact, &CommandDispatcher::StartTalk},
        {u"StopTalk", Exact, &CommandDispatcher::StopTalk},
        {u"Scribble", Exact, &CommandDispatcher::Scribble},
        {u"ScribbleOK", Exact, &CommandDispatcher::ScribbleOK},
        {u"ScribbleClose", Exact, &CommandDispatcher::ScribbleClose},
        {u"MyInfo", Prefix, &CommandDispatcher::MyInfo},
        {u"SoundQuality", Prefix, &CommandDispatcher::SoundQuality},
        {u"Charset", Prefix, &CommandDispatcher::Charset},  // our extension: chat text as UTF-8
        {u"SecureOn", Exact, &CommandDispatcher::SecureOn}, // our extension: encrypted calls
        {u"Secure", Prefix, &CommandDispatcher::Secure},
        {u"Voice", Prefix, &CommandDispatcher::Voice}, // our extension: the conversation voice
        {u"ECHO", Prefix, &CommandDispatcher::Ignore},
        {u"MSGUnknownSecure", Prefix, &CommandDispatcher::SecureUnknown},
        {u"MSGUnknown", Prefix, &CommandDispatcher::Ignore},
    };
    return vocabulary;
}

void CommandDispatcher::ProcessCommand(const QString& body)
{
    // Heartbeats come and go on an idle call; the log keeps what the people in it did.
    const QStringView view(body);
    const bool heartbeat = (view.startsWith(u"Delay") && CallHeartbeat::isHeartbeat(view.mid(5))) ||
                           (view.startsWith(u"TimeReturn") && CallHeartbeat::isHeartbeat(view.mid(10)));
    if (heartbeat)
        ; // not logged
    // A chat echo carries the chat line's bytes: UTF-8 once both sides agreed on it.
    else if (m_core.lifecycle().unicodeChat() && body.startsWith(u"ECHO"))
        m_core.log().LogMessage(QString::fromUtf8(body.toLatin1()));
    else
        m_core.log().LogMessage(body);
    for (const Entry& entry : std::span(table(), WordCount)) {
        const bool hit = entry.match == Match::Exact ? QStringView(body) == entry.word
                                                     : QStringView(body).startsWith(entry.word);
        if (hit) {
            (this->*entry.action)(QStringView(body).mid(entry.word.size()));
            return;
        }
    }
    // Bodies beginning with "MSGUnknown" matched above, so unknown bodies never bounce.
    replyUnknown(m_core, body);
}

// Reads blanks or tabs, one optional sign and digits, and stops at the first other character: "
// 12ab" gives 12. Text without digits gives 0; only a number outside 32 bits gives no value.
std::optional<int32_t> CommandDispatcher::leadingNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // The limit is one above INT32_MAX so that -2147483648 can still be built; a positive
        // 2147483648 is refused below. Testing after each digit also keeps value under 22 thousand
        // million, so 64 bits cannot overflow however many digits arrive.
        if (value > int64_t(INT32_MAX) + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return int32_t(value);
}

// The argument goes back unchanged, "Delay123" as "TimeReturn123", so the asking side gets its own
// text back to reckon with.
void CommandDispatcher::Delay(QStringView arg)
{
    reply(m_core, QStringLiteral("TimeReturn") + arg.toString());
}

void CommandDispatcher::TimeReturn(QStringView arg)
{
    if (CallHeartbeat::isHeartbeat(arg))
        return; // our own heartbeat's answer, not a delay measurement: the arrival was all it meant
    // The round trip, its line and DelayReady are the delay monitor's.
    m_core.windows().notify(Window::Delay, Notice::TimeReturn, arg.toString());
}

// The client opens the chat connection whichever side asks. It dials at once on the peer's "Chat";
// a server answers "ChatOK", which makes the client dial. Talk and Scribble work the same way.
void CommandDispatcher::Chat(QStringView)
{
    ProgramState& s = m_core.state();
    if (s.MyRole == 1) {
        // Set before the dial, so that a "ChatOK" arriving later does not dial Sock3 a second
        // time. The flag is cleared when a new call comes up.
        s.ChatDialing = true;
        dial(m_core.sockets().Sock3, m_core.view().ipAddressText(), ports::Chat);
    } else {
        reply(m_core, QStringLiteral("ChatOK"));
    }
}

// Ignored on the server side, and on a client that already dials because both sides asked at about
// the same time.
void CommandDispatcher::ChatOK(QStringView)
{
    if (m_core.state().MyRole == 1 && !m_core.state().ChatDialing)
        dial(m_core.sockets().Sock3, m_core.view().hostNameText(), ports::Chat);
}

void CommandDispatcher::ChatClose(QStringView)
{
    m_core.windows().close(Window::Chat);
}

void CommandDispatcher::Message(QStringView)
{
    if (!isAnswerer(m_core))
        return;
    reply(m_core, m_core.state().AnsweringOn ? QStringLiteral("MessageOK") : QStringLiteral("MessageNotOK"));
}

void CommandDispatcher::MessageNotOK(QStringView)
{
    if (!isCaller(m_core))
        return;
    m_core.dialogs().messageBox(QStringLiteral("Remote Answering is not Switched On"),
                                QStringLiteral("Warning"), Dialogs::Icon::Warning);
}

void CommandDispatcher::MessageOK(QStringView)
{
    if (!isCaller(m_core))
        return;
    dial(m_core.sockets().Sock4, m_core.view().hostNameText(), ports::Message);
}

void CommandDispatcher::SendMessage(QStringView)
{
    if (!isAnswerer(m_core))
        return;
    const QString greeting = m_core.settings().GetSetting(
        QStringLiteral("Startup"), QStringLiteral("Message"), QStringLiteral("MyMsg.wav"));
    const QFileInfo file(QDir(m_core.state().DataDir), greeting);
    if (file.isFile())
        reply(m_core, QStringLiteral("MessageSize ") + QString::number(file.size()));
    else
        reply(m_core, QStringLiteral("MessageSize"));
}

void CommandDispatcher::MessageSize(QStringView arg)
{
    if (!isCaller(m_core))
        return;
    // The size is the peer's word: a negative one is taken as 0, like a missing one.
    const auto n = leadingNumber(arg);
    m_core.state().BytesOut = n && *n > 0 ? *n : 0;
    // The greeting file belongs to the leave-message side, which opens it afresh.
    m_core.windows().notify(Window::LeaveMessage, Notice::MessageSize, arg.toString());
    reply(m_core, QStringLiteral("MessageStart"));
}

void CommandDispatcher::MessageStart(QStringView)
{
    if (!isAnswerer(m_core))
        return;
    m_core.windows().notify(Window::AnsweringMachine, Notice::MessageStart);
}

void CommandDispatcher::FirstLeaveMessage(QStringView)
{
    if (!isAnswerer(m_core))
        return;
    // The count, the caller's entry, the message file and the reply all follow the answering
    // machine's message count, so the window does them.
    m_core.windows().notify(Window::AnsweringMachine, Notice::FirstLeaveMessage);
}

void CommandDispatcher::FirstLeaveMessageOK(QStringView)
{
    if (!isCaller(m_core))
        return;
    m_core.state().CaptureStarted = false;
    m_core.windows().notify(Window::LeaveMessage, Notice::FirstLeaveMessageOK);
}

void CommandDispatcher::MessageByteRec(QStringView arg)
{
    if (!isCaller(m_core))
        return;
    ProgramState& s = m_core.state();
    // The count comes from the peer: a sum that would leave 32 bits is a step that fails.
    if (auto n = leadingNumber(arg)) {
        const qint64 sum = qint64(s.BytesIn) + qint64(*n);
        if (sum >= std::numeric_limits<int32_t>::min() && sum <= std::numeric_limits<int32_t>::max())
            s.BytesIn = int32_t(sum);
    }
    m_core.windows().notify(Window::LeaveMessage, Notice::MessageByteRec, arg.toString());
    if (s.BytesIn == s.BytesOut && !s.CaptureActive)
        reply(m_core, QStringLiteral("FinishLeaveMessage"));
}

void CommandDispatcher::FinishLeaveMessage(QStringView)
{
    if (!isAnswerer(m_core))
        return;
    // The message file is the answering machine's, which closes it.
    m_core.windows().notify(Window::AnsweringMachine, Notice::FinishLeaveMessage);
}

void CommandDispatcher::Talk(QStringView)
{
    ProgramState& s = m_core.state();
    if (s.MyRole == 1) {
        s.TalkDialing = true;
        dial(m_core.sockets().Sock5, m_core.view().hostNameText(), ports::Talk);
    } else {
        reply(m_core, QStringLiteral("TalkOK"));
    }
}

void CommandDispatcher::TalkOK(QStringView)
{
    if (m_core.state().MyRole == 1 && !m_core.state().TalkDialing)
        dial(m_core.sockets().Sock5, m_core.view().hostNameText(), ports::Talk);
}

void CommandDispatcher::TalkClose(QStringView)
{
    m_core.windows().close(Window::Talk);
}

void CommandDispatcher::StartTalk(QStringView)
{
    m_core.windows().notify(Window::Talk, Notice::StartTalk);
}

// RemoteStopped is set first, so the talk window finds it already true when the notice reaches it.
void CommandDispatcher::StopTalk(QStringView)
{
    m_core.state().RemoteStopped = true;
    m_core.windows().notify(Window::Talk, Notice::StopTalk);
}

void CommandDispatcher::Scribble(QStringView)
{
    ProgramState& s = m_core.state();
    if (s.MyRole == 1) {
        s.ScribbleDialing = true;
        dial(m_core.sockets().Sock6, m_core.view().hostNameText(), ports::Scribble);
    } else {
        reply(m_core, QStringLiteral("ScribbleOK"));
    }
}

void CommandDispatcher::ScribbleOK(QStringView)
{
    if (m_core.state().MyRole == 1 && !m_core.state().ScribbleDialing)
        dial(m_core.sockets().Sock6, m_core.view().hostNameText(), ports::Scribble);
}

void CommandDispatcher::ScribbleClose(QStringView)
{
    m_core.windows().close(Window::Whiteboard);
}

// "Ann$$x$$y" gives the name "Ann" and the e-mail "x$$y"; without "$$" the whole text is the name
// and the e-mail is empty.
void CommandDispatcher::MyInfo(QStringView arg)
{
    // User name, "$$", e-mail: a name that holds "$$" itself splits at its first one.
    const qsizetype split = arg.indexOf(u"$$");
    const QString name = (split < 0 ? arg : arg.left(split)).toString();
    const QString email = split < 0 ? QString() : arg.mid(split + 2).toString();
    m_core.lifecycle().identityReceived(name, email);
}

void CommandDispatcher::SoundQuality(QStringView arg)
{
    ProgramState& s = m_core.state();
    bool isNumber = false;
    const double number = arg.trimmed().toDouble(&isNumber);
    // Only the two levels that exist are taken; anything else leaves the level as it is.
    if (isNumber && std::isfinite(number)) {
        const double level = std::nearbyint(number);
        if (level >= 1 && level <= 2 && level < s.QualityLevel)
            s.QualityLevel = int(level);
    }
    CallView& view = m_core.view();
    view.setQualityTicks(false, false);
    if (s.QualityLevel == 1) {
        if (m_core.InitVoiceCodec)
            m_core.InitVoiceCodec(49, 0.2);
        m_core.log().LogMessage(QStringLiteral("Normal Quality Sound"));
        view.setQualityTicks(true, false);
    } else if (s.QualityLevel == 2) {
        if (m_core.InitVoiceCodec)
            m_core.InitVoiceCodec(256, 0.2);
        m_core.log().LogMessage(QStringLiteral("High Quality Sound"));
        view.setQualityTicks(false, true);
    }
}

void CommandDispatcher::Charset(QStringView arg)
{
    m_core.lifecycle().peerCharset(arg);
    m_core.security().peerCharset(); // only this program says the word
    m_core.lifecycle().offerVoice();
}

void CommandDispatcher::Voice(QStringView arg)
{
    m_core.lifecycle().peerVoice(arg);
}

// For words that need no answer. Their table entries keep them from the "MSGUnknown" reply, which
// two sides could otherwise send back and forth.
void CommandDispatcher::Ignore(QStringView) {}

void CommandDispatcher::Secure(QStringView arg)
{
    // Without a key pair this copy cannot encrypt: it answers as an older copy does, so the
    // peer settles plain at once instead of waiting out its deadline.
    if (!m_core.security().hasIdentity()) {
        replyUnknown(m_core, SecureOffer::Word.toString() + arg.toString());
        m_core.security().settleWithoutIdentity();
        return;
    }
    m_core.security().peerOffer(arg);
}

void CommandDispatcher::SecureOn(QStringView)
{
    m_core.security().peerSwitched();
}

void CommandDispatcher::SecureUnknown(QStringView)
{
    m_core.security().peerCannot();
}
