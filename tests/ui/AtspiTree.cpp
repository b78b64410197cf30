// SPDX-License-Identifier: GPL-3.0-or-later
#include "AtspiTree.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>

namespace {

// Reads and drives the accessibility trees of running programs over D-Bus. The constructor starts
// a private session bus, then the accessibility launcher on it, and asks the launcher for the
// address of a second bus, which carries the tree calls. applications() lists the registry's
// children, and walk() copies an object into an AtspiNode snapshot that find() searches without
// further calls. act() and setText() go back to the live object through its reference. If the
// start fails before the second connection is made, m_a11y stays null and these calls return empty
// results or false.
const QString Accessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString Launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
constexpr int StateFocused = 12; // AtspiStateType ATSPI_STATE_FOCUSED
constexpr int StateShowing = 25; // ATSPI_STATE_SHOWING

// Blocks for up to 5 s without running the event loop. Failure comes back as an error message, so
// callers look at the reply before using it.
QDBusMessage call(const QDBusConnection& bus, const AtspiRef& ref, const QString& interface,
                  const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(ref.service, ref.path.path(), interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, 5000);
}

// A failed call and an object without children both give an empty list.
QList<AtspiRef> children(const QDBusConnection& bus, const AtspiRef& ref)
{
    QList<AtspiRef> out;
    const QDBusMessage reply = call(bus, ref, Accessible, QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return out;
    // The reply is an array of (service, path) structures, so the fields must be read in that
    // order.
    const auto array = reply.arguments().at(0).value<QDBusArgument>();
    array.beginArray();
    while (!array.atEnd()) {
        AtspiRef child;
        array.beginStructure();
        array >> child.service >> child.path;
        array.endStructure();
        out << child;
    }
    array.endArray();
    return out;
}

// Gives an empty string on failure. toString() also turns a boolean into "true" or "false", which
// setText() relies on.
QString first(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
               ? reply.arguments().at(0).toString()
               : QString();
}

} // namespace

QString AtspiNode::describe() const
{
    return role + QStringLiteral(" '") + name + QLatin1Char('\'');
}

// Parents come before their children: a root with A (holding A1) and B gives root, A, A1, B. The
// pointers lead into this tree, so they are valid only while it lives unchanged.
QList<const AtspiNode*> AtspiNode::all() const
{
    QList<const AtspiNode*> out{this};
    for (const AtspiNode& child : children)
        out << child.all();
    return out;
}

// Takes the first match in all() order, so a node wins over its own descendants; an empty
// wantedName accepts any name.
const AtspiNode* AtspiNode::find(const QString& wantedRole, const QString& wantedName) const
{
    for (const AtspiNode* node : all())
        if (node->role == wantedRole && (wantedName.isEmpty() || node->name == wantedName))
            return node;
    return nullptr;
}

AtspiBus::AtspiBus()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() ||
        !QFileInfo(Launcher).isExecutable()) {
        m_error = QStringLiteral("no dbus-daemon or at-spi2-core here");
        return;
    }
    // Standard output carries the bus address, so error text must stay out of it.
    m_session.setProcessChannelMode(QProcess::SeparateChannels);
    m_session.setStandardErrorFile(QProcess::nullDevice());
    // --nofork keeps the daemon as the direct child that the destructor can end; --print-address=1
    // writes the address to standard output.
    m_session.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address=1"),
                                                    QStringLiteral("--address=unix:dir=") + m_dir.path()});
    if (!m_session.waitForStarted() || !m_session.waitForReadyRead(10000)) {
        m_error = QStringLiteral("the session bus did not start");
        return;
    }
    m_sessionAddress = QString::fromUtf8(m_session.readLine()).trimmed();
    QDBusConnection session =
        QDBusConnection::connectToBus(m_sessionAddress, QStringLiteral("atspi-test-session"));
    if (!session.isConnected()) {
        m_error = QStringLiteral("cannot reach the session bus");
        return;
    }
    // Set up before the launcher starts, so that its registration cannot be missed.
    QDBusServiceWatcher watcher(QStringLiteral("org.a11y.Bus"), session,
                                QDBusServiceWatcher::WatchForRegistration);
    QSignalSpy registered(&watcher, &QDBusServiceWatcher::serviceRegistered);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Puts the launcher on the private bus instead of the desktop's own.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionAddress);
    m_launcher.setProcessEnvironment(env);
    m_launcher.setStandardOutputFile(QProcess::nullDevice());
    m_launcher.setStandardErrorFile(QProcess::nullDevice());
    m_launcher.start(Launcher, {QStringLiteral("--launch-immediately")});
    // The name may be there already, so the present state is asked first and the signal awaited
    // only if needed.
    if (!session.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")) &&
        !registered.wait(10000)) {
        m_error = QStringLiteral("at-spi-bus-launcher did not come up");
        return;
    }
    const QDBusMessage reply = session.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    const QString address = first(reply);
    m_a11y = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address, QStringLiteral("atspi-test-a11y")));
    if (address.isEmpty() || !m_a11y->isConnected())
        m_error = QStringLiteral("cannot reach the accessibility bus");
}

