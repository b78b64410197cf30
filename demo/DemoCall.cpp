// SPDX-License-Identifier: GPL-3.0-or-later
#include "DemoCall.h"

#include "SoundCompare.h"
#include "SpeechMatch.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QtCore/qtestsupport_core.h>

#include <algorithm>

namespace {

// The two names serve as folder names under the work folder, as user names in the settings, and as
// the text that placeCall and message look for in the other side's window.
const QString Caller = QStringLiteral("alice");
const QString Answerer = QStringLiteral("bob");
const QString Hello = QStringLiteral("hello");
// Text outside ASCII, so the second chat line also shows that the characters survive the trip
// between the two programs.
const QString Privet = QStringLiteral("Привет, Алиса");
// What a message slice costs: 65 bytes per 320 samples at 8 kHz.
constexpr double GsmBytesPerSecond = 1625.0;

// Builds the ini text a copy starts with. The server flag becomes SRVMode=1, which placeCall sets
// for bob only, and an empty greeting leaves the Message line out altogether.
QByteArray settingsFor(const QString& name, bool server, const QString& greeting)
{
    QByteArray ini = "[Startup]\nSNDMode=0\nMSGWindow=0\nusernm=" + name.toUtf8() +
                     "\nemail=" + name.toUtf8() + "@example.org\nSRVMode=" + (server ? "1" : "0") + "\n";
    // The name is text and goes in as UTF-8, but this is a path, so it is written in the encoding
    // the file system uses for names.
    if (!greeting.isEmpty())
        ini += "Message=" + QFile::encodeName(greeting) + "\n";
    return ini;
}

// One decimal place, so 2.96 reads "3.0 s".
QString seconds(double s)
{
    return QString::number(s, 'f', 1) + QStringLiteral(" s");
}

// Both times are in nanoseconds. The end is a double because it comes out of a JSON reply: from
// 1000000000 to 1550000000 gives 550 ms.
double msBetween(qint64 fromNs, double toNs)
{
    return (toNs - double(fromNs)) / 1e6;
}

// Where alice's ink is, bob must show ink too, in his peer colour (red): the share of alice's
// ink pixels that do, and how many there are.
struct BoardMatch {
    int ink = 0;
    int matched = 0;
    // A board without ink has a share of 0, not a division by zero, so it can never pass as a
    // match.
    double share() const { return ink ? double(matched) / ink : 0; }
};

// Walks the area both images share and judges only the pixels where alice has ink; ink that only
// bob has does not change the result. An image that failed to load has zero width, so it yields no
// ink and a share of 0.
BoardMatch compareBoards(const QImage& alice, const QImage& bob, bool sameColours)
{
    const QColor background(192, 192, 192);
    BoardMatch m;
    const int w = std::min(alice.width(), bob.width()), h = std::min(alice.height(), bob.height());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QColor mine = alice.pixelColor(x, y);
            // Only the exact background grey is skipped. Any other shade counts as ink, blended
            // edge pixels included.
            if (mine == background)
                continue;
            ++m.ink;
            const QColor theirs = bob.pixelColor(x, y);
            // With sameColours the pixels must be equal. Otherwise bob's pixel must be clearly
            // red, leading both green and blue by more than 40: (200, 100, 100) matches, while
            // (192, 160, 160) does not, as 192 is not above 200.
            if (sameColours ? theirs == mine
                            : theirs != background && theirs.red() > theirs.green() + 40 &&
                                  theirs.red() > theirs.blue() + 40)
                ++m.matched;
        }
    }
    return m;
}

// Has the copy save its own whiteboard picture to the file, which the caller then loads. A reply
// without an "ok" field counts as a failure.
bool grabBoard(DrivenCopy& copy, const QString& file)
{
    return copy
        .call({{QStringLiteral("op"), QStringLiteral("grab")},
               {QStringLiteral("w"), QStringLiteral("Scribble/Picture1")},
               {QStringLiteral("file"), file}})
        .value(QStringLiteral("ok"))
        .toBool();
}

} // namespace

