// SPDX-License-Identifier: GPL-3.0-or-later
// Encrypted calls against plain ones, in one run, whole program: each figure is what started
// velnaro processes cost, encrypted and plain alternating run by run, the ratio plain over
// encrypted beside the goal of at least 0.9.
//
// Control round trip: a velnaro in server mode called by a raw driver as a peer calls. Encrypted,
// the driver is a copy of this program as far as the wire goes: "Charset UTF-8", then its own
// "Secure" offer and "SecureOn" once the program's offer came, with the program's own classes for
// the keys and the records. Plain, it is an older copy: "Charset UTF-8", and "MSGUnknownSecure"
// to the offer. Each run is a fresh call from its own loopback address (the program limits how
// often one address may knock): "Delay" n answered with "TimeReturn" n, one in flight and 1000 in
// flight, the driver on one CPU and the program on another. Encrypted, both pack the fillers.
// Chat line and greeting: two copies driven through their windows (as bench_demo): Enter until
// the line shows on the other side; the greeting (4 MB unless asked) from the press of Record Message to its
// last byte in alice's file. Plain, bob has no key pair (his identity.key is not one), so he
// answers alice's offer as an older copy does and the call goes on plain.
// Voice CPU: two copies on the file back-ends with --talk hold a 30 s exchange (as bench_talk);
// the CPU each used, plain and encrypted calls alternating.
//
//   bench_encryption [control runs] [calls] [voice runs] [greeting megabytes]
//   (0 control or voice runs: not measured)
#include <BenchSupport.h>
#include <DemoCall.h>
#include <DemoTransfers.h>
#include <PrivateLoopback.h>
#include <SoundCompare.h>

#include <ChannelSecurity.h>
#include <ControlFramer.h>
#include <IdentityKey.h>
#include <SecureOffer.h>

#include <sodium.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sndfile.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr int ControlPort = 6001;
constexpr int InFlight = 1000;
constexpr double Goal = 0.9;

QByteArray filled(const QByteArray& body)
{
    static const QByteArray tail = "$$XX$$" + QByteArray(1400, '1') + "$$ZZ$$";
    return body + tail;
}

// A peer's control connection, plain or encrypted as the offer settles; frames cut where they lie.
class Peer {
public:
    Peer(const IdentityKey& identity, bool encrypted) : m_identity(identity), m_encrypted(encrypted) {}
    ~Peer() { close(); }

