// SPDX-License-Identifier: GPL-3.0-or-later
// A relay in the middle of an encrypted call: the answering copy of the program runs in a
// network namespace of its own behind a veth pair; the calling program, in this process, dials
// a relay on 127.0.0.1 that passes the control connection on to it, as it is or changed. The
// two know each other's keys from a first call through it; then a relay that removes the
// "Secure" word brings the warning, one that puts its own key in brings the changed-key
// warning, and one byte changed after the switch ends the call with a clear line.
#include <ProgramCopy.h>
#include <ProgramWindow.h>

#include <CallCore.h>
#include <CallSecurity.h>
#include <Dialogs.h>
#include <SettingsStore.h>

#include <QLabel>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {

bool run(const QString& command)
{
    return QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), command}) == 0;
}

const QString AnswererAddress = QStringLiteral("fd00:7e58::2");

// Passes one port's connections on to the answerer; change, when set, may rewrite each complete
// frame of the answerer's stream (whole frames while plain, every byte once it is not).
class Relay : public QObject {
public:
    enum class Mode { Pass, Strip, Substitute, Flip };
    Mode mode = Mode::Pass;
    int flipped = 0;

    explicit Relay(int port) : m_port(port)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* in = m_server.nextPendingConnection())
                join(in);
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost, quint16(m_port)); }

private:
    struct Leg {
        QByteArray pending; // plain frames not yet complete
        bool sealed = false;
        qsizetype sealedSeen = 0;
    };
    void join(QTcpSocket* in)
    {
        auto* out = new QTcpSocket(in);
        auto toAnswerer = std::make_shared<Leg>();
        auto toCaller = std::make_shared<Leg>();
        out->connectToHost(AnswererAddress, quint16(m_port));
        QObject::connect(in, &QTcpSocket::readyRead, out, [this, in, out, toAnswerer] {
            out->write(pass(*toAnswerer, in->readAll(), false));
        });
        QObject::connect(out, &QTcpSocket::readyRead, in,
                         [this, in, out, toCaller] { in->write(pass(*toCaller, out->readAll(), true)); });
        QObject::connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::disconnectFromHost);
        QObject::connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
        QObject::connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
    }

    QByteArray pass(Leg& leg, const QByteArray& bytes, bool fromAnswerer)
    {
        if (leg.sealed)
            return sealedBytes(leg, bytes, fromAnswerer);
        leg.pending += bytes;
        QByteArray out;
        for (;;) {
            const qsizetype end = leg.pending.indexOf("$$ZZ$$");
            if (end < 0)
                break;
            QByteArray frame = leg.pending.first(end + 6);
            leg.pending.remove(0, end + 6);
            if (mode == Mode::Strip && frame.startsWith("Secure "))
                continue;
            if (mode == Mode::Substitute && fromAnswerer && frame.startsWith("Secure "))
                frame.replace(7, 44, QByteArray(32, 'M').toBase64()); // a key that is not the answerer's
            out += frame;
            if (frame.startsWith("SecureOn$$XX$$$$ZZ$$")) {
                leg.sealed = true;
                out += sealedBytes(leg, std::exchange(leg.pending, {}), fromAnswerer);
                return out;
            }
        }
        return out;
    }

    QByteArray sealedBytes(Leg& leg, QByteArray bytes, bool fromAnswerer)
    {
        // Past the stream's header and the first record's length: a byte of sealed text.
        constexpr qsizetype At = 24 + 4 + 3;
        if (mode == Mode::Flip && fromAnswerer && leg.sealedSeen <= At &&
            leg.sealedSeen + bytes.size() > At) {
            bytes[At - leg.sealedSeen] = char(bytes[At - leg.sealedSeen] ^ 0x20);
            ++flipped;
        }
        leg.sealedSeen += bytes.size();
        return bytes;
    }

    int m_port;
    QTcpServer m_server;
};

} // namespace

class TestSecureRelay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void throughTheRelay();

private:
    // Calls the answerer through the relay; true once the call is up.
    bool call(MainWindow& caller);
    void hangUp(MainWindow& caller);

    QString m_ns;
    std::unique_ptr<ProgramCopy> m_answerer;
    TestPlatform m_caller;
};

void TestSecureRelay::initTestCase()
{
    if (!QFile::exists(QStringLiteral(VELNARO_BIN_DIR "/velnaro")))
        QSKIP("the program is not built");
    m_ns = QStringLiteral("velnaro-relay-%1").arg(QCoreApplication::applicationPid());
    if (!run(QStringLiteral("ip netns add %1").arg(m_ns)))
        QSKIP("cannot make a named network namespace here");
    QVERIFY(run(QStringLiteral("ip link add ra type veth peer name rb && ip link set rb netns %1 && "
                               "ip addr add fd00:7e58::1/64 dev ra nodad && ip link set ra up && "
                               "ip -n %1 link set lo up && ip -n %1 addr add %2/64 dev rb nodad && "
                               "ip -n %1 link set rb up")
                    .arg(m_ns, AnswererAddress)));
    m_answerer = std::make_unique<ProgramCopy>(
        "[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Bea\nemail=bea@example.org\n", QStringList{},
        QStringList{"ip", "netns", "exec", m_ns});
    QVERIFY(m_answerer->started());
    const QString listens =
        QStringLiteral("ip netns exec %1 grep -cE ':1771 0+:0000 0A' /proc/net/tcp6").arg(m_ns);
    QTRY_VERIFY_WITH_TIMEOUT(
        QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), listens + " >/dev/null"}) == 0, 20000);
    m_caller.setStartup(QStringLiteral("SNDMode"), QStringLiteral("0"));
    m_caller.setStartup(QStringLiteral("usernm"), QStringLiteral("Ann"));
}