// Sets up the two copies, each with its own home folder under the work folder. Neither is started
// here: placeCall does that, bob first.
DemoCall::DemoCall(Options options) : m_options(std::move(options))
{
    // Read from the member, because the parameter has already been moved from.
    const QDir work(m_options.workDir);
    m_alice = std::make_unique<DrivenCopy>(Caller, work.filePath(Caller), m_options.binDir);
    m_bob = std::make_unique<DrivenCopy>(Answerer, work.filePath(Answerer), m_options.binDir);
}

// Runs whichever step the demo reached. If stop() was called earlier, each copy's stop runs a
// second time here.
DemoCall::~DemoCall()
{
    stop();
}

void DemoCall::stop()
{
    m_alice->stop();
    m_bob->stop();
}

// The order is part of the demo, as steps use what earlier ones left behind. The call step starts
// both programs; picture needs the open boards and the folder from whiteboard; message needs the
// windows greeting opened; playback needs the length and sample count that message stored; hang-up
// ends the call for all. The lambdas hold this, so the list must not outlive the DemoCall.
QList<DemoCall::Step> DemoCall::steps()
{
    return {
        {QStringLiteral("call"), [this] { return placeCall(); }},
        {QStringLiteral("chat"), [this] { return chat(); }},
        {QStringLiteral("delay"), [this] { return delay(); }},
        {QStringLiteral("whiteboard"), [this] { return whiteboard(); }},
        {QStringLiteral("picture"), [this] { return picture(); }},
        {QStringLiteral("greeting"), [this] { return greeting(); }},
        {QStringLiteral("message"), [this] { return message(); }},
        {QStringLiteral("playback"), [this] { return playBack(); }},
        {QStringLiteral("voice"), [this] { return voice(); }},
        {QStringLiteral("hang-up"), [this] { return hangUp(); }},
    };
}

// Adds the copy's own last error in brackets, so pass the copy whose request just failed, before
// making another request on it.
DemoStep DemoCall::failed(const DrivenCopy& copy, const QString& what) const
{
    return {DemoStep::Result::Failed, what + QStringLiteral(" (") + copy.lastError() + QLatin1Char(')')};
}

// Runs the program once with --help and searches its standard output. A program that cannot start,
// or takes over 10 seconds, gives false, just as a missing option does.
bool DemoCall::programKnows(const QString& option) const
{
    QProcess help;
    help.start(QDir(m_options.binDir).filePath(QStringLiteral("velnaro")), {QStringLiteral("--help")});
    return help.waitForFinished(10000) && QString::fromUtf8(help.readAllStandardOutput()).contains(option);
}

// Both copies save into the same folder, so each one's name is the prefix that keeps their files
// apart. A copy whose reply lists no files adds nothing, and the other's files are still returned.
QStringList DemoCall::screenshots(const QString& folder)
{
    QDir().mkpath(folder);
    QStringList files;
    for (DrivenCopy* copy : {m_alice.get(), m_bob.get()}) {
        const QJsonObject reply = copy->call({{QStringLiteral("op"), QStringLiteral("shots")},
                                              {QStringLiteral("folder"), folder},
                                              {QStringLiteral("prefix"), copy->name()}});
        for (const QJsonValue& f : reply.value(QStringLiteral("files")).toArray())
            files << f.toString();
    }
    return files;
}

