// SPDX-License-Identifier: GPL-3.0-or-later
// One copy of the program's call side in the test process: a call session (six real socket
// controls, the call logic, the chat and delay services) on a fake main window and a platform
// context of its own, set up as start-up leaves it (Sock3 blocking). Runs in a private network
// namespace (fixed ports). Needs velnaro_testplatform.
#pragma once

#include <FakeView.h>

#include <ControlPeer.h>
#include <TestPlatform.h>

#include <CallCore.h>
#include <CallSession.h>
#include <ChatService.h>
#include <DelayService.h>
#include <ProgramState.h>
#include <WireletControl.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

#include <memory>

class ProgramSide {
public:
    // keyFile, when given, is the profile's identity.key before the session starts (one that is
    // no key pair makes a copy that cannot encrypt).
    explicit ProgramSide(const QByteArray& keyFile = {})
        : session((writeKeyFile(keyFile), platform.context), view), sockets(session.sockets()),
          core(&session.core()), chat(&session.chat()), delay(&session.delay())
    {
        sockets.Sock3->Blocking(true);
        view.hostName = view.ipAddress = QStringLiteral("127.0.0.1");
    }

    ProgramState& state() { return session.state(); }

    bool valid() const { return sockets.Sock3 && sockets.Sock3->isValid(); }

    // Server mode: answer calls on 6001.
    void serve()
    {
        view.serverTicked = true;
        sockets.Sock2->Listen(ports::Control);
    }

    // A fresh side in server mode, or null when its socket controls could not be made.
    static std::unique_ptr<ProgramSide> serving()
    {
        auto side = std::make_unique<ProgramSide>();
        if (!side->valid())
            return nullptr;
        side->serve();
        return side;
    }

    // A raw peer calls this side in server mode: true once it is connected and this side has
    // answered with its sound quality, as it does first on every call it takes.
    static bool callIn(ControlPeer& control)
    {
        return QTest::qWaitFor([&] { return control.dial(ports::Control); }) && QTest::qWaitFor([&] {
                   return control.withPrefix(QStringLiteral("SoundQuality")).has_value();
               });
    }

private:
    void writeKeyFile(const QByteArray& bytes)
    {
        QFile file(QDir(platform.folder()).filePath(QStringLiteral("identity.key")));
        if (!bytes.isEmpty() && file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

public:
    TestPlatform platform;
    FakeView view;
    CallSession session;
    // Parts of the session, for the tests' convenience.
    Sockets sockets;
    CallCore* core;
    ChatService* chat;
    DelayService* delay;
};
