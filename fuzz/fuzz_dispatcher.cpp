// SPDX-License-Identifier: GPL-3.0-or-later
// A peer's control text through the call logic as the program runs it: the control socket's
// data-arrived handler, the framer, the dispatcher and whatever the words set off (replies,
// dialling, service windows), on either role. Sockets are recording fakes. The
// log of received bodies stays bounded.
#include "FuzzInput.h"

#include <CallCore.h>
#include <Dialogs.h>
#include <FakeControl.h>
#include <FakeView.h>
#include <ProgramState.h>
#include <SendQueue.h>
#include <SettingsStore.h>
#include <SystemMessages.h>
#include <WireletControl.h>

#include <QCoreApplication>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir startDir;
    static SettingsStore settings(startDir.filePath(QStringLiteral("settings.ini")));
    ScriptedDialogs dialogs;
    SystemMessages log;
    std::array<FakeControl, 6> fakes{};
    std::array<std::unique_ptr<WireletControl>, 6> socks;
    Sockets sockets;
    WireletControl** targets[] = {&sockets.Sock1, &sockets.Sock2, &sockets.Sock3,
                                  &sockets.Sock4, &sockets.Sock5, &sockets.Sock6};
    for (int i = 0; i < 6; ++i) {
        fakes[size_t(i)].connected = i >= 2;
        socks[size_t(i)] =
            std::make_unique<WireletControl>(&fakes[size_t(i)], QStringLiteral("Sock%1").arg(i + 1));
        *targets[i] = socks[size_t(i)].get();
    }
    FakeView view;
    view.serverTicked = true;
    view.hostName = QStringLiteral("127.0.0.2"); // an address: no name lookup outlives the input
    ProgramState state;
    state.StartDir = startDir.path();
    SendQueue sends(log);
    sends.setRetryPause(0);
    {
        CallCore core(sockets, view, state, sends, settings, dialogs, log);
        const bool caller = size && data[0] & 1;
        FakeControl& control = caller ? fakes[0] : fakes[1];
        if (caller) {
            core.ActionButton_Click();
            control.connected = true;
            control.raise(wirelet::EVENTID_Connected);
        } else {
            control.listening = true;
            control.raise(wirelet::EVENTID_ConnectionRequest);
        }
        const QString text = fuzz::latin1(data, size);
        qsizetype at = 0;
        for (qsizetype n : fuzz::pieces(data, size)) {
            control.deliver(text.mid(at, n));
            at += n;
        }
        for (const QString& line : log.lines())
            fuzz::check(line.size() <= SystemMessages::MaxLineLength, "logged lines are bounded");
        control.raise(wirelet::EVENTID_Closed);
    }
    return 0;
}