// Starts bob, waits until he is answering, then starts alice, who dials from her command line. The
// step passes once each main window shows the other's name.
DemoStep DemoCall::placeCall()
{
    QString error;
    // Whatever a copy plays ends up in heard.wav in its home. The greeting, message, playback and
    // voice steps read these files to tell what was heard.
    const QString bobHeard = QDir(m_bob->home()).filePath(QStringLiteral("heard.wav"));
    // bob's microphone: a pause, then the speech, so he answers what alice says first.
    const QString bobSays = QDir(m_options.workDir).filePath(QStringLiteral("bob-says.wav"));
    if (!QDir().mkpath(m_options.workDir) ||
        !SoundCompare::writeAfterSilence(bobSays, SoundCompare::samplesOf(m_options.speech), 4))
        return {DemoStep::Result::Failed, QStringLiteral("cannot write %1").arg(bobSays)};
    // Without a greeting of its own in the options, bob's answering machine gets the speech file
    // as its greeting.
    if (!m_bob->start(
            settingsFor(Answerer, true, m_options.greeting.isEmpty() ? m_options.speech : m_options.greeting),
            {QStringLiteral("--audio-in"), bobSays, QStringLiteral("--audio-out"), bobHeard}, &error))
        return {DemoStep::Result::Failed, error};
    // Alice calls as soon as she starts, so bob must be seen in server mode first or there may be
    // nobody to answer.
    if (m_bob->waitFor(QStringLiteral("MainForm/ServerOption"), {{QStringLiteral("checked"), true}})
            .isEmpty())
        return failed(*m_bob, QStringLiteral("bob never started answering"));

    const QString aliceHeard = QDir(m_alice->home()).filePath(QStringLiteral("heard.wav"));
    if (!m_alice->start(settingsFor(Caller, false, {}),
                        {QStringLiteral("--call"), QStringLiteral("127.0.0.1"), QStringLiteral("--audio-in"),
                         m_options.speech, QStringLiteral("--audio-out"), aliceHeard},
                        &error))
        return {DemoStep::Result::Failed, error};
    const QJsonObject aliceSees =
        m_alice->waitFor(QStringLiteral("MainForm/RMHostName"), {{QStringLiteral("contains"), Answerer}});
    if (aliceSees.isEmpty())
        return failed(*m_alice, QStringLiteral("alice's window never showed bob"));
    const QJsonObject bobSees =
        m_bob->waitFor(QStringLiteral("MainForm/RMHostName"), {{QStringLiteral("contains"), Caller}});
    if (bobSees.isEmpty())
        return failed(*m_bob, QStringLiteral("bob's window never showed alice"));
    // The call counts as set up when the slower window shows the other's name. With alice started
    // at 1.00 s, her window ready at 1.40 s and bob's at 1.55 s, this gives 550 ms, which includes
    // the time her program takes to start.
    m_setupMs = msBetween(m_alice->startedAt(), std::max(aliceSees.value(QStringLiteral("at")).toDouble(),
                                                         bobSees.value(QStringLiteral("at")).toDouble()));
    return {DemoStep::Result::Passed,
            QStringLiteral("alice called bob with --call; bob's window shows '%1', alice's shows '%2', %3 ms "
                           "after alice started")
                .arg(bobSees.value(QStringLiteral("text")).toString(),
                     aliceSees.value(QStringLiteral("text")).toString())
                .arg(m_setupMs, 0, 'f', 0)};
}

// Only alice presses the button, and the chat window must open on both sides. One line then goes
// each way; the latency is kept for the first and only checked for failure on the second.
DemoStep DemoCall::chat()
{
    if (m_alice->waitFor(QStringLiteral("MainForm/Chat"), {{QStringLiteral("enabled"), true}}).isEmpty() ||
        !m_alice->click(QStringLiteral("MainForm/Chat")))
        return failed(*m_alice, QStringLiteral("no Chat button to press"));
    for (DrivenCopy* copy : {m_alice.get(), m_bob.get()}) {
        if (copy->waitFor(QStringLiteral("TextComm/SendMsg"), {{QStringLiteral("visible"), true}}).isEmpty())
            return failed(*copy, QStringLiteral("the chat window did not open"));
    }
    m_chatLatencyMs = chatLine(true, Hello);
    if (m_chatLatencyMs < 0)
        return failed(*m_bob, QStringLiteral("'hello' never arrived at bob"));
    if (chatLine(false, Privet) < 0)
        return failed(*m_alice, QStringLiteral("bob's Cyrillic line never arrived at alice"));
    return {DemoStep::Result::Passed,
            QStringLiteral("'%1' arrived at the answerer (%2 ms after Enter), '%3' arrived at the caller")
                .arg(Hello)
                .arg(m_chatLatencyMs, 0, 'f', 1)
                .arg(Privet)};
}