void TestSecureRelay::cleanupTestCase()
{
    m_answerer.reset();
    if (!m_ns.isEmpty())
        run(QStringLiteral("ip netns del %1").arg(m_ns));
}

bool TestSecureRelay::call(MainWindow& caller)
{
    m_caller.messages.clear();
    caller.setHostNameText(QStringLiteral("127.0.0.1"));
    button(caller, "ActionButton")->click();
    return QTest::qWaitFor([this] { return m_caller.logged(QStringLiteral("MyInfoBea$$")); }, 10000);
}

void TestSecureRelay::hangUp(MainWindow& caller)
{
    if (button(caller, "Chat")->isEnabled())
        button(caller, "ActionButton")->click();
    QTRY_VERIFY(!button(caller, "Chat")->isEnabled());
    // The answerer listens again before the next call.
    QTest::qWait(300);
}

void TestSecureRelay::throughTheRelay()
{
    Relay relay(6001);
    QVERIFY(relay.listen());
    ProgramWindow program(m_caller);
    MainWindow& caller = program.form;
    caller.show();
    CallSecurity& security = program.session.core().security();
    auto panel = [&] { return caller.findChild<QLabel*>(QStringLiteral("SecurityPanel"))->text(); };

    // A first call through a relay that changes nothing: encrypted, and each side keeps the
    // other's key.
    QVERIFY(call(caller));
    QTRY_COMPARE(security.state(), CallSecurity::State::Encrypted);
    QVERIFY(panel().startsWith(QStringLiteral("Encrypted, not verified; code ")));
    QVERIFY(!m_caller.settings.GetSetting(QStringLiteral("PeerKeys"), QStringLiteral("Bea")).isEmpty());
    QVERIFY(security.markVerified());
    QVERIFY(panel().startsWith(QStringLiteral("Encrypted, verified; code ")));
    hangUp(caller);
    QCOMPARE(m_caller.dialogs.texts(), QStringList{});

    // The word removed both ways: neither side offers, and the caller is warned before it goes on.
    relay.mode = Relay::Mode::Strip;
    security.setDeadline(1500);
    m_caller.dialogs.answers = {Dialogs::No};
    QVERIFY(call(caller));
    QTRY_VERIFY(m_caller.dialogs.texts().join(u'\n').contains(
        QStringLiteral("Bea offered encryption in an earlier call and does not now")));
    QCOMPARE(security.state(), CallSecurity::State::Plain);
    QTRY_VERIFY(!button(caller, "Chat")->isEnabled()); // "No": the call ended
    QVERIFY(m_caller.logged(QStringLiteral("Call ended after the warning")));
    hangUp(caller);

    // The relay's own key in the answerer's word: the key is not the one of earlier calls.
    relay.mode = Relay::Mode::Substitute;
    m_caller.dialogs.shown.clear();
    m_caller.dialogs.answers = {Dialogs::No};
    QVERIFY(call(caller));
    QTRY_VERIFY(m_caller.dialogs.texts().join(u'\n').contains(
        QStringLiteral("Bea's key is not the one of earlier calls")));
    QTRY_VERIFY(!button(caller, "Chat")->isEnabled());
    hangUp(caller);
    // Still the verified key: a changed one is never kept without a yes.
    QVERIFY(m_caller.settings.GetSetting(QStringLiteral("PeerKeys"), QStringLiteral("Bea"))
                .endsWith(u" verified"));

    // One byte changed in the answerer's sealed stream: the call ends with a line that says why.
    relay.mode = Relay::Mode::Flip;
    m_caller.dialogs.shown.clear();
    QVERIFY(call(caller));
    QTRY_COMPARE(security.state(), CallSecurity::State::Encrypted);
    button(caller, "Delay")->click(); // the answerer's answers come sealed
    QTRY_VERIFY_WITH_TIMEOUT(relay.flipped == 1, 10000);
    QTRY_VERIFY(m_caller.logged(QStringLiteral("The call's encrypted data failed its check")));
    QTRY_VERIFY(!button(caller, "Chat")->isEnabled());
    QVERIFY(!m_caller.logged(QStringLiteral("TimeReturn"))); // nothing of the changed record was acted on
    caller.close();
}

QTEST_MAIN(TestSecureRelay)
#include "tst_securerelay.moc"
