// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon as a desktop's panel sees it: the program runs under Xvfb on a private session
// bus on which this test is the StatusNotifier watcher. The item's tooltip shows the call state
// and the knocking caller, and its menu (read and clicked through com.canonical.dbusmenu)
// answers the call with Talk and quits the program.
#include <ControlPeer.h>
#include <ProgramCopy.h>
#include <TestPlatform.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTest>

namespace {

// The least of a StatusNotifierWatcher: it takes the items' registrations and says a host is there.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    // A constant true, since a client that is told no host is there may take the tray as absent
    // and register nothing.
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }

public slots:
    // Registrations are kept in order of arrival and not checked for duplicates; the test takes
    // the first as the program's, which holds because the bus is private.
    void RegisterStatusNotifierItem(const QString& service) { m_items << service; }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QStringList m_items;
};

// One node of a com.canonical.dbusmenu layout, copied out of the reply with its whole subtree.
struct MenuItem {
    int id = 0;
    QVariantMap properties;
    QList<MenuItem> children;
    // An underscore marks the access key in a dbusmenu label, so "_Talk" becomes "Talk" here. An
    // entry without a label, such as a separator, gives an empty string.
    QString label() const { return properties.value(QStringLiteral("label")).toString().remove(u'_'); }
    // The protocol leaves out properties that have their default value, so a missing "enabled"
    // means true. That also makes a default-constructed MenuItem count as enabled.
    bool enabled() const { return properties.value(QStringLiteral("enabled"), true).toBool(); }
};

// Reads one node of signature (ia{sv}av) and, by recursion, all below it. The argument is a
// cursor: fields must be taken in exactly this order, and each begin needs its matching end.
void readItem(const QDBusArgument& arg, MenuItem& item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        // Each child is wrapped in a variant of its own, which has to be unpacked before its
        // structure can be read.
        QDBusVariant child;
        arg >> child;
        MenuItem c;
        readItem(child.variant().value<QDBusArgument>(), c);
        item.children << c;
    }
    arg.endArray();
    arg.endStructure();
}

// Waits at most 5 seconds for the reply. BlockWithGui keeps the event loop turning meanwhile, so
// this process can still answer the program's calls to the watcher; a plain block could leave both
// sides waiting for each other.
QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments)
{
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
    m.setArguments(arguments);
    return QDBusConnection::sessionBus().call(m, QDBus::BlockWithGui, 5000);
}

} // namespace

class TestTray : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void menuAnswersACallAndQuits();

private:
    QVariant property(const QString& name);
    QString toolTip();
    QList<MenuItem> menu();
    MenuItem item(const QString& label);

    Watcher m_watcher;
    // Empty until the first registration arrives; property(), and through it toolTip() and menu(),
    // can reach the program only after that.
    QString m_item; // the item's service name
};

void TestTray::initTestCase()
{
    VELNARO_SKIP_UNLESS_CALLS_POSSIBLE(true);
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !QDBusConnection::sessionBus().isConnected())
        QSKIP("needs an X server and a session bus (tests/xvfb-run, dbus-run-session)");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is exported before the name is taken, so a client that sees the name appear finds
    // the watcher already answering.
    QVERIFY(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &m_watcher,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                   QDBusConnection::ExportAllSignals));
    QVERIFY(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
}

// Asks the program anew on each call and caches nothing, so the QTRY checks built on it see
// changes. Get returns its value inside a variant, which is unwrapped here; a reply without
// arguments gives an invalid QVariant.
QVariant TestTray::property(const QString& name)
{
    const QDBusMessage reply =
        call(m_item, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
             QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), name});
    return reply.arguments().isEmpty() ? QVariant()
                                       : reply.arguments().first().value<QDBusVariant>().variant();
}

QString TestTray::toolTip()
{
    // (icon name, pixmaps, title, text)
    const QDBusArgument arg = property(QStringLiteral("ToolTip")).value<QDBusArgument>();
    QString icon, title, text;
    arg.beginStructure();
    arg >> icon;
    arg.beginArray();
    // The pixmaps are read only to move the cursor past them to the title.
    while (!arg.atEnd()) {
        int w = 0, h = 0;
        QByteArray bytes;
        arg.beginStructure();
        arg >> w >> h >> bytes;
        arg.endStructure();
    }
    arg.endArray();
    arg >> title >> text;
    arg.endStructure();
    return title + text;
}