// Types the text on one side, presses Return and waits for it in the other side's list. Returns
// the delay in milliseconds, or -1 if a request fails or the line never arrives. The wait looks
// for the text anywhere in the list, so a line already sent in this chat would match at once: use
// a new text for each call.
double DemoCall::chatLine(bool fromCaller, const QString& text)
{
    DrivenCopy& from = fromCaller ? *m_alice : *m_bob;
    DrivenCopy& to = fromCaller ? *m_bob : *m_alice;
    if (!from.type(QStringLiteral("TextComm/SendMsg"), text))
        return -1;
    // Enter on one side, the line on the other: both times stamped by the one clock.
    const QJsonObject enter = from.call({{QStringLiteral("op"), QStringLiteral("key")},
                                         {QStringLiteral("w"), QStringLiteral("TextComm/SendMsg")},
                                         {QStringLiteral("key"), QStringLiteral("Return")}});
    const QJsonObject arrived =
        to.waitFor(QStringLiteral("TextComm/RemoteHostList"), {{QStringLiteral("contains"), text}});
    if (!enter.value(QStringLiteral("ok")).toBool() || arrived.isEmpty())
        return -1;
    // Nanoseconds to milliseconds: stamps 5000000 apart give 5 ms.
    return (arrived.value(QStringLiteral("at")).toDouble() - enter.value(QStringLiteral("at")).toDouble()) /
           1e6;
}

DemoStep DemoCall::delay()
{
    if (!m_alice->click(QStringLiteral("MainForm/Delay")) ||
        m_alice->waitFor(QStringLiteral("DelayForm/List1"), {{QStringLiteral("visible"), true}}).isEmpty())
        return failed(*m_alice, QStringLiteral("the delay window did not open"));
    // A probe every 0.2 s, typed into the window's own box.
    if (!m_alice->click(QStringLiteral("DelayForm/Time Interval")) ||
        !m_alice
             ->call({{QStringLiteral("op"), QStringLiteral("answer")},
                     {QStringLiteral("text"), QStringLiteral("0.2")}})
             .value(QStringLiteral("ok"))
             .toBool())
        return failed(*m_alice, QStringLiteral("cannot set the probe interval"));
    const QJsonObject probes =
        m_alice->waitFor(QStringLiteral("DelayForm/List1"), {{QStringLiteral("lines"), 4}}, 20000);
    if (probes.isEmpty())
        return failed(*m_alice, QStringLiteral("fewer than 4 probes came back"));
    // One number per line of the list. A line that is not a whole number becomes 0 and still
    // counts as a probe.
    QList<int> ms;
    for (const QString& line : probes.value(QStringLiteral("text")).toString().split(QLatin1Char('\n')))
        ms << line.toInt();
    std::sort(ms.begin(), ms.end());
    // The index size / 2 takes the upper of the two middle values when the count is even: 10, 12,
    // 15, 40 gives 15. Splitting a string always yields at least one part, so the list is not
    // empty here.
    return {DemoStep::Result::Passed,
            QStringLiteral("%1 probes, median %2 ms").arg(ms.size()).arg(ms[ms.size() / 2])};
}

// Checks live speech from bob to alice. Success needs both enough loud sound and a likeness to the
// speech file, so neither noise nor a short scrap passes.
DemoStep DemoCall::voice()
{
    if (!programKnows(QStringLiteral("--talk")))
        return {DemoStep::Result::Skipped, QStringLiteral("skipped: not built")};
    // alice's microphone still holds the end of the speech her message began; bob speaks after
    // it, once his capture has been running a while (one side talks at a time).
    const QString heard = QDir(m_alice->home()).filePath(QStringLiteral("heard.wav"));
    // Alice's file already holds the greeting. Its length is taken before Talk is pressed, so that
    // only what arrives afterwards is judged and the start of bob's speech is not cut off.
    const size_t before = SoundCompare::samplesOf(heard).size();
    if (m_alice->waitFor(QStringLiteral("MainForm/TalkBut"), {{QStringLiteral("enabled"), true}}).isEmpty() ||
        !m_alice->click(QStringLiteral("MainForm/TalkBut")))
        return failed(*m_alice, QStringLiteral("no Talk button to press"));
    for (DrivenCopy* copy : {m_alice.get(), m_bob.get()}) {
        if (copy->waitFor(QStringLiteral("Talk/Panel2"), {{QStringLiteral("visible"), true}}).isEmpty() ||
            !copy->click(QStringLiteral("Talk/SensMode")))
            return failed(*copy, QStringLiteral("the talk window did not open"));
    }
    const std::vector<uint8_t> said = SoundCompare::bytesOf(SoundCompare::samplesOf(m_options.speech));
    std::vector<uint8_t> got;
    // Reads the whole file again at each poll while events keep being handled. The last result
    // stays in got, which the failure text and the similarity check below both use.
    const bool spoken = QTest::qWaitFor(
        [&] {
            const std::vector<double> all = SoundCompare::samplesOf(heard);
            // A read may return fewer samples than were there before. The min then makes the range
            // empty, where a start past the end would be undefined behaviour.
            got = SoundCompare::bytesOf(
                std::vector<double>(all.begin() + qsizetype(std::min(before, all.size())), all.end()));
            return SpeechMatch::loudSeconds(got) >= 2.5;
        },
        40000);
    if (!spoken)
        return {DemoStep::Result::Failed,
                QStringLiteral("alice heard %1 of bob's speech").arg(seconds(SpeechMatch::loudSeconds(got)))};
    const double similarity = SpeechMatch::similarity(said, got);
    if (similarity < 0.6)
        return {DemoStep::Result::Failed,
                QStringLiteral("alice heard something else (similarity %1)").arg(similarity, 0, 'f', 2)};
    return {DemoStep::Result::Passed, QStringLiteral("%1 of bob's speech heard at alice, similarity %2")
                                          .arg(seconds(SpeechMatch::loudSeconds(got)))
                                          .arg(similarity, 0, 'f', 2)};
}

