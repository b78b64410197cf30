// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtAudioBackend.h"

#include "ConversationAudio.h"

#include <QtAudioModule.h>
#include <SoundDeviceChoice.h>

namespace {

// Turns requests for the engine's wave and conversation devices into opens on the sound-device
// module. An open call makes an adapter, resolves the chosen device's id when there is a device
// choice, and lets the adapter open the module's device with itself as the sink. Control then runs
// from the engine through the adapter to the module, while audio and progress come back through
// the sink methods. The module's results become the engine's codes, and an adapter reaches the
// caller only once its device is open.
int audioError(DeviceResult result)
{
    switch (result) {
    case DeviceResult::Ok:
        return AudioError::NoError;
    case DeviceResult::NoDevice:
        return AudioError::NoDriver;
    case DeviceResult::BadFormat:
        return AudioError::BadFormat;
    // Busy shares the fallback below, so a result not listed here also comes out as an error,
    // never as success.
    case DeviceResult::Busy:
        break;
    }
    return AudioError::Allocated;
}

// The module gets a reference to this object as its sink, so it must stay at one address while the
// device lives; it is therefore made on the heap and only its pointer moves.
class ModuleWaveIn : public WaveInDevice, public CaptureSink {
public:
    explicit ModuleWaveIn(SoundDeviceChoice* choice) : m_choice(choice) {}
    int open(const QtAudioModule& devices, const QByteArray& id)
    {
        CaptureDevice* device = nullptr;
        const int rc = audioError(devices.openCapture(id, *this, &device));
        // Taken over before the code is looked at, so a device handed back along with an error is
        // still freed.
        m_device.reset(device);
        return rc;
    }
    void captured(const uint8_t* samples, size_t count) override { deliver(samples, count); }
    void movedToDefault() override
    {
        if (m_choice)
            m_choice->deviceGone(SoundDeviceChoice::Side::Input);
    }

protected:
    // Relies on open having succeeded: m_device is used here without a null check.
    int startCapture() override { return audioError(m_device->start()); }
    void stopCapture() override { m_device->stop(); }

private:
    SoundDeviceChoice* m_choice;
    // Declared last, so it is destroyed first, while the rest of the sink it reports to still
    // exists.
    std::unique_ptr<CaptureDevice> m_device;
};

// The playback twin of ModuleWaveIn, with the same rules for address, ownership and opening before
// use.
class ModuleWaveOut : public WaveOutDevice, public PlaybackSink {
public:
    ModuleWaveOut(const WaveFormat& format, SoundDeviceChoice* choice)
        : WaveOutDevice(format), m_choice(choice)
    {}
    int open(const QtAudioModule& devices, const QByteArray& id)
    {
        PlaybackDevice* device = nullptr;
        const int rc = audioError(devices.openPlayback(id, *this, &device));
        m_device.reset(device);
        return rc;
    }
    void heard(uint64_t totalSamples) override { played(totalSamples); }
    void movedToDefault() override
    {
        if (m_choice)
            m_choice->deviceGone(SoundDeviceChoice::Side::Output);
    }

protected:
    void play(const int16_t* samples, size_t count) override
    {
        // The running total goes along with the samples, as heard reports progress as a total too,
        // not as a step.
        m_device->play(samples, count, samplesWritten());
    }
    void discard() override { m_device->discard(); }
    void drain() override { m_device->drain(); }
    void closeDevice() override { m_device->close(); }

private:
    SoundDeviceChoice* m_choice;
    std::unique_ptr<PlaybackDevice> m_device;
};

// The module's conversation devices as the engine's; their frames have the engine's size and rate.
class ModuleConversation : public ConversationAudio, public DuplexSink {
public:
    // Frame pointers pass between the two interfaces unconverted, so a differing size or rate must
    // stop the build.
    static_assert(DuplexSink::Rate == ConversationAudio::Rate &&
                  DuplexSink::FrameSamples == ConversationAudio::FrameSamples);

    int open(const QtAudioModule& devices, const QByteArray& inputId, const QByteArray& outputId)
    {
        DuplexDevice* device = nullptr;
        const int rc = audioError(devices.openDuplex(inputId, outputId, *this, &device));
        m_device.reset(device);
        return rc;
    }
    bool start(ConversationAudio::CaptureSink capture, PlaySource play) override
    {
        // Both callbacks are stored before the device starts, because captured and play call them
        // unchecked and the first frame may come at once.
        m_capture = std::move(capture);
        m_play = std::move(play);
        return m_device->start() == DeviceResult::Ok;
    }
    void stop() override { m_device->stop(); }
    int latencyMs() const override { return m_device->latencyMs(); }
    void captured(const int16_t* frame) override { m_capture(frame); }
    void play(int16_t* frame) override { m_play(frame); }

private:
    std::unique_ptr<DuplexDevice> m_device;
    ConversationAudio::CaptureSink m_capture;
    PlaySource m_play;
};

} // namespace

std::unique_ptr<ConversationAudio> QtAudioBackend::openConversation()
{
    using Side = SoundDeviceChoice::Side;
    auto conversation = std::make_unique<ModuleConversation>();
    const QByteArray input = m_choice ? m_choice->resolve(Side::Input, m_devices) : QByteArray();
    const QByteArray output = m_choice ? m_choice->resolve(Side::Output, m_devices) : QByteArray();
    // One call opens both sides, so a failure of either gives no conversation; the error code is
    // dropped and the caller sees only null.
    if (conversation->open(m_devices, input, output) != AudioError::NoError)
        return nullptr;
    return conversation;
}

bool QtAudioBackend::hasConversation()
{
    // Asked anew on each call: a machine with an output but no input gives false.
    return m_devices.hasInput() && m_devices.hasOutput();
}

int QtAudioBackend::WaveInOpen(std::unique_ptr<WaveInDevice>& device, const WaveFormat& format)
{
    // Emptied first, so every failure below leaves the caller with null, and a device it still
    // held is released before the next is opened.
    device.reset();
    if (!isCaptureFormat(format))
        return AudioError::BadFormat;
    // The adapter keeps the choice pointer of this moment; a later setDeviceChoice does not reach
    // devices already open.
    auto in = std::make_unique<ModuleWaveIn>(m_choice);
    const QByteArray id =
        m_choice ? m_choice->resolve(SoundDeviceChoice::Side::Input, m_devices) : QByteArray();
    if (const int rc = in->open(m_devices, id); rc != AudioError::NoError)
        return rc;
    device = std::move(in);
    return AudioError::NoError;
}

int QtAudioBackend::WaveOutOpen(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format)
{
    device.reset();
    if (!WaveOutDevice::accepts(format))
        return AudioError::BadFormat;
    auto out = std::make_unique<ModuleWaveOut>(format, m_choice);
    const QByteArray id =
        m_choice ? m_choice->resolve(SoundDeviceChoice::Side::Output, m_devices) : QByteArray();
    if (const int rc = out->open(m_devices, id); rc != AudioError::NoError)
        return rc;
    // Handed over only after a successful open; on the error return above, the adapter is
    // destroyed here.
    device = std::move(out);
    return AudioError::NoError;
}
