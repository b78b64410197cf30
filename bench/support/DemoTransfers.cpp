// SPDX-License-Identifier: GPL-3.0-or-later
#include "DemoTransfers.h"

#include <DemoCall.h>
#include <DrivenCopy.h>
#include <IdentityKey.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QThread>

namespace bench {

QString privateFolderOf(const DrivenCopy& copy)
{
    const QDir runtime(QDir(copy.home()).filePath(QStringLiteral("runtime")));
    const QStringList found = runtime.entryList({QStringLiteral("velnaro-*")}, QDir::Dirs);
    return found.isEmpty() ? runtime.path() : runtime.filePath(found.first());
}

void withoutKeyPair(const QString& profile)
{
    QDir().mkpath(profile);
    QFile key(QDir(profile).filePath(QString::fromLatin1(IdentityKey::FileName)));
    if (key.open(QIODevice::WriteOnly))
        key.write("not a key pair");
}

GreetingTransfer greetingTransfer(DemoCall& call, qint64 size, QString* why)
{
    DrivenCopy& alice = call.caller();
    DrivenCopy& bob = call.answerer();
    if (!bob.click(QStringLiteral("MainForm/AnsMachineSet")) ||
        bob.waitFor(QStringLiteral("ANForm/ListView1"), {{QStringLiteral("visible"), true}}).isEmpty() ||
        alice.waitFor(QStringLiteral("MainForm/AMachine"), {{QStringLiteral("enabled"), true}}).isEmpty() ||
        !alice.click(QStringLiteral("MainForm/AMachine")) ||
        alice.waitFor(QStringLiteral("LMessage/RMessage"), {{QStringLiteral("visible"), true}}).isEmpty()) {
        if (why)
            *why = QStringLiteral("the leave-a-message window did not open (%1; %2)")
                       .arg(alice.lastError(), bob.lastError());
        return {};
    }
    const QString arrived = QDir(privateFolderOf(alice)).filePath(QStringLiteral("TempMsg.wav"));
    QFile::remove(arrived);
    const QJsonObject press = alice.call({{QStringLiteral("op"), QStringLiteral("click")},
                                          {QStringLiteral("w"), QStringLiteral("LMessage/RMessage")}});
    if (!press.value(QStringLiteral("ok")).toBool())
        return {};
    // Polled finely: the figure is a transfer of a few milliseconds; polling is the clock here.
    QElapsedTimer limit;
    limit.start();
    qint64 first = 0;
    for (qint64 got = 0; (got = QFileInfo(arrived).size()) < size;) {
        if (got > 0 && !first)
            first = steadyNs();
        if (limit.elapsed() > 60000) {
            if (why)
                *why = QStringLiteral("%1 of %2 greeting bytes arrived").arg(got).arg(size);
            return {};
        }
        QThread::usleep(100);
    }
    const qint64 last = steadyNs();
    return {(double(last) - press.value(QStringLiteral("at")).toDouble()) / 1e6,
            first ? double(last - first) / 1e6 : -1};
}

} // namespace bench