// Alice draws with three tools, then both boards are saved and compared until bob's shows her ink
// in his peer colour. The windows stay open for the picture step.
DemoStep DemoCall::whiteboard()
{
    if (m_alice->waitFor(QStringLiteral("MainForm/Scribble_But"), {{QStringLiteral("enabled"), true}})
            .isEmpty() ||
        !m_alice->click(QStringLiteral("MainForm/Scribble_But")))
        return failed(*m_alice, QStringLiteral("no Scribble button to press"));
    for (DrivenCopy* copy : {m_alice.get(), m_bob.get()}) {
        if (copy->waitFor(QStringLiteral("Scribble/Picture1"), {{QStringLiteral("visible"), true}}).isEmpty())
            return failed(*copy, QStringLiteral("the whiteboard did not open"));
    }
    auto drag = [this](const QJsonArray& points) {
        return m_alice
            ->call({{QStringLiteral("op"), QStringLiteral("drag")},
                    {QStringLiteral("w"), QStringLiteral("Scribble/Picture1")},
                    {QStringLiteral("points"), points}})
            .value(QStringLiteral("ok"))
            .toBool();
    };
    // The chain stops at the first request that fails and keeps the order: a tool is chosen before
    // its drag, and the text is supplied before the single point that places it. The rectangle
    // spans 40 by 45, about 1800 pixels at one pixel a point, well over the 300 the check below
    // asks for.
    const bool drawn =
        m_alice->click(QStringLiteral("Scribble/Draw")) &&
        drag({QJsonArray{20, 20}, QJsonArray{50, 30}, QJsonArray{80, 40}, QJsonArray{120, 70}}) &&
        m_alice->click(QStringLiteral("Scribble/FRectangle")) &&
        drag({QJsonArray{150, 15}, QJsonArray{170, 40}, QJsonArray{190, 60}}) &&
        m_alice->click(QStringLiteral("Scribble/MyText")) &&
        m_alice
            ->call({{QStringLiteral("op"), QStringLiteral("answer")},
                    {QStringLiteral("text"), QStringLiteral("hi bob")}})
            .value(QStringLiteral("ok"))
            .toBool() &&
        drag({QJsonArray{30, 100}});
    if (!drawn)
        return failed(*m_alice, QStringLiteral("cannot draw"));

    const QString boards = QDir(m_options.workDir).filePath(QStringLiteral("boards"));
    QDir().mkpath(boards);
    const QString mine = QDir(boards).filePath(QStringLiteral("alice.png"));
    const QString theirs = QDir(boards).filePath(QStringLiteral("bob.png"));
    BoardMatch match;
    // The drawing reaches bob over the connection some time after alice's drags return, so both
    // boards are grabbed afresh on each try instead of once.
    const bool same = QTest::qWaitFor(
        [&] {
            if (!grabBoard(*m_alice, mine) || !grabBoard(*m_bob, theirs))
                return false;
            match = compareBoards(QImage(mine), QImage(theirs), false);
            // The ink minimum keeps a nearly blank board from passing. For 2000 ink pixels, at
            // least 1900 must match.
            return match.ink > 300 && match.share() >= 0.95;
        },
        10000);
    if (!same)
        return {DemoStep::Result::Failed, QStringLiteral("bob's board shows %1 of alice's %2 ink pixels")
                                              .arg(match.matched)
                                              .arg(match.ink)};
    return {DemoStep::Result::Passed,
            QStringLiteral("a stroke, a filled rectangle and the text 'hi bob' drawn by alice show on bob's "
                           "board in his peer colour (%1 of %2 ink pixels)")
                .arg(match.matched)
                .arg(match.ink)};
}

