// SPDX-License-Identifier: GPL-3.0-or-later
#include "Engines.h"

#include "VoiceReceiver.h"

#include <SendRoutines.h>
#include <WireletControl.h>

#include <QPointer>

WaveStream& VoiceEngine()
{
    static auto* engine = new WaveStream; // lives for the whole process
    return *engine;
}

WaveStream& MessageEngine()
{
    static auto* engine = new WaveStream; // lives for the whole process
    return *engine;
}

void ConnectAudioEngines(WireletControl* Sock4, WireletControl* Sock5)
{
    // The sockets belong to the main window; a guard keeps a slice sent during shut-down safe.
    QPointer<WireletControl> voice(Sock5), message(Sock4);
    VoiceEngine().setVoiceChannel([voice](const QByteArray& bytes, int count) {
        if (voice)
            SendBuffer(*voice, bytes, count);
    });
    MessageEngine().setMessageChannel([message](const QByteArray& bytes, int count) {
        if (message)
            SendBuffer(*message, bytes, count);
    });
    if (Sock5)
        QObject::connect(Sock5, &WireletControl::OnReceive, Sock5, [voice](int, bool urgent) {
            if (voice && !urgent) // the voice channel carries no out-of-band data
                VoiceDataArrival(*voice);
        });
}
