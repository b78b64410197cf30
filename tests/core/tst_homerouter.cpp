// SPDX-License-Identifier: GPL-3.0-or-later
// The answering program (in this process) at home behind a router that runs miniupnpd, called
// by a real copy of the program from the internet side. tests/core/home-router makes the three
// network namespaces and runs this test in the home one.
#include "CallSession.h"
#include "ExternalAddress.h"
#include "MainWindow.h"
#include "PortMapper.h"
#include "ProgramWindow.h"
#include "TestPlatform.h"
#include "WireletControl.h"

#include <QAction>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

// Runs a tool to its end while events run (the answerer in this thread keeps working); its
// output, or a null string when it failed or took longer than timeoutMs.
QString runTool(const QString& program, const QStringList& arguments, int timeoutMs = 15000,
                int* exitCode = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    process.start(program, arguments);
    loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
        return {};
    }
    if (exitCode)
        *exitCode = process.exitCode();
    return process.exitStatus() == QProcess::NormalExit ? QString::fromLocal8Bit(process.readAll())
                                                        : QString();
}

QString inNamespace(const QString& ns, const QStringList& command, int* exitCode = nullptr)
{
    return runTool(QStringLiteral("ip"), QStringList{"netns", "exec", ns} + command, 15000, exitCode);
}

// Whether a caller on the internet side reaches the router's outside on the call port.
bool callerConnects()
{
    int rc = -1;
    inNamespace(env("HOME_INTERNET_NS"),
                {"timeout", "3", "bash", "-c", "exec 3<>/dev/tcp/" + env("HOME_EXTERNAL") + "/6001"}, &rc);
    return rc == 0;
}

// The router's forwarding rules as miniupnpd keeps them in nftables.
QString routerRules()
{
    return inNamespace(env("HOME_ROUTER_NS"),
                       {"nft", "list", "chain", "inet", "nat", "prerouting_miniupnpd"});
}

QString forwardingRule(int port)
{
    return QStringLiteral("dport %1 dnat ip to %2:%1").arg(port).arg(env("HOME_LOCAL"));
}

// miniupnpd in the router namespace, in the foreground, until the object goes.
class RouterDaemon {
public:
    bool start(const QString& config)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Its own pid file: the default one is shared with any other run on the machine.
        m_process.start(QStringLiteral("ip"), {"netns", "exec", env("HOME_ROUTER_NS"), "miniupnpd", "-d",
                                               "-f", config, "-P", config + QStringLiteral(".pid")});
        if (!m_process.waitForStarted())
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!m_log.contains("Listening for NAT-PMP") && m_process.state() == QProcess::Running &&
               waited.elapsed() < 10000) {
            QEventLoop loop;
            QObject::connect(&m_process, &QProcess::readyRead, &loop, &QEventLoop::quit);
            QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(500, &loop, &QEventLoop::quit);
            loop.exec();
            m_log += m_process.readAll();
        }
        return m_log.contains("Listening for NAT-PMP");
    }
    ~RouterDaemon()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    const QByteArray& log() const { return m_log; }

private:
    QProcess m_process;
    QByteArray m_log;
};

// A copy of the program on the internet side that dials the router's outside at start.
class InternetCaller {
public:
    InternetCaller()
    {
        QFile ini(m_home.filePath(QStringLiteral("settings.ini")));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[Startup]\nSNDMode=0\nMSGWindow=0\nusernm=Ben\nemail=ben@example.org\n");
        ini.close();
        m_process.setWorkingDirectory(m_home.path());
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QStringLiteral("ip"),
                        {"netns", "exec", env("HOME_INTERNET_NS"), VELNARO_BIN_DIR "/velnaro", "--profile",
                         m_home.path(), "--call", env("HOME_EXTERNAL")});
    }
    ~InternetCaller()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    bool started() { return m_process.waitForStarted(); }

private:
    QTemporaryDir m_home;
    QProcess m_process;
};

QStringList mappingLines(const TestPlatform& platform)
{
    QStringList lines;
    for (const QString& line : platform.messages.lines())
        if (line.startsWith(QLatin1String("Port mapping: ")))
            lines << line;
    return lines;
}

QString externalBox(const MainWindow& form)
{
    return form.findChild<QLineEdit*>(QStringLiteral("ExternalIP"))->text();
}

void setServerMode(MainWindow& form, bool on)
{
    QAction* server = form.findChild<QAction*>(QStringLiteral("ServerOption"));
    if (server->isChecked() != on)
        server->trigger();
}

constexpr int Ports[] = {6001, 5999, 6000, 6002, 6003};

} // namespace

class TestHomeRouter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void routerWithoutMappingIsOneLine();
    void upnpForwardingCarriesACall();
    void natPmpForwarding();
};

void TestHomeRouter::initTestCase()
{
    if (env("HOME_ROUTER_NS").isEmpty())
        QSKIP("not inside tests/core/home-router");
    VELNARO_SKIP_UNLESS_CALLS_POSSIBLE(true);
}