// Fetches the current top-level entries, or an empty list if the item names no menu path or the
// layout does not come.
QList<MenuItem> TestTray::menu()
{
    const QString path = property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    if (path.isEmpty())
        return {};
    call(m_item, path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("AboutToShow"), {0});
    // Parent 0 is the root, depth -1 asks for all levels, and the empty list asks for all
    // properties. The reply holds a revision number first and the layout second.
    const QDBusMessage reply = call(m_item, path, QStringLiteral("com.canonical.dbusmenu"),
                                    QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (reply.arguments().size() < 2)
        return {};
    MenuItem root;
    readItem(reply.arguments().at(1).value<QDBusArgument>(), root);
    return root.children;
}

// Reads the whole menu again for each lookup, so the state is current. An unknown label gives a
// default MenuItem: id 0, which is the root's, and enabled.
MenuItem TestTray::item(const QString& label)
{
    for (const MenuItem& i : menu())
        if (i.label() == label)
            return i;
    return {};
}

void TestTray::menuAnswersACallAndQuits()
{
    ProgramCopy answerer("[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Bea\nemail=bea@example.org\n");
    QVERIFY(answerer.started());
    // The wait runs the event loop, without which the registration slot would not be called.
    QTRY_VERIFY_WITH_TIMEOUT(!m_watcher.items().isEmpty(), 20000);
    m_item = m_watcher.items().first();
    QTRY_COMPARE(toolTip(), QStringLiteral("Velnaro - Listening"));
    QStringList labels;
    for (const MenuItem& i : menu())
        labels << i.label();
    labels.removeAll(QString()); // separators
    QCOMPARE(labels,
             (QStringList{QStringLiteral("Show Velnaro"), QStringLiteral("Talk"), QStringLiteral("Chat"),
                          QStringLiteral("Hang Up"), QStringLiteral("Server"), QStringLiteral("Quit")}));
    // A missing Talk entry would fail here too, as it would count as enabled.
    QVERIFY(!item(QStringLiteral("Talk")).enabled());

    // A caller knocks: the tooltip says who until the user looks, and Talk answers.
    ControlPeer caller;
    QVERIFY(caller.connect(6001));
    QVERIFY(caller.send(QStringLiteral("MyInfobob$$bob@example.net")));
    QTRY_COMPARE(toolTip(), QStringLiteral("Velnaro - bob is calling"));
    QTRY_VERIFY(item(QStringLiteral("Talk")).enabled());
    QVERIFY(item(QStringLiteral("Hang Up")).enabled());
    QVERIFY(!item(QStringLiteral("Server")).enabled());
    const QString menuPath = property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    // Event takes (isvu): the id, the event name, a variant and an unsigned timestamp. Hence the
    // QDBusVariant around 0 and the suffix in 0u; other types would change the call's signature.
    call(m_item, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
         {item(QStringLiteral("Talk")).id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)),
          0u});
    // The click's effect is checked at the other end of the line: the caller must receive "Talk".
    QTRY_VERIFY(caller.has(QStringLiteral("Talk")));

    // The caller hangs up: the state shows again; Quit ends the program.
    caller.close();
    // Either state will do, as the knock may still be shown after the caller has gone.
    QTRY_VERIFY(toolTip().startsWith(QLatin1String("Velnaro - Listening")) ||
                toolTip().startsWith(QLatin1String("Velnaro - bob is calling")));
    // The reply is ignored, since the program may exit before sending one; the end of the process
    // is the proof.
    call(m_item, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
         {item(QStringLiteral("Quit")).id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)),
          0u});
    QTRY_VERIFY_WITH_TIMEOUT(!answerer.running(), 10000);
}

QTEST_GUILESS_MAIN(TestTray)
#include "tst_tray.moc"