AtspiBus::~AtspiBus()
{
    // Qt keeps a connection open under its name until disconnectFromBus, so dropping the object is
    // not enough. The names are fixed, and a later AtspiBus needs them free to connect afresh.
    m_a11y.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("atspi-test-a11y"));
    QDBusConnection::disconnectFromBus(QStringLiteral("atspi-test-session"));
    // The launcher ends the accessibility bus it started, and the registry goes with that bus.
    for (QProcess* p : {&m_launcher, &m_session}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        // A polite end gives the launcher the chance to stop its own bus; kill follows only after
        // 5 s.
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
}

// The second variable makes a Qt program offer its tree without waiting for an assistive tool to
// ask.
QStringList AtspiBus::environment() const
{
    return {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + m_sessionAddress,
            QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")};
}

QList<AtspiNode> AtspiBus::applications() const
{
    QList<AtspiNode> out;
    if (!m_a11y)
        return out;
    const AtspiRef root{QStringLiteral("org.a11y.atspi.Registry"),
                        QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
    for (const AtspiRef& app : children(*m_a11y, root))
        out << walk(app, 0);
    return out;
}

// depth counts the levels below ref: 0 reads the node alone, 2 reaches grandchildren. Every node
// costs several blocking calls, so both limits also bound the time taken.
AtspiNode AtspiBus::walk(const AtspiRef& ref, int depth, int maxChildren) const
{
    AtspiNode node;
    node.ref = ref;
    if (!m_a11y)
        return node;
    const QDBusConnection& bus = *m_a11y;
    node.role = first(call(bus, ref, Accessible, QStringLiteral("GetRoleName")));
    const QDBusMessage name = call(bus, ref, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("Get"), {Accessible, QStringLiteral("Name")});
    // Properties.Get wraps its value in a variant, which first() would not unwrap.
    if (name.type() == QDBusMessage::ReplyMessage && !name.arguments().isEmpty())
        node.name = name.arguments().at(0).value<QDBusVariant>().variant().toString();
    const QDBusMessage state = call(bus, ref, Accessible, QStringLiteral("GetState"));
    if (state.type() == QDBusMessage::ReplyMessage && !state.arguments().isEmpty()) {
        // The state set comes as 32-bit words; bits 12 and 25 both lie in the first.
        const auto words = qdbus_cast<QList<uint>>(state.arguments().at(0));
        node.showing = !words.isEmpty() && (words.at(0) & (1u << StateShowing));
        node.focused = !words.isEmpty() && (words.at(0) & (1u << StateFocused));
    }
    const QDBusMessage interfaces = call(bus, ref, Accessible, QStringLiteral("GetInterfaces"));
    // Text is asked for only where the interface is offered; offsets 0 to -1 mean all of it.
    if (!interfaces.arguments().isEmpty() &&
        qdbus_cast<QStringList>(interfaces.arguments().at(0)).contains(QStringLiteral("org.a11y.atspi.Text")))
        node.text = first(call(bus, ref, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"),
                               {QVariant::fromValue(0), QVariant::fromValue(-1)}));
    if (depth <= 0)
        return node;
    const QList<AtspiRef> refs = children(bus, ref);
    // maxChildren applies to each node separately, and children beyond it are left out without
    // notice.
    for (qsizetype i = 0; i < refs.size() && i < maxChildren; ++i)
        node.children << walk(refs.at(i), depth - 1, maxChildren);
    return node;
}

bool AtspiBus::act(const AtspiRef& ref) const
{
    if (!m_a11y)
        return false;
    QDBusMessage message = QDBusMessage::createMethodCall(
        ref.service, ref.path.path(), QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"));
    message.setArguments({QVariant::fromValue(0)});
    // Does not wait for a reply: true means the request was queued, not that the action ran.
    return m_a11y->send(message);
}

bool AtspiBus::setText(const AtspiRef& ref, const QString& text) const
{
    // An error reply gives an empty string, which counts as false.
    return m_a11y && first(call(*m_a11y, ref, QStringLiteral("org.a11y.atspi.EditableText"),
                                QStringLiteral("SetTextContents"), {text})) == QLatin1String("true");
}
