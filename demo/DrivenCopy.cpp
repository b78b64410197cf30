// SPDX-License-Identifier: GPL-3.0-or-later
#include "DrivenCopy.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>

#include <chrono>

// Launches one copy of the program as a child process and drives it over a local socket, one JSON
// object per line in each direction. start() has to succeed before requests can: it listens,
// launches the process and accepts the connection its driver makes. The shorthands build requests
// for call(), which numbers each one and blocks until the reply with that number, a time-out or a
// lost connection. stop() closes the socket first, then turns to the process. The steady clock
// read here marks the launch, so that moment compares directly with the "at" stamps in the
// replies.
qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

DrivenCopy::DrivenCopy(const QString& name, const QString& home, const QString& binDir)
    : m_name(name), m_home(home), m_binDir(binDir)
{}

// Can block for up to 15 seconds, the three waits in stop(), when the process does not end.
DrivenCopy::~DrivenCopy()
{
    stop();
}

bool DrivenCopy::start(const QByteArray& settings, const QStringList& arguments, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!QDir().mkpath(m_home))
        return fail(QStringLiteral("cannot make %1").arg(m_home));
    QFile ini(QDir(m_home).filePath(QStringLiteral("settings.ini")));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate) || ini.write(settings) != settings.size())
        return fail(QStringLiteral("cannot write %1").arg(ini.fileName()));
    // Closing flushes the buffered bytes, which must be in the file before the process reads it.
    ini.close();

    const QString socketPath = QDir(m_home).filePath(QStringLiteral("driver.socket"));
    // A socket file left by an earlier run would make listen() fail on Unix.
    QLocalServer::removeServer(socketPath);
    // Has to listen before the launch: the driver connects once, as it is constructed, and does
    // not retry.
    if (!m_server.listen(socketPath))
        return fail(QStringLiteral("cannot listen on %1: %2").arg(socketPath, m_server.errorString()));

    // The copy's own user folders: the component registers beside this program, not wherever
    // another build registered it.
    const QDir home(m_home);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* folder : {"data", "config", "runtime"}) {
        if (!home.mkpath(QLatin1String(folder)))
            return fail(QStringLiteral("cannot make %1").arg(home.filePath(QLatin1String(folder))));
    }
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QDir(m_binDir).filePath(QStringLiteral("plugins")));
    // Qt loads the named generic plugin at start-up and passes it what follows the colon, here the
    // socket to connect to.
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("velnarodrive:") + socketPath);
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(m_home);
    // What the program prints goes to its folder; the demo's own lines stay readable.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(QDir(m_home).filePath(QStringLiteral("output.log")));
    m_startedAt = steadyNs();
    m_process.start(QDir(m_binDir).filePath(QStringLiteral("velnaro")),
                    QStringList{QStringLiteral("--profile"), m_home} + arguments);
    if (!m_process.waitForStarted(10000))
        return fail(QStringLiteral("%1 did not start: %2").arg(m_name, m_process.errorString()));
    if (!m_server.waitForNewConnection(30000))
        return fail(QStringLiteral("%1 started, but its window driver never got in touch").arg(m_name));
    // The socket is also a child of m_server; m_socket is declared after it and so is destroyed
    // first, which keeps it from being deleted twice.
    m_socket.reset(m_server.nextPendingConnection());
    return true;
}

void DrivenCopy::stop()
{
    // The driver quits its program when the connection drops, so this is the gentle way to end it.
    if (m_socket) {
        m_socket->disconnectFromServer();
        m_socket.reset();
    }
    if (m_process.state() == QProcess::NotRunning)
        return;
    if (m_process.waitForFinished(5000))
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QJsonObject DrivenCopy::call(QJsonObject request, int timeoutMs)
{
    auto failed = [this](const QString& why) {
        m_lastError = m_name + QStringLiteral(": ") + why;
        return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}};
    };
    if (!m_socket || m_socket->state() != QLocalSocket::ConnectedState)
        return failed(QStringLiteral("the program is not running"));
    const qint64 id = m_nextId++;
    request[QStringLiteral("id")] = id;
    // The driver times such a request itself, so this side allows 5 seconds more and gets the
    // driver's own reason: a wait of 15000 ms is given up here after 20000.
    if (request.contains(QStringLiteral("timeout")))
        timeoutMs = request.value(QStringLiteral("timeout")).toInt() + 5000;
    m_socket->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    m_socket->flush();
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Whole lines are used up before more is read; a part of a line stays in m_buffer until
        // its end arrives.
        for (qsizetype end; (end = m_buffer.indexOf('\n')) >= 0;) {
            const QJsonObject reply = QJsonDocument::fromJson(m_buffer.left(end)).object();
            m_buffer.remove(0, end + 1);
            if (reply.value(QStringLiteral("id")).toInteger() != id)
                continue; // the late answer to a call that timed out here
            if (!reply.value(QStringLiteral("ok")).toBool())
                return failed(reply.value(QStringLiteral("error")).toString());
            return reply;
        }
        if (deadline.hasExpired() || m_socket->state() != QLocalSocket::ConnectedState)
            return failed(QStringLiteral("no answer to %1")
                              .arg(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact))));
        if (m_socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            m_buffer += m_socket->readAll();
    }
}

// True means that the driver took the request, not that the click has had its effect: it replies
// first and clicks afterwards. Use waitFor() to see the result.
bool DrivenCopy::click(const QString& widget)
{
    return call({{QStringLiteral("op"), QStringLiteral("click")}, {QStringLiteral("w"), widget}})
        .value(QStringLiteral("ok"))
        .toBool();
}

bool DrivenCopy::type(const QString& widget, const QString& text)
{
    return call({{QStringLiteral("op"), QStringLiteral("type")},
                 {QStringLiteral("w"), widget},
                 {QStringLiteral("text"), text}})
        .value(QStringLiteral("ok"))
        .toBool();
}

bool DrivenCopy::key(const QString& widget, const QString& key)
{
    return call({{QStringLiteral("op"), QStringLiteral("key")},
                 {QStringLiteral("w"), widget},
                 {QStringLiteral("key"), key}})
        .value(QStringLiteral("ok"))
        .toBool();
}

QString DrivenCopy::read(const QString& widget)
{
    return call({{QStringLiteral("op"), QStringLiteral("read")}, {QStringLiteral("w"), widget}})
        .value(QStringLiteral("text"))
        .toString();
}

QJsonObject DrivenCopy::waitFor(const QString& widget, QJsonObject condition, int timeoutMs)
{
    condition[QStringLiteral("op")] = QStringLiteral("wait");
    condition[QStringLiteral("w")] = widget;
    condition[QStringLiteral("timeout")] = timeoutMs;
    const QJsonObject reply = call(condition);
    // call() returns a filled error object on failure; emptying it lets callers test with
    // isEmpty().
    return reply.value(QStringLiteral("ok")).toBool() ? reply : QJsonObject{};
}