    bool open(int sourceHost)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + uint32_t(sourceHost));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(ControlPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return ::bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
               ::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // Calls as a peer does, until the call is settled: encrypted both ways, or plain.
    bool introduce()
    {
        if (m_encrypted)
            m_security.receiveAfterMarker(switchMarker());
        // Each kind by its own name: the program remembers who offered before.
        add(filled(m_encrypted ? "MyInfoSealed$$sealed@localhost" : "MyInfoPlain$$plain@localhost"));
        add(filled("SoundQuality1"));
        add(filled("Charset UTF-8"));
        bool answered = false, settled = false;
        for (const double until = bench::now() + 10; bench::now() < until && !(answered && settled);) {
            if (!flush() || !receive(100))
                return false;
            QByteArray body;
            while (next(body)) {
                answered = answered || body.startsWith("MyInfo");
                if (!body.startsWith("Secure "))
                    continue;
                if (!m_encrypted) { // as an older copy answers a word it does not know
                    add(filled("MSGUnknownSecure"));
                    settled = true;
                    continue;
                }
                const auto offer = SecureOffer::parse(QString::fromLatin1(body.mid(6)));
                SecureOffer own;
                SecureOffer::Key secret{};
                own.identity = m_identity.publicKey;
                crypto_kx_keypair(own.ephemeral.data(), secret.data());
                const auto keys =
                    offer ? CallKeys::derive(true, m_identity, own.ephemeral, secret, *offer) : std::nullopt;
                if (!keys)
                    return false;
                add(filled(own.word().toLatin1()));
                m_security.packFillers();
                m_security.sendAfterMarker(switchMarker(), CallKeys::forConnection(keys->send, ControlPort));
                m_security.setReceiveKey(CallKeys::forConnection(keys->receive, ControlPort));
                add(switchMarker());
                settled = true;
            }
        }
        return answered && settled && flush();
    }

    struct Result {
        bool ok = false;
        double seconds = 0;
        std::vector<double> roundTrips;
    };
    // total "Delay" frames answered with inFlight outstanding.
    Result run(int total, int inFlight)
    {
        Result r;
        int sent = 0, answered = 0;
        double askedAt = 0;
        const double t0 = bench::now();
        while (answered < total) {
            while (sent < total && sent - answered < inFlight)
                add(filled("Delay" + QByteArray::number(m_next + sent++)));
            if (inFlight == 1 && askedAt == 0)
                askedAt = bench::now();
            if (!flush() || !receive(10000))
                return r;
            QByteArray body;
            while (next(body)) {
                if (body.startsWith("Delay")) {
                    add(filled("TimeReturn" + body.mid(5)));
                    continue;
                }
                if (!body.startsWith("TimeReturn"))
                    continue;
                if (body.mid(10) != QByteArray::number(m_next + answered))
                    return r;
                ++answered;
                if (inFlight == 1) {
                    r.roundTrips.push_back(bench::now() - askedAt);
                    askedAt = 0;
                }
            }
        }
        r.seconds = bench::now() - t0;
        m_next += total;
        r.ok = !m_security.failed();
        return r;
    }

private:
    static QByteArray switchMarker()
    {
        return ControlFramer::frame(SecureOffer::SwitchWord.toString(), QString()).toLatin1();
    }
    // Frames queued are sealed together, as the program's send queue hands them on.
    void add(const QByteArray& frame) { m_plainOut += frame; }
    bool flush()
    {
        if (!m_plainOut.isEmpty()) {
            m_security.outgoing(m_plainOut, m_wireOut);
            m_plainOut.resize(0); // keeps its room, as the program's buffers do
        }
        while (m_sent < m_wireOut.size()) {
            const ssize_t n = ::send(m_fd, m_wireOut.constData() + m_sent, size_t(m_wireOut.size() - m_sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0)
                return errno == EAGAIN;
            m_sent += n;
        }
        m_wireOut.resize(0);
        m_sent = 0;
        return true;
    }
    // Waits for bytes (or room to send) up to ms; false when the connection ended.
    bool receive(int ms)
    {
        pollfd p{m_fd, short(POLLIN | (m_sent < m_wireOut.size() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, ms) < 0)
            return false;
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
            return true;
        char bytes[262144];
        const ssize_t n = ::recv(m_fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN))
            return false;
        // What was taken goes once per read, not once per frame: packed, one read opens to
        // megabytes, and the driver must not be what the figure measures.
        m_plainIn.remove(0, m_taken);
        m_scanned -= m_taken;
        m_taken = 0;
        return n < 0 || m_security.incoming(QByteArrayView(bytes, n), m_plainIn);
    }
    bool next(QByteArray& body)
    {
        const qsizetype end = m_plainIn.indexOf("$$ZZ$$", std::max(m_scanned, m_taken));
        if (end < 0) {
            m_scanned = std::max<qsizetype>(m_taken, m_plainIn.size() - 5);
            return false;
        }
        const QByteArrayView frame = QByteArrayView(m_plainIn).sliced(m_taken, end - m_taken);
        const qsizetype start = frame.indexOf("$$XX$$");
        body = (start < 0 ? frame : frame.first(start)).toByteArray();
        m_taken = end + 6;
        m_scanned = m_taken;
        return true;
    }

    const IdentityKey& m_identity;
    const bool m_encrypted;
    int m_fd = -1;
    ChannelSecurity m_security;
    QByteArray m_plainOut, m_wireOut, m_plainIn;
    qsizetype m_sent = 0, m_scanned = 0, m_taken = 0;
    long long m_next = 0;
};

// Costs (times, CPU) of each kind, pair by pair; the figure is plain's cost over encrypted's, so
// encrypted at 0.9 of plain's speed is 0.9.
struct Ratios {
    const char* name;
    std::vector<double> plain = {}, encrypted = {}, ratios = {};
    void add(double p, double e)
    {
        if (p <= 0 || e <= 0)
            return;
        plain.push_back(p);
        encrypted.push_back(e);
        ratios.push_back(p / e);
    }
};

double median(const std::vector<double>& v)
{
    return bench::spread(v).median;
}

// Control: per run a new call of each kind, alternating which goes first.
bool controlFigures(int runs, const bench::Cpus& cpus, const IdentityKey& identity, const QTemporaryDir& home,
                    Ratios& single, Ratios& many)
{
    const QByteArray profile = home.filePath(QStringLiteral("server")).toLocal8Bit();
    ::mkdir(profile.constData(), 0700);
    if (FILE* f = std::fopen((profile + "/settings.ini").constData(), "w")) {
        std::fputs("[Startup]\nSRVMode=1\n", f);
        std::fclose(f);
    }
    const pid_t program =
        bench::spawn(QByteArray(VELNARO_BIN_DIR "/velnaro"), {"--profile", profile}, cpus.server);
    for (const double until = bench::now() + 20; !bench::listening(ControlPort) && bench::now() < until;)
        ::usleep(2000);
    int host = 10;
    // One call: round trips of one in flight (median, s) and the time of 20000 with 1000 in flight.
    auto call = [&](bool encrypted, double& rt, double& flight) {
        rt = flight = -1;
        for (int attempt = 0; attempt < 50; ++attempt) { // the last call may still be ending
            Peer peer(identity, encrypted);
            const bool opened = peer.open(++host);
            if (!opened || !peer.introduce()) {
                ::usleep(50000);
                continue;
            }
            peer.run(200, 1); // warm-up
            const Peer::Result one = peer.run(1000, 1);
            const Peer::Result lots = peer.run(20 * InFlight, InFlight);
            if (one.ok && lots.ok) {
                rt = median(one.roundTrips);
                flight = lots.seconds;
            }
            return true;
        }
        return false;
    };
    bool ok = true;
    for (int r = 0; r < runs && ok; ++r) {
        double prt = 0, pfl = 0, ert = 0, efl = 0;
        if (r % 2 == 0)
            ok = call(false, prt, pfl) && call(true, ert, efl);
        else
            ok = call(true, ert, efl) && call(false, prt, pfl);
        single.add(prt, ert);
        many.add(pfl, efl);
    }
    bench::kill(program);
    return ok && !single.ratios.empty();
}

// One demo call, plain or encrypted: its chat lines' median (ms) and its greeting (ms).
bool demoCall(bool encrypted, const bench::CallCpus& cpus, const QString& work, const QString& speech,
              const QString& greeting, qint64 greetingSize, int lines, double& chat, double& transfer)
{
    chat = transfer = -1;
    if (!encrypted)
        bench::withoutKeyPair(QDir(work).filePath(QStringLiteral("bob")));
    DemoCall call({QStringLiteral(VELNARO_BIN_DIR), work, speech, greeting});
    const QList<DemoCall::Step> steps = call.steps();
    if (steps[0].run().result == DemoStep::Result::Failed)
        return false;
    // Each copy on CPUs of its own, as on two machines: each does its own half of the work.
    bench::moveTo(pid_t(call.caller().processId()), cpus.alice);
    bench::moveTo(pid_t(call.answerer().processId()), cpus.bob);
    const QString state =
        encrypted ? QStringLiteral("Encrypted") : QStringLiteral("Not encrypted: the peer's program cannot");
    if (call.caller()
            .waitFor(QStringLiteral("MainForm/SecurityPanel"), {{QStringLiteral("contains"), state}}, 20000)
            .isEmpty()) {
        std::fprintf(stderr, "bench_encryption: alice's call is not \"%s\"\n", qPrintable(state));
        return false;
    }
    if (steps[1].run().result == DemoStep::Result::Failed)
        return false;
    std::vector<double> ms;
    for (int n = 0; n < lines; ++n) {
        const double t = call.chatLine(n % 2 == 0, QStringLiteral("line %1 #").arg(n));
        if (t >= 0)
            ms.push_back(t);
    }
    chat = ms.empty() ? -1 : median(ms);
    transfer = bench::greetingTransfer(call, greetingSize).fromPress;
    call.stop();
    return chat > 0 && transfer > 0;
}

// Voice: two copies on the file back-ends with --talk over 30 s; the CPU seconds of both.
double voiceCpu(bool encrypted, const bench::Cpus& cpus, const QString& work, const QString& speech)
{
    const QString turn1 = QDir(work).filePath(QStringLiteral("first.wav"));
    const QString turn2 = QDir(work).filePath(QStringLiteral("second.wav"));
    // Each speaks all through the exchange, the second after 5 s (90 s of sound each).
    if (!SoundCompare::writeRepeated(speech, turn1, 1.44) ||
        !SoundCompare::writeRepeated(speech, turn2, 1.36, 5))
        return -1;
    auto start = [&](const QString& name, const QByteArray& settings, QStringList args, const QString& in) {
        const QString profile = QDir(work).filePath(name);
        QDir().mkpath(profile);
        QFile ini(QDir(profile).filePath(QStringLiteral("settings.ini")));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(settings);
        ini.close();
        QList<QByteArray> argv{"--profile", QFile::encodeName(profile)};
        args += {QStringLiteral("--talk"), QStringLiteral("--audio-in"), in, QStringLiteral("--audio-out"),
                 QDir(work).filePath(name + QStringLiteral("-heard.wav"))};
        for (const QString& a : args)
            argv.append(QFile::encodeName(a));
        return bench::spawn(QByteArray(VELNARO_BIN_DIR "/velnaro"), argv, cpus.server);
    };
    if (!encrypted)
        bench::withoutKeyPair(QDir(work).filePath(QStringLiteral("answerer")));
    const pid_t answerer = start(QStringLiteral("answerer"),
                                 "[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Bea\n", {}, turn2);
    for (const double until = bench::now() + 20; !bench::listening(ControlPort) && bench::now() < until;)
        ::usleep(2000);
    const pid_t caller =
        start(QStringLiteral("caller"), "[Startup]\nSRVMode=0\nSNDMode=0\nMSGWindow=0\nusernm=Al\n",
              {QStringLiteral("--call"), QStringLiteral("127.0.0.1")}, turn1);
    // The exchange is measured once the call has long settled.
    const QString heard = QDir(work).filePath(QStringLiteral("answerer-heard.wav"));
    for (const double until = bench::now() + 30; QFileInfo(heard).size() <= 44 && bench::now() < until;)
        ::usleep(20000);
    ::sleep(12);
    const double c0 = bench::cpuSeconds(caller), a0 = bench::cpuSeconds(answerer);
    const double t0 = bench::now();
    ::sleep(30);
    const double seconds = bench::now() - t0;
    const double used = bench::cpuSeconds(caller) - c0 + bench::cpuSeconds(answerer) - a0;
    const bool heardSome = QFileInfo(heard).size() > 44 + 16000 * 5;
    bench::kill(caller);
    bench::kill(answerer);
    return heardSome && c0 >= 0 ? used / seconds : -1;
}

} // namespace