// Sends alice's board as an image, on top of what whiteboard already drew on bob's. It relies on
// that step for the open windows and for the boards folder, which it does not create itself.
DemoStep DemoCall::picture()
{
    const QJsonObject send = m_alice->call({{QStringLiteral("op"), QStringLiteral("read")},
                                            {QStringLiteral("w"), QStringLiteral("Scribble/Send!")}});
    // The button is only read here, not pressed. If it is disabled, or the reply has no such
    // field, the step is skipped and not failed.
    if (!send.value(QStringLiteral("enabled")).toBool())
        return {DemoStep::Result::Skipped, QStringLiteral("skipped: not built")};
    // alice's board as a picture: bob's then shows her pixels themselves, her black where his
    // replay drew in his peer colour.
    if (!m_alice->click(QStringLiteral("Scribble/Send!")))
        return failed(*m_alice, QStringLiteral("cannot send the picture"));
    const QDir boards(QDir(m_options.workDir).filePath(QStringLiteral("boards")));
    const QString mine = boards.filePath(QStringLiteral("alice-sent.png"));
    const QString theirs = boards.filePath(QStringLiteral("bob-received.png"));
    BoardMatch match;
    const bool same = QTest::qWaitFor(
        [&] {
            if (!grabBoard(*m_alice, mine) || !grabBoard(*m_bob, theirs))
                return false;
            // This time the colours must be equal. Bob's earlier red replay of the same strokes
            // therefore does not count, and a match can only come from the picture itself.
            match = compareBoards(QImage(mine), QImage(theirs), true);
            return match.ink > 300 && match.share() >= 0.99;
        },
        10000);
    if (!same)
        return {DemoStep::Result::Failed,
                QStringLiteral("bob's board shows %1 of alice's %2 ink pixels as hers")
                    .arg(match.matched)
                    .arg(match.ink)};
    // Matching pixels do not show that the transfer is over, so bob's status must also return to
    // Idle before the step passes.
    if (m_bob
            ->waitFor(QStringLiteral("Scribble/StatusBar1"),
                      {{QStringLiteral("equals"), QStringLiteral("Idle")}})
            .isEmpty())
        return failed(*m_bob, QStringLiteral("bob's whiteboard never went back to idle"));
    // Loaded again only for the width and height in the report.
    const QImage picture(mine);
    return {
        DemoStep::Result::Passed,
        QStringLiteral("alice's board (%1x%2) arrived at bob and shows there pixel for pixel, in her colours "
                       "(%3 of %4 ink pixels)")
            .arg(picture.width())
            .arg(picture.height())
            .arg(match.matched)
            .arg(match.ink)};
}

