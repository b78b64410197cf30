// SPDX-License-Identifier: GPL-3.0-or-later
// A stall on the talk connection between two copies of the program in conversation mode. The
// answering copy runs in a network namespace of its own behind a veth pair; the caller dials a
// relay on 127.0.0.1 that passes every service port on to it, and holds the talk connection
// (6002) for 500 ms on command, keeping what comes both ways, as a TCP retransmission or a paused
// reader would. The caller speaks short tone bursts; each copy writes what it plays in real time
// from the moment its conversation starts and its capture reads its input on the same clock, so
// the growth of the caller's output file tells when each burst was captured and the growth of the
// answerer's when it was played. After the stall the delay must be back near what it was before,
// and no burst may be heard twice.
#include <ProgramCopy.h>
#include <SoundTiming.h>
#include <SpeechMatch.h>

#include <ExitAfterTests.h>

#include <FileBackend.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

bool run(const QString& command)
{
    return QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), command}) == 0;
}

const QString AnswererAddress = QStringLiteral("fd00:7e59::2");

// Passes one port's connections on to the answerer; while held, keeps what either side sends
// and passes it on at the release.
class Relay : public QObject {
public:
    explicit Relay(int port) : m_port(port)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* in = m_server.nextPendingConnection())
                join(in);
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost, quint16(m_port)); }
    void hold() { m_held = true; }
    void release()
    {
        m_held = false;
        for (Leg& leg : m_legs)
            if (leg.to)
                leg.to->write(std::exchange(leg.kept, {}));
    }
    // Whether a connection through the relay is up.
    bool joined() const { return !m_legs.empty(); }

private:
    struct Leg {
        QPointer<QTcpSocket> to;
        QByteArray kept;
    };
    void join(QTcpSocket* in)
    {
        auto* out = new QTcpSocket(in);
        out->connectToHost(AnswererAddress, quint16(m_port));
        // Two legs per connection; the list only grows (a few connections per test).
        m_legs.push_back(Leg{out, {}});
        const size_t toAnswerer = m_legs.size() - 1;
        m_legs.push_back(Leg{in, {}});
        const size_t toCaller = m_legs.size() - 1;
        QObject::connect(in, &QTcpSocket::readyRead, out, [this, in, toAnswerer] { pass(toAnswerer, in); });
        QObject::connect(out, &QTcpSocket::readyRead, in, [this, out, toCaller] { pass(toCaller, out); });
        QObject::connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::disconnectFromHost);
        QObject::connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
        QObject::connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
    }
    void pass(size_t leg, QTcpSocket* from)
    {
        Leg& l = m_legs[leg];
        l.kept += from->readAll();
        if (!m_held && l.to)
            l.to->write(std::exchange(l.kept, {}));
    }

    int m_port;
    bool m_held = false;
    QTcpServer m_server;
    std::vector<Leg> m_legs;
};

constexpr int Rate = 8000;
constexpr int BurstMs = 150;
constexpr int PeriodMs = 800;
constexpr int Bursts = 18;
constexpr int LeadMs = 1000;

// Silence, then tone bursts over a quiet steady tone: what the caller says. The steady tone
// keeps frames flowing between the bursts, so that the receiver never starts afresh in a pause
// and must catch up after the stall by itself.
std::vector<int16_t> bursts()
{
    std::vector<int16_t> v(size_t(LeadMs * Rate / 1000), 0);
    for (int b = 0; b < Bursts; ++b)
        for (int i = 0; i < PeriodMs * Rate / 1000; ++i) {
            const double under = 600 * std::sin(2 * M_PI * 300 * double(v.size()) / Rate);
            const double burst = i < BurstMs * Rate / 1000 ? 8000 * std::sin(2 * M_PI * 700 * i / Rate) : 0;
            v.push_back(int16_t(under + burst));
        }
    return v;
}

// Onsets (8 kHz sample indexes) of loud 10 ms blocks after at least 300 ms of quiet.
std::vector<long> onsets(const std::vector<uint8_t>& v)
{
    std::vector<long> found;
    int quiet = 30;
    for (size_t at = 0; at + 80 <= v.size(); at += 80) {
        double sum = 0;
        for (size_t i = at; i < at + 80; ++i)
            sum += std::abs(double(v[i]) - 128.0);
        const bool loud = sum / 80 >= 4 * SpeechMatch::Loud;
        if (loud && quiet >= 30)
            found.push_back(long(at));
        quiet = loud ? 0 : quiet + 1;
    }
    return found;
}