int main(int argc, char* argv[])
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    // 0 calls or 0 voice runs leaves that part out (to look at the control figures alone).
    auto count = [&](int i, int least, int otherwise) {
        if (argc <= i)
            return otherwise;
        const int n = std::atoi(argv[i]);
        return n == 0 ? 0 : std::max(least, n);
    };
    const int runs = count(1, 3, 9);
    const int calls = count(2, 1, 3);
    const int voiceRuns = count(3, 1, 3);
    const double megabytes = argc > 4 ? std::max(0.1, std::atof(argv[4])) : 4.0;
    const bool isolated = enterPrivateLoopback();
    ::signal(SIGPIPE, SIG_IGN);
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    QString why;
    const auto identity = IdentityKey::loadOrCreate(home.filePath(QStringLiteral("driver")), &why);
    if (!identity) {
        std::fprintf(stderr, "bench_encryption: %s\n", qPrintable(why));
        return 1;
    }
    const bench::Cpus cpus = bench::chooseCpus();
    const bench::CallCpus callCpus(cpus);
    bench::runOn(cpus.driver);
    std::printf(
        "method: started velnaro processes, encrypted calls against plain ones alternating in one run, "
        "%s loopback, the driver on CPU %d, the programs on CPU %d (in a demo call, alice on CPUs %s, bob on "
        "CPUs %s, as on two machines); each figure plain's cost over encrypted's, per pair, their median and "
        "quartiles (too noisy to count when the quartiles lie "
        "further apart than a quarter of the median). Control: a velnaro in server mode called by a raw "
        "peer, a new call from its own address each run (%d runs of each kind): encrypted, the peer "
        "offers \"Secure\" and switches as this program does (fillers packed); plain, it answers the offer "
        "as an older "
        "copy (\"MSGUnknownSecure\"); \"Delay\" answered with \"TimeReturn\" (1400-byte filler), 1000 "
        "round trips one at a time (median), and 20000 with 1000 in flight. Chat and greeting: two copies "
        "driven through their windows, %d calls of each kind, the greeting of %.1f MB; plain, bob has no key "
        "pair and answers the offer as an older copy. Voice: two copies with --talk on the file back-ends, "
        "%d 30-second exchanges of each "
        "kind, the CPU of both\n",
        isolated ? "a private" : "the machine's", cpus.driver, cpus.server,
        bench::CallCpus::text(callCpus.alice).constData(), bench::CallCpus::text(callCpus.bob).constData(),
        runs, calls, megabytes, voiceRuns);

    Ratios single{"control round trip, 1 in flight"}, many{"control, 1000 in flight (throughput)"};
    if (runs > 0) {
        if (!controlFigures(runs, cpus, *identity, home, single, many)) {
            std::fprintf(stderr, "bench_encryption: the control calls failed\n");
            return 1;
        }
        std::printf("control, 1 in flight: round trip plain %.1f us, encrypted %.1f us\n",
                    median(single.plain) * 1e6, median(single.encrypted) * 1e6);
        std::printf("control, 1000 in flight: plain %.0f frames/s, encrypted %.0f frames/s\n",
                    20 * InFlight / median(many.plain), 20 * InFlight / median(many.encrypted));
    }

    const QString speech = QStringLiteral(VELNARO_SOURCE_DIR "/tests/voice/fixtures/speech.wav");
    const QString greeting = home.filePath(QStringLiteral("greeting.wav"));
    if (!SoundCompare::writeRepeated(speech, greeting, megabytes)) {
        std::fprintf(stderr, "bench_encryption: cannot write the greeting\n");
        return 1;
    }
    const qint64 greetingSize = QFileInfo(greeting).size();
    Ratios chat{"chat line, Enter to the other side"}, transfer{"greeting, press to last byte"};
    for (int i = 0; i < calls; ++i) {
        double pc = 0, pt = 0, ec = 0, et = 0;
        const QString p = home.filePath(QStringLiteral("plain%1").arg(i)),
                      e = home.filePath(QStringLiteral("encrypted%1").arg(i));
        const bool ok = i % 2 == 0
                            ? demoCall(false, callCpus, p, speech, greeting, greetingSize, 20, pc, pt) &&
                                  demoCall(true, callCpus, e, speech, greeting, greetingSize, 20, ec, et)
                            : demoCall(true, callCpus, e, speech, greeting, greetingSize, 20, ec, et) &&
                                  demoCall(false, callCpus, p, speech, greeting, greetingSize, 20, pc, pt);
        if (!ok) {
            std::fprintf(stderr, "bench_encryption: a demo call failed\n");
            return 1;
        }
        chat.add(pc, ec);
        transfer.add(pt, et);
    }
    if (calls > 0)
        std::printf("chat line: plain %.2f ms, encrypted %.2f ms (median of 20 lines a call)\n",
                    median(chat.plain), median(chat.encrypted));
    if (calls > 0)
        std::printf("greeting, %.1f MB: plain %.1f ms, encrypted %.1f ms\n", double(greetingSize) / 1e6,
                    median(transfer.plain), median(transfer.encrypted));

    Ratios voice{"voice CPU of both copies, 30 s --talk"};
    for (int i = 0; i < voiceRuns; ++i) {
        const QString p = home.filePath(QStringLiteral("vplain%1").arg(i)),
                      e = home.filePath(QStringLiteral("vencrypted%1").arg(i));
        QDir().mkpath(p);
        QDir().mkpath(e);
        double pv = 0, ev = 0;
        if (i % 2 == 0) {
            pv = voiceCpu(false, cpus, p, speech);
            ev = voiceCpu(true, cpus, e, speech);
        } else {
            ev = voiceCpu(true, cpus, e, speech);
            pv = voiceCpu(false, cpus, p, speech);
        }
        voice.add(pv, ev);
    }
    if (voiceRuns > 0 && voice.ratios.empty()) {
        std::fprintf(stderr, "bench_encryption: the voice calls failed\n");
        return 1;
    }
    if (voiceRuns > 0)
        std::printf("voice CPU of both copies: plain %.2f%%, encrypted %.2f%% of one core\n",
                    100 * median(voice.plain), 100 * median(voice.encrypted));

    for (Ratios* f : {&single, &many, &chat, &transfer, &voice})
        if (!f->ratios.empty())
            bench::report(f->name, bench::spread(f->ratios), bench::Goal::AtLeast, Goal);
    return 0;
}
