// SPDX-License-Identifier: GPL-3.0-or-later
#include "Notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

void DesktopNotifier::notify(const QString& summary, const QString& body)
{
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service))
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/Notifications"), service, QStringLiteral("Notify"));
    // The body is plain text: some servers read markup in it, so escape what the peer sent.
    call << QStringLiteral("Velnaro") << uint(0) << QStringLiteral("velnaro") << summary
         << body.toHtmlEscaped() << QStringList() << QVariantMap() << int(-1);
    bus.call(call, QDBus::NoBlock);
}