// Opens bob's answering machine window and alice's leave-a-message window, then has alice fetch
// the greeting and compares what she heard with the speech file. Both windows are used again by
// the message and playback steps.
DemoStep DemoCall::greeting()
{
    if (!m_bob->click(QStringLiteral("MainForm/AnsMachineSet")) ||
        m_bob->waitFor(QStringLiteral("ANForm/ListView1"), {{QStringLiteral("visible"), true}}).isEmpty())
        return failed(*m_bob, QStringLiteral("bob's answering machine did not open"));
    if (m_alice->waitFor(QStringLiteral("MainForm/AMachine"), {{QStringLiteral("enabled"), true}})
            .isEmpty() ||
        !m_alice->click(QStringLiteral("MainForm/AMachine")) ||
        m_alice->waitFor(QStringLiteral("LMessage/RMessage"), {{QStringLiteral("visible"), true}}).isEmpty())
        return failed(*m_alice, QStringLiteral("the leave-a-message window did not open"));
    if (!m_alice->click(QStringLiteral("LMessage/RMessage")))
        return failed(*m_alice, QStringLiteral("cannot ask for the greeting"));
    // The greeting plays in real time once it is all here.
    const QString heard = QDir(m_alice->home()).filePath(QStringLiteral("heard.wav"));
    const std::vector<double> said = SoundCompare::samplesOf(m_options.speech);
    std::vector<double> got;
    // Counts samples from the start of alice's file, unlike voice, which skips what was there
    // before. Nothing else may have been played at alice before this step.
    const bool whole =
        QTest::qWaitFor([&] { return (got = SoundCompare::samplesOf(heard)).size() >= said.size(); }, 30000);
    // At 8000 samples a second, 12000 samples read as 1.5 s.
    if (!whole)
        return {DemoStep::Result::Failed,
                QStringLiteral("alice heard %1 of the %2 greeting")
                    .arg(seconds(got.size() / 8000.0), seconds(said.size() / 8000.0))};
    const double similarity = SoundCompare::similarity(said, got, 400);
    if (similarity < 0.9)
        return {DemoStep::Result::Failed,
                QStringLiteral("alice heard something else (similarity %1)").arg(similarity, 0, 'f', 2)};
    // All the samples can be in the file before the window is done. The message step presses a
    // button in this same window next, so it has to be idle first.
    if (m_alice
            ->waitFor(QStringLiteral("LMessage/StatusBar1"),
                      {{QStringLiteral("contains"), QStringLiteral("Idle")}})
            .isEmpty())
        return failed(*m_alice, QStringLiteral("the greeting never ended"));
    return {DemoStep::Result::Passed,
            QStringLiteral("alice heard bob's greeting, %1 of speech, similarity %2")
                .arg(seconds(SoundCompare::speechSeconds(got)))
                .arg(similarity, 0, 'f', 2)};
}

// Records from alice's microphone and stores what playBack needs: the message's length and how
// much bob had heard until then. The same button starts the recording and, pressed again, stops
// it.
DemoStep DemoCall::message()
{
    // About three seconds, counted by what bob acknowledged ("Bytes Received: N").
    if (!m_alice->click(QStringLiteral("LMessage/LVMessage")) ||
        m_alice
            ->waitFor(QStringLiteral("LMessage/StatusBar1"),
                      {{QStringLiteral("atLeast"), 3 * GsmBytesPerSecond}}, 20000)
            .isEmpty())
        return failed(*m_alice, QStringLiteral("the message did not get going"));
    if (!m_alice->click(QStringLiteral("LMessage/LVMessage")))
        return failed(*m_alice, QStringLiteral("cannot stop recording"));
    // The file's size is read below, so bob must have finished receiving; an earlier look could
    // find only part of the message.
    if (m_bob
            ->waitFor(QStringLiteral("ANForm/StatusBar1"),
                      {{QStringLiteral("contains"), QStringLiteral("Finished Receiving Message")}})
            .isEmpty())
        return failed(*m_bob, QStringLiteral("bob never finished receiving"));
    const QJsonObject list =
        m_bob->waitFor(QStringLiteral("ANForm/ListView1"), {{QStringLiteral("contains"), Caller}});
    if (list.isEmpty())
        return failed(*m_bob, QStringLiteral("bob's list never showed alice's message"));
    const QString file = QStringLiteral("Msg1.gsm");
    // QFileInfo gives size 0 for a file that does not exist, so the one test below covers both a
    // missing and an empty file.
    const qint64 size = QFileInfo(QDir(m_bob->home()).filePath(file)).size();
    if (size <= 0)
        return {DemoStep::Result::Failed, QStringLiteral("bob has no %1").arg(file)};
    // For example, 4875 bytes at 1625 a second are 3 seconds.
    m_messageSeconds = double(size) / GsmBytesPerSecond;
    // Taken before the message is played, so that playBack can cut off whatever bob's file already
    // held.
    m_bobHeardBefore =
        qint64(SoundCompare::samplesOf(QDir(m_bob->home()).filePath(QStringLiteral("heard.wav"))).size());
    // Only the first row of bob's list is reported, with the tabs between its columns turned into
    // bars.
    const QString row = list.value(QStringLiteral("text")).toString().section(QLatin1Char('\n'), 0, 0);
    return {DemoStep::Result::Passed,
            QStringLiteral("%1, %2, from %3 (bob's list: %4)")
                .arg(file, seconds(m_messageSeconds), Caller,
                     QString(row).replace(QLatin1Char('\t'), QStringLiteral(" | ")))};
}

