// SPDX-License-Identifier: GPL-3.0-or-later
#include "GreetingPlayer.h"

#include <AudioBackend.h>
#include <Downmix.h>
#include <RateConverter.h>
#include <SoundFile.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Turns a sound file into 16-bit mono samples at the output rate and blocks until the output
// device has finished with them. The decoded sound goes through monoAt8k, then into one local
// buffer holding the entire greeting. Because that buffer lives on the stack of play, the device
// has to let go of it before the function returns.
constexpr int Rate = WaveOutDevice::OutputRate;

std::vector<float> monoAt8k(const DecodedSound& sound)
{
    std::vector<float> mono;
    appendMono(sound.samples.data(), size_t(sound.frames()), sound.channels, mono);
    return RateConverter::convert(mono, sound.sampleRate, Rate);
}

} // namespace

bool GreetingPlayer::play(AudioBackend& backend, const QString& path, QString* error)
{
    QString why;
    const DecodedSound sound = SoundFile::decode(path, &why);
    if (!sound.isValid()) {
        if (error)
            *error = why.isEmpty() ? QStringLiteral("no samples") : why;
        return false;
    }
    const std::vector<float> samples = monoAt8k(sound);

    const WaveFormat format{1, 1, Rate, 2 * Rate, 2, 16, {}};
    std::unique_ptr<WaveOutDevice> device;
    if (backend.WaveOutOpen(device, format) != 0 || !device)
        return true; // nowhere to play it: nothing is heard, as on a machine without sound
    WaveHeader buffer;
    buffer.allocate(int32_t(samples.size() * 2));
    for (size_t i = 0; i < samples.size(); ++i) {
        // The clamp comes first because decoded or resampled floats can pass full scale and would
        // not fit 16 bits: 1.2 becomes 1.0 and then 32767.
        const auto s = int16_t(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
        std::memcpy(buffer.Data.data() + 2 * i, &s, 2);
    }
    if (device->PrepareHeader(buffer) == 0 && device->Write(buffer) == 0) {
        // The device completes the buffer from an event once it has been heard; the guard ends
        // the wait on a device that never reports.
        bool timedOut = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&timedOut] { timedOut = true; });
        // Playing time in milliseconds plus three seconds of grace: 16000 samples give 2000 + 3000
        // = 5000.
        guard.start(int(samples.size() / (Rate / 1000)) + 3000);
        // Each pass sleeps until some event arrives; the guard's timeout is an event too, so it
        // also wakes the loop.
        while (!(buffer.Flags & WaveHeader::Done) && !timedOut)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // After a timeout the buffer may still be queued, so the reset precedes unpreparing it.
    device->Reset();
    device->UnprepareHeader(buffer);
    device->Close();
    return true;
}