void TestHomeRouter::routerWithoutMappingIsOneLine()
{
    // No miniupnpd: the router translates addresses but answers neither protocol.
    TestPlatform platform;
    ProgramWindow program(platform);
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    sinceTick.start();
    ticks.start(20);
    setServerMode(program.form, true);
    QTRY_COMPARE_WITH_TIMEOUT(mappingLines(platform).size(), 1, 15000);
    ticks.stop();
    QVERIFY2(longestGap < 500, qPrintable(QStringLiteral("the window waited %1 ms").arg(longestGap)));
    QVERIFY2(mappingLines(platform).first().startsWith(
                 QLatin1String("Port mapping: no router answered (UPnP IGD: ")),
             qPrintable(mappingLines(platform).first()));
    QVERIFY(mappingLines(platform).first().endsWith(QLatin1String(
        "Callers outside reach this machine only if TCP ports 6001, 5999, 6000, 6002 and 6003 are "
        "forwarded to it by hand.")));
    QVERIFY(externalBox(program.form).isEmpty());
    QVERIFY(!callerConnects());
    setServerMode(program.form, false);
    QSignalSpy stopped(program.session.portMapper(), &PortMapper::stopped);
    QVERIFY(stopped.count() == 1 || stopped.wait(5000));
    QCOMPARE(mappingLines(platform).size(), 1);
}

void TestHomeRouter::upnpForwardingCarriesACall()
{
    RouterDaemon router;
    QVERIFY2(router.start(env("HOME_UPNP_CONF")), router.log().constData());

    // Listening at home with mapping off: the outside cannot get in.
    TestPlatform platform;
    platform.setStartup(QStringLiteral("PortMapping"), QStringLiteral("0"));
    ProgramWindow program(platform);
    setServerMode(program.form, true);
    QVERIFY(program.form.sockets().Sock2->IsListening());
    QVERIFY(!callerConnects());
    QVERIFY(program.session.portMapper() == nullptr);
    setServerMode(program.form, false);

    // With mapping on, the router forwards the five ports and says where from.
    platform.setStartup(QStringLiteral("PortMapping"), QStringLiteral("1"));
    setServerMode(program.form, true);
    QTRY_COMPARE_WITH_TIMEOUT(externalBox(program.form), env("HOME_EXTERNAL"), 15000);
    QCOMPARE(program.session.externalAddress().address(), env("HOME_EXTERNAL"));
    QCOMPARE(
        mappingLines(platform),
        QStringList{QStringLiteral("Port mapping: the router (UPnP IGD) forwards TCP ports 6001, 5999, 6000, "
                                   "6002 and 6003 of %1 to this machine (%2), renewed before each lease of "
                                   "3600 s ends.")
                        .arg(env("HOME_EXTERNAL"), env("HOME_LOCAL"))});
    const QString listed = runTool(QStringLiteral("upnpc"), {"-l"});
    const QString rules = routerRules();
    for (const int port : Ports) {
        QVERIFY2(
            listed.contains(QStringLiteral("TCP  %1->%2:%1  'Velnaro'").arg(port).arg(env("HOME_LOCAL"))),
            qPrintable(listed));
        QVERIFY2(rules.contains(forwardingRule(port)), qPrintable(rules));
    }

    // A copy on the internet side dials the router's address, and the call comes up.
    {
        InternetCaller caller;
        QVERIFY(caller.started());
        QTRY_COMPARE_WITH_TIMEOUT(program.form.remoteNameText(), QStringLiteral("Ben"), 30000);
        QCOMPARE(program.form.remoteEmailText(), QStringLiteral("ben@example.org"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!program.form.sockets().Sock2->IsConnected(), 20000);

    // Server mode off: the forwarding goes, and the outside is shut out again.
    QSignalSpy stopped(program.session.portMapper(), &PortMapper::stopped);
    setServerMode(program.form, false);
    QVERIFY(!program.form.serverOptionTicked());
    QVERIFY(stopped.wait(10000));
    QVERIFY(externalBox(program.form).isEmpty());
    QCOMPARE(mappingLines(platform).last(),
             QStringLiteral(
                 "Port mapping: the router no longer forwards TCP ports 6001, 5999, 6000, 6002 and 6003."));
    const QString after = runTool(QStringLiteral("upnpc"), {"-l"});
    QVERIFY2(!after.contains(QLatin1String("'Velnaro'")), qPrintable(after));
    QVERIFY2(!routerRules().contains(QLatin1String("dnat")), qPrintable(routerRules()));
    QVERIFY(!callerConnects());
}

void TestHomeRouter::natPmpForwarding()
{
    // A router that speaks NAT-PMP alone: the mapper falls back to it.
    RouterDaemon router;
    QVERIFY2(router.start(env("HOME_NATPMP_CONF")), router.log().constData());
    TestPlatform platform;
    ProgramWindow program(platform);
    setServerMode(program.form, true);
    QTRY_COMPARE_WITH_TIMEOUT(externalBox(program.form), env("HOME_EXTERNAL"), 15000);
    QCOMPARE(
        mappingLines(platform),
        QStringList{QStringLiteral("Port mapping: the router (NAT-PMP) forwards TCP ports 6001, 5999, 6000, "
                                   "6002 and 6003 of %1 to this machine (%2), renewed before each lease of "
                                   "3600 s ends.")
                        .arg(env("HOME_EXTERNAL"), env("HOME_LOCAL"))});
    const QString rules = routerRules();
    for (const int port : Ports)
        QVERIFY2(rules.contains(forwardingRule(port)), qPrintable(rules));
    QVERIFY(callerConnects());

    // Leaving the program in server mode removes the forwarding before it ends.
    bool ended = false;
    QObject::connect(&program.form, &MainWindow::programEnded, &program.session,
                     [&] { program.session.endPortMapping(5000, [&] { ended = true; }); });
    program.form.close();
    QVERIFY(!ended);
    QTRY_VERIFY_WITH_TIMEOUT(ended, 10000);
    QCOMPARE(program.session.portMapper()->state(), PortMapper::State::Off);
    QVERIFY2(!routerRules().contains(QLatin1String("dnat")), qPrintable(routerRules()));
    QVERIFY(!callerConnects());
}

QTEST_MAIN(TestHomeRouter)
#include "tst_homerouter.moc"