// Has bob play the first message in his list and compares the new part of his heard.wav with the
// speech file. It works only after message, which sets the length and the starting point used
// here.
DemoStep DemoCall::playBack()
{
    if (m_messageSeconds <= 0)
        return {DemoStep::Result::Failed, QStringLiteral("no message to play")};
    if (!m_bob
             ->call({{QStringLiteral("op"), QStringLiteral("select")},
                     {QStringLiteral("w"), QStringLiteral("ANForm/ListView1")},
                     {QStringLiteral("row"), 0}})
             .value(QStringLiteral("ok"))
             .toBool() ||
        !m_bob->click(QStringLiteral("ANForm/PlayMSG")))
        return failed(*m_bob, QStringLiteral("cannot play the message"));
    const QString heard = QDir(m_bob->home()).filePath(QStringLiteral("heard.wav"));
    // Five percent may be missing: a 3 second message has 24000 samples, and the wait ends once
    // 22800 have been added to those already there.
    const size_t wanted = size_t(m_bobHeardBefore) + size_t(m_messageSeconds * 8000 * 0.95);
    std::vector<double> got;
    if (!QTest::qWaitFor([&] { return (got = SoundCompare::samplesOf(heard)).size() >= wanted; }, 30000))
        return {DemoStep::Result::Failed,
                QStringLiteral("bob heard %1 of the message")
                    .arg(seconds((double(got.size()) - m_bobHeardBefore) / 8000.0))};
    // The wait above succeeded, so got holds at least m_bobHeardBefore samples and the range is
    // valid.
    const std::vector<double> played(got.begin() + m_bobHeardBefore, got.end());
    // alice's microphone began the speech file at the message's start.
    const double similarity =
        SoundCompare::similarity(SoundCompare::samplesOf(m_options.speech), played, 800);
    if (similarity < 0.6)
        return {DemoStep::Result::Failed,
                QStringLiteral("bob heard something else (similarity %1)").arg(similarity, 0, 'f', 2)};
    return {DemoStep::Result::Passed, QStringLiteral("bob played alice's message: %1 heard, similarity %2")
                                          .arg(seconds(played.size() / 8000.0))
                                          .arg(similarity, 0, 'f', 2)};
}

// Alice ends the call with the button that then reads Connect again. Both sides must return to
// their resting state, so a hang-up that never reaches bob fails the step.
DemoStep DemoCall::hangUp()
{
    if (!m_alice->click(QStringLiteral("MainForm/ActionButton")))
        return failed(*m_alice, QStringLiteral("no Disconnect button"));
    if (m_alice
            ->waitFor(QStringLiteral("MainForm/ActionButton"),
                      {{QStringLiteral("equals"), QStringLiteral("Connect")}})
            .isEmpty())
        return failed(*m_alice, QStringLiteral("alice's window is not back to Connect"));
    // Bob is the answering side, so he goes back to listening for the next call while alice's
    // button offers to connect.
    const QJsonObject bobIdle = m_bob->waitFor(QStringLiteral("MainForm/StatusPanel"),
                                               {{QStringLiteral("equals"), QStringLiteral("Listening")}});
    if (bobIdle.isEmpty())
        return failed(*m_bob, QStringLiteral("bob is not listening again"));
    return {DemoStep::Result::Passed, QStringLiteral("alice hung up (her window: '%1'); bob's window: '%2'")
                                          .arg(m_alice->read(QStringLiteral("MainForm/StatusPanel")),
                                               bobIdle.value(QStringLiteral("text")).toString())};
}