std::vector<uint8_t> readSound(const QString& path)
{
    std::vector<uint8_t> v;
    if (!FileBackend::readSoundFile(path, v, nullptr))
        v.clear();
    return v;
}

constexpr const char* AnswererSettings = "[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Bea\nemail="
                                         "bea@example.org\n[Voice]\nEchoCancel=0\nNoiseSuppress=0\n";
constexpr const char* CallerSettings = "[Startup]\nSRVMode=0\nSNDMode=0\nMSGWindow=0\nusernm=Al\nemail="
                                       "al@example.org\n[Voice]\nEchoCancel=0\nNoiseSuppress=0\n";
} // namespace

class TestConversationStall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        VELNARO_SKIP_UNLESS_PROGRAM_BUILT();
        QVERIFY(m_dir.isValid());
        m_ns = QStringLiteral("velnaro-stall-%1").arg(QCoreApplication::applicationPid());
        if (!run(QStringLiteral("ip netns add %1 2>/dev/null").arg(m_ns))) {
            m_ns.clear();
            QSKIP("cannot make a named network namespace here");
        }
        QVERIFY(run(QStringLiteral("ip link add sa type veth peer name sb && ip link set sb netns %1 && "
                                   "ip addr add fd00:7e59::1/64 dev sa nodad && ip link set sa up && "
                                   "ip -n %1 link set lo up && ip -n %1 addr add %2/64 dev sb nodad && "
                                   "ip -n %1 link set sb up")
                        .arg(m_ns, AnswererAddress)));
    }
    void cleanupTestCase()
    {
        if (!m_ns.isEmpty())
            run(QStringLiteral("ip netns del %1").arg(m_ns));
    }

    void stallIsCaughtUp()
    {
        std::vector<std::unique_ptr<Relay>> relays;
        for (int port : {5999, 6000, 6001, 6002, 6003}) {
            relays.push_back(std::make_unique<Relay>(port));
            QVERIFY2(relays.back()->listen(), qPrintable(QString::number(port)));
        }
        Relay& talk = *relays[3];
        const QString said = m_dir.filePath(QStringLiteral("bursts.wav"));
        QVERIFY(SpeechMatch::writeWav(said, bursts()));
        const QString silence = m_dir.filePath(QStringLiteral("silence.wav"));
        QVERIFY(SpeechMatch::writeWav(silence, std::vector<int16_t>(size_t(Rate), 0)));
        const QString callerHeard = m_dir.filePath(QStringLiteral("caller-heard.wav"));
        const QString answererHeard = m_dir.filePath(QStringLiteral("answerer-heard.wav"));

        ProgramCopy answerer(AnswererSettings,
                             {QStringLiteral("--talk"), QStringLiteral("--audio-in"), silence,
                              QStringLiteral("--audio-out"), answererHeard},
                             {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), m_ns});
        QVERIFY(answerer.started());
        const QString listens =
            QStringLiteral("ip netns exec %1 grep -cE ':1771 0+:0000 0A' /proc/net/tcp6 >/dev/null")
                .arg(m_ns);
        QTRY_VERIFY_WITH_TIMEOUT(run(listens), 20000);
        ProgramCopy caller(CallerSettings,
                           {QStringLiteral("--call"), QStringLiteral("127.0.0.1"), QStringLiteral("--talk"),
                            QStringLiteral("--audio-in"), said, QStringLiteral("--audio-out"), callerHeard});
        QVERIFY(caller.started());

        // Polled often: the growth times are the measure.
        SoundTiming::WavGrowth captured(callerHeard), played(answererHeard);
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        poll.setTimerType(Qt::PreciseTimer);
        double releasedAt = -1;
        int heardBefore = 0; // bursts heard when the hold began
        QTimer holdEnds;
        holdEnds.setSingleShot(true);
        connect(&holdEnds, &QTimer::timeout, this, [&] {
            talk.release();
            releasedAt = double(clock.nsecsElapsed()) / 1e6;
        });
        bool holding = false;
        connect(&poll, &QTimer::timeout, this, [&] {
            const double now = double(clock.nsecsElapsed()) / 1e6;
            captured.sample(now);
            played.sample(now);
            if (holding || played.samples() < (LeadMs + 6 * PeriodMs) * Rate / 1000)
                return;
            // Held from just after the sixth burst's time, so that the next burst is said while
            // held, wherever the stream's delay stands.
            const std::vector<long> heard = onsets(readSound(answererHeard));
            if (heard.size() < 6)
                return;
            if (now < played.timeOf(heard.back()) + 400)
                return;
            holding = true;
            heardBefore = int(heard.size());
            talk.hold();
            holdEnds.start(500);
        });
        poll.start(2);

        const std::vector<int16_t> input = bursts();
        QTRY_VERIFY_WITH_TIMEOUT(captured.samples() > qint64(input.size()) + Rate / 2, 60000);
        poll.stop();
        QVERIFY2(releasedAt > 0, "the talk connection was never held");
        QVERIFY(caller.running() && answerer.running());

        std::vector<uint8_t> input8;
        for (int16_t s : input)
            input8.push_back(uint8_t((s >> 8) + 128));
        const std::vector<long> in = onsets(input8);
        QCOMPARE(int(in.size()), Bursts);
        const std::vector<long> out = onsets(readSound(answererHeard));
        // Each burst heard belongs to the latest one said before it; a burst heard twice would
        // give two onsets to one said.
        struct Heard {
            int burst;
            double at, delay;
        };
        std::vector<Heard> heard;
        for (long o : out) {
            const double at = played.timeOf(o);
            int burst = -1;
            for (int b = 0; b < int(in.size()); ++b)
                if (captured.timeOf(in[size_t(b)]) >= 0 && captured.timeOf(in[size_t(b)]) < at)
                    burst = b;
            QVERIFY2(burst >= 0, "something was heard before anything was said");
            QVERIFY2(heard.empty() || heard.back().burst < burst,
                     qPrintable(QStringLiteral("burst %1 heard twice").arg(burst)));
            heard.push_back({burst, at, at - captured.timeOf(in[size_t(burst)])});
        }
        QString all;
        for (const Heard& h : heard)
            all += QStringLiteral(" %1:%2ms%3")
                       .arg(h.burst)
                       .arg(h.delay, 0, 'f', 0)
                       .arg(h.at > releasedAt && h.at < releasedAt + 2000 ? QStringLiteral("*") : QString());
        qInfo() << "burst:delay, * within 2 s of the release:" << qPrintable(all);

        // The delay before the stall, from the bursts heard then, but the first (the
        // conversation settles while it starts).
        std::vector<double> before;
        for (size_t k = 1; k < heard.size() && int(k) < heardBefore; ++k)
            before.push_back(heard[k].delay);
        QVERIFY(before.size() >= 3);
        std::sort(before.begin(), before.end());
        const double target = before[before.size() / 2];
        // From 2 s after the release on, the delay is back: together within 40 ms of before.
        // A single burst now and then comes 60-70 ms late without any stall as well, so each
        // alone is held to a bound far under the stall's 500 ms.
        std::vector<double> later;
        for (const Heard& h : heard)
            if (h.at >= releasedAt + 2000) {
                later.push_back(h.delay);
                QVERIFY2(h.delay - target <= 100,
                         qPrintable(QStringLiteral("burst %1: %2 ms after the stall, %3 ms before")
                                        .arg(h.burst)
                                        .arg(h.delay)
                                        .arg(target)));
            }
        QVERIFY2(later.size() >= 5, qPrintable(QString::number(later.size())));
        std::sort(later.begin(), later.end());
        const double back = later[later.size() / 2];
        QVERIFY2(std::abs(back - target) <= 40,
                 qPrintable(QStringLiteral("%1 ms after the stall, %2 ms before").arg(back).arg(target)));

        QVERIFY(caller.stop());
        QVERIFY(answerer.stop());
    }

private:
    QTemporaryDir m_dir;
    QString m_ns;
};

int main(int argc, char** argv)
{
    return execAndExit<QCoreApplication, TestConversationStall>(argc, argv);
}
#include "tst_conversationstall.moc"
