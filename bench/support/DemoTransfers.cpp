// SPDX-License-Identifier: GPL-3.0-or-later
#include "DemoTransfers.h"

#include "FileWatch.h"

#include <DemoCall.h>
#include <DrivenCopy.h>
#include <IdentityKey.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

namespace bench {

// Times one greeting as it travels from bob's copy to alice's. The window is opened first, then a
// watch is set on alice's private folder, and only then is the button pressed, so that no file
// event comes before the watch. The press time comes from alice's reply and the file times from
// the watch. Each step that fails returns early, with its reason in why if the caller gave one.
CallCpus::CallCpus(const Cpus& c)
{
    const std::vector<int>& s = c.spare;
    // With server 1 and spares 2, 3, 4, alice gets 1 and 2, bob 3 and 4. With spares 2 and 3 only,
    // alice gets 1 and bob 2; with none, both share 1.
    alice = s.size() >= 3 ? std::vector<int>{c.server, s[0]} : std::vector<int>{c.server};
    bob = s.size() >= 3 ? std::vector<int>{s[1], s[2]} : s.empty() ? alice : std::vector<int>{s[0]};
}

QByteArray CallCpus::text(const std::vector<int>& cpus)
{
    QByteArray t;
    for (int cpu : cpus)
        t += (t.isEmpty() ? "" : " and ") + QByteArray::number(cpu);
    return t;
}

QString privateFolderOf(const DrivenCopy& copy)
{
    const QDir runtime(QDir(copy.home()).filePath(QStringLiteral("runtime")));
    const QStringList found = runtime.entryList({QStringLiteral("velnaro-*")}, QDir::Dirs);
    // Before the copy has made its own folder, the runtime folder itself is returned.
    return found.isEmpty() ? runtime.path() : runtime.filePath(found.first());
}

void withoutKeyPair(const QString& profile)
{
    QDir().mkpath(profile);
    QFile key(QDir(profile).filePath(QString::fromLatin1(IdentityKey::FileName)));
    // Opening for writing truncates, so a key pair already there is lost.
    if (key.open(QIODevice::WriteOnly))
        key.write("not a key pair");
}

bool openLeaveMessage(DemoCall& call, QString* why)
{
    DrivenCopy& alice = call.caller();
    DrivenCopy& bob = call.answerer();
    // The order matters: each step runs only if the one before it succeeded, and alice's button is
    // pressed only once it is enabled.
    if (!bob.click(QStringLiteral("MainForm/AnsMachineSet")) ||
        bob.waitFor(QStringLiteral("ANForm/ListView1"), {{QStringLiteral("visible"), true}}).isEmpty() ||
        alice.waitFor(QStringLiteral("MainForm/AMachine"), {{QStringLiteral("enabled"), true}}).isEmpty() ||
        !alice.click(QStringLiteral("MainForm/AMachine")) ||
        alice.waitFor(QStringLiteral("LMessage/RMessage"), {{QStringLiteral("visible"), true}}).isEmpty()) {
        if (why)
            *why = QStringLiteral("the leave-a-message window did not open (%1; %2)")
                       .arg(alice.lastError(), bob.lastError());
        return false;
    }
    return true;
}

TransferTimes remoteMessage(DemoCall& call, FileWatch& watch, QString* why)
{
    DrivenCopy& alice = call.caller();
    // Events left from an earlier transfer are dropped here; arming after the press could throw
    // away this one's first write.
    watch.arm();
    const QJsonObject press = alice.call({{QStringLiteral("op"), QStringLiteral("click")},
                                          {QStringLiteral("w"), QStringLiteral("LMessage/RMessage")}});
    if (!press.value(QStringLiteral("ok")).toBool()) {
        if (why)
            *why = QStringLiteral("Remote Message could not be pressed (%1)").arg(alice.lastError());
        return {};
    }
    const FileWatch::Seen seen = watch.waitClosed();
    // A reply without "at" gives a press time of 0, which ok() rejects.
    TransferTimes t{qint64(press.value(QStringLiteral("at")).toDouble()), seen.created, seen.firstWrite,
                    seen.closed};
    if (!t.ok() && why)
        *why = QStringLiteral("the greeting never arrived whole");
    // Answered once alice's event loop runs again, after the greeting has been decoded for playing.
    alice.call(
        {{QStringLiteral("op"), QStringLiteral("read")}, {QStringLiteral("w"), QStringLiteral("LMessage")}});
    return t;
}

GreetingTransfer greetingTransfer(DemoCall& call, qint64 size, QString* why)
{
    if (!openLeaveMessage(call, why))
        return {};
    const QString folder = privateFolderOf(call.caller());
    FileWatch watch(folder, QStringLiteral("TempMsg.wav"));
    const TransferTimes t = remoteMessage(call, watch, why);
    if (!t.ok())
        return {};
    // A closed file may still be short, and its time would then look too good, so the length must
    // match exactly.
    if (const qint64 got = QFileInfo(QDir(folder).filePath(QStringLiteral("TempMsg.wav"))).size();
        got != size) {
        if (why)
            *why = QStringLiteral("%1 of %2 greeting bytes arrived").arg(got).arg(size);
        return {};
    }
    // Pressed at 1,000,000 ns, first written at 3,000,000 and closed at 8,000,000 gives 7 ms and 5
    // ms.
    return {t.fromPressMs(), t.fromFirstWriteMs()};
}

} // namespace bench
