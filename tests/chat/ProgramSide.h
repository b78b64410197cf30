// SPDX-License-Identifier: GPL-3.0-or-later
// One copy of the program's call side in the test process: the six real socket controls, the
// call logic with a fake main window, and the chat and delay services, set up as start-up
// leaves them (Sock3 blocking). Runs in a private network namespace (fixed ports).
#pragma once

#include "../core/FakeView.h"

#include <ControlPeer.h>

#include <CallCore.h>
#include <ChatService.h>
#include <DelayService.h>
#include <ProgramState.h>
#include <WireletControl.h>

#include <wirelet/host.h>

#include <QString>
#include <QTest>

#include <array>
#include <memory>

class ProgramSide {
public:
    // Registers the component built beside the tests; false with a reason when it cannot.
    static bool registerComponent(QString* error)
    {
        return wirelet::host::registerLibrary(QStringLiteral(VELNARO_BIN_DIR "/libwirelet.so"), error);
    }

    ProgramSide()
    {
        state().reset();
        WireletControl** places[] = {&sockets.Sock1, &sockets.Sock2, &sockets.Sock3,
                                     &sockets.Sock4, &sockets.Sock5, &sockets.Sock6};
        for (size_t i = 0; i < m_owned.size(); ++i) {
            m_owned[i].reset(WireletControl::create(QStringLiteral("Sock%1").arg(i + 1), nullptr));
            *places[i] = m_owned[i].get();
        }
        sockets.Sock3->Blocking(true);
        view.hostName = view.ipAddress = QStringLiteral("127.0.0.1");
        core = std::make_unique<CallCore>(sockets, view);
        chat = std::make_unique<ChatService>(*core);
        delay = std::make_unique<DelayService>(*core);
    }

    ~ProgramSide()
    {
        delay.reset();
        chat.reset();
        core.reset();
        for (auto& socket : m_owned)
            socket.reset();
    }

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

    FakeView view;
    Sockets sockets;
    std::unique_ptr<CallCore> core;
    std::unique_ptr<ChatService> chat;
    std::unique_ptr<DelayService> delay;

private:
    std::array<std::unique_ptr<WireletControl>, 6> m_owned;
};
