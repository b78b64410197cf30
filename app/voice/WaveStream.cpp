// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaveStream.h"

#include "AcmStream.h"
#include "AudioBackend.h"
#include "AudioBackendChoice.h"

#include <Dialogs.h>
#include <LogSink.h>
#include <Sound.h>

#include <QCoreApplication>

#include <cmath>
#include <memory>

namespace {
void waitForEvents()
{
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Average bytes per second times the slice, rounded half to even from the single-precision
// slice widened to double, as every size of the engine is formed.
int32_t sliceBytes(const WaveFormat& format, float timeSlice)
{
    return int32_t(std::nearbyint(double(format.AvgBytesPerSec) * double(timeSlice)));
}

void addWrapping(int32_t& total, int32_t n)
{
    total = int32_t(uint32_t(total) + uint32_t(n));
}

// The tidy-up after a failed call in a capture or playback run: hands both buffers back
// (their results no longer matter), closes the device and frees the buffers.
template <typename Device> void abandonDevice(std::unique_ptr<Device>& device, WaveHeader& A, WaveHeader& B)
{
    device->Reset();
    device->UnprepareHeader(A);
    device->UnprepareHeader(B);
    device->Close();
    device.reset();
    A.release();
    B.release();
}

// One capture or playback run's conversion side: the stream and its two jobs with their
// destination blocks. Each item is released once, whichever exit runs.
struct Conversion {
    explicit Conversion(WaveStream& owner) : engine(owner) {}

    WaveStream& engine; // its error boxes
    std::unique_ptr<AcmStream> stream;
    StreamHeader X, Y;
    std::vector<uint8_t> destX, destY;

    void setUp(StreamHeader& job, std::vector<uint8_t>& dest, const WaveHeader& buffer, int32_t sourceLength)
    {
        job.Status = 0;
        job.User = 0;
        job.Source = buffer.Data.data();
        job.SourceLength = sourceLength;
        job.SourceUsed = 0;
        job.DestUsed = 0;
        int32_t size = 0;
        const int rc = stream ? stream->Size(sourceLength, size) : AudioError::InvalidHandle;
        engine.AudioErrorHandler(rc, QStringLiteral("acmStreamSize"));
        dest.assign(size_t(std::max(size, 0)), 0);
        job.Dest = dest.data();
        job.DestLength = int32_t(dest.size());
        job.DestUser = 0;
    }
    int prepare(StreamHeader& job) { return stream ? stream->PrepareHeader(job) : AudioError::InvalidHandle; }
    int unprepare(StreamHeader& job)
    {
        return stream ? stream->UnprepareHeader(job) : AudioError::InvalidHandle;
    }
    int convert(StreamHeader& job) { return stream ? stream->Convert(job) : AudioError::InvalidHandle; }
    int close()
    {
        const int rc = stream ? stream->Close() : AudioError::InvalidHandle;
        stream.reset();
        return rc;
    }
    void freeDest(StreamHeader& job, std::vector<uint8_t>& dest)
    {
        dest.clear();
        dest.shrink_to_fit();
        job.Dest = nullptr;
        job.DestLength = 0;
    }
    // The normal end of a run: each step's failure is reported and the end goes on.
    void finish()
    {
        engine.AudioErrorHandler(unprepare(Y), QStringLiteral("acmStreamUnprepareHeader_x"));
        engine.AudioErrorHandler(unprepare(X), QStringLiteral("acmStreamUnprepareHeader"));
        freeDest(Y, destY);
        freeDest(X, destX);
        engine.AudioErrorHandler(close(), QStringLiteral("acmStreamClose"));
    }
    // Silent release for the failure exits.
    void release()
    {
        if (X.Status & StreamHeader::Prepared)
            unprepare(X);
        if (Y.Status & StreamHeader::Prepared)
            unprepare(Y);
        freeDest(X, destX);
        freeDest(Y, destY);
        if (stream)
            close();
    }
    // Opens the stream from one format to the other and prepares one job over each buffer: X
    // converts B, Y converts A. A stream that cannot open is reported and the run goes on; its
    // first conversion fails.
    void open(const WaveFormat& from, const WaveFormat& to, const WaveHeader& A, const WaveHeader& B)
    {
        engine.AudioErrorHandler(AcmStream::Open(stream, from, to), QStringLiteral("acmStreamOpen"));
        setUp(X, destX, B, B.BufferLength);
        setUp(Y, destY, A, A.BufferLength);
        engine.AudioErrorHandler(prepare(X), QStringLiteral("acmStreamPrepareHeader"));
        engine.AudioErrorHandler(prepare(Y), QStringLiteral("acmStreamPrepareHeader_x"));
        WaveStream::WaitForACMCallBack(Y.Status, StreamHeader::Prepared);
        WaveStream::WaitForACMCallBack(X.Status, StreamHeader::Prepared);
    }
};
} // namespace

uint8_t GetSoundLevel(const uint8_t* buffer, int32_t length)
{
    return SAvg(buffer, length);
}

// m_own is declared before m_counters, so it exists when the references are bound.
WaveStream::WaveStream(AudioBackendChoice& audio, Dialogs& dialogs, LogSink& log, QObject* parent)
    : WaveStream(AudioCounters{m_own.TransmitGate, m_own.CurrentLevel, m_own.ChunksWaiting,
                               m_own.PendingVoiceBytes, m_own.BytesOut, m_own.BytesIn},
                 audio, dialogs, log, parent)
{}

WaveStream::WaveStream(const AudioCounters& counters, AudioBackendChoice& audio, Dialogs& dialogs,
                       LogSink& log, QObject* parent)
    : QObject(parent), m_counters(counters), m_audio(audio), m_dialogs(dialogs), m_log(log)
{
    InitACMCodec(1, 0.2f);
}

WaveStream::~WaveStream()
{
    Recording = false;
    Playing = false;
    RecDeviceFree = false;
    PlayDeviceFree = false;
}

// ---------------------------------------------------------------- capture and compression

void WaveStream::BuildWaveFormat(WaveFormat& f, int fmtType)
{
    switch (fmtType) {
    case 1:
        f = {1, 1, 8000, 8000, 1, 8, {}};
        break;
    case 17:
        f = {17, 1, 8000, 4055, 256, 4, QByteArray("\xF9\x01", 2)};
        break;
    case 49:
        f = {49, 1, 8000, 1625, 65, 0, QByteArray("\x40\x01", 2)};
        break;
    case 50:
        f = {50, 1, 8000, 1250, 50, 0, QByteArray("\x40\x01\x10\x27", 4)};
        break;
    case 256:
        f = {49, 1, 11025, 2239, 65, 0, QByteArray("\x40\x01", 2)};
        break;
    default:
        break; // the record stays as it was
    }
}

void WaveStream::InitACMCodec(int fmtType, float TIME_SLICE)
{
    waveCodec = fmtType;
    TIMESLICE = TIME_SLICE;
    m_codecFormat = WaveFormat{};
    BuildWaveFormat(m_codecFormat, fmtType);
    waveChunkSize = sliceBytes(m_codecFormat, TIMESLICE);
}

void WaveStream::WaitForCallBack(const uint32_t& CallBackBit, uint32_t cbFlag)
{
    while ((CallBackBit & cbFlag) != cbFlag && CallBackBit != 2 && CallBackBit != 0)
        waitForEvents();
}

void WaveStream::WaitForACMCallBack(const uint32_t& CallBackBit, uint32_t cbFlag)
{
    while ((CallBackBit & cbFlag) != cbFlag && CallBackBit != 0)
        waitForEvents();
}

int16_t WaveStream::mymin(int vl1, int vl2)
{
    return int16_t(vl1 < vl2 ? vl1 : vl2);
}

QString WaveStream::AudioErrorText(int rc, const QString& fcnName, uint32_t systemError)
{
    const int code = int(uint32_t(rc) | systemError);
    const char* text = "Unknown MM Error!";
    switch (code) {
    case 1:
        text = "Unspecified Error.";
        break;
    case 2:
        text = "device ID out of range";
        break;
    case 3:
        text = "driver failed enable";
        break;
    case 4:
        text = "device already allocated";
        break;
    case 5:
        text = "device handle is invalid";
        break;
    case 6:
        text = "no device driver present";
        break;
    case 7:
        text = "memory allocation error";
        break;
    case 8:
        text = "function isn't supported";
        break;
    case 9:
        text = "error value out of range";
        break;
    case 10:
        text = "invalid flag passed";
        break;
    case 11:
        text = "invalid parameter passed";
        break;
    case 32:
        text = "unsupported wave format";
        break;
    case 33:
        text = "still something playing";
        break;
    case 34:
        text = "header not prepared";
        break;
    case 35:
        text = "last error in range";
        break;
    case 512:
        text = "The requested operation cannot be performed";
        break;
    case 513:
        text = "The acm stream header busy";
        break;
    case 514:
        text = "The acm stream header is not prepared";
        break;
    case 515:
        text = "The acm operation has been canceled";
        break;
    default:
        break;
    }
    // A non-negative number is written with a leading blank, so it stands two blanks after "=".
    const QString number = rc >= 0 ? QLatin1Char(' ') + QString::number(rc) : QString::number(rc);
    return QStringLiteral("Error In ") + fcnName + QStringLiteral(" rc= ") + number +
           QStringLiteral(" MSG= ") + QString::fromLatin1(text) + QStringLiteral(" LastDllError= ") +
           QString::number(systemError, 16).toUpper() + QStringLiteral(" Source= ") + QStringLiteral("\r\n");
}

bool WaveStream::AudioErrorHandler(int rc, const QString& fcnName)
{
    const uint32_t systemError = m_audio.backend().takeSystemError();
    if ((uint32_t(rc) | systemError) == 0)
        return true;
    m_dialogs.messageBox(AudioErrorText(rc, fcnName, systemError), QStringLiteral("Velnaro"),
                         Dialogs::Icon::None);
    return false;
}

bool WaveStream::RecordWave(QObject*, int)
{
    RecDeviceFree = false;
    while (!PlayDeviceFree)
        waitForEvents();

    WaveFormat captureFormat;
    BuildWaveFormat(captureFormat, 1);

    // Declared so that the device goes before the buffers and jobs it may point at.
    WaveHeader A, B;
    Conversion acm(*this);
    std::unique_ptr<WaveInDevice> device;

    if (!AudioErrorHandler(m_audio.backend().WaveInOpen(device, captureFormat),
                           QStringLiteral("WaveInOpen"))) {
        RecDeviceFree = true;
        return false;
    }

    auto failureExit = [&] {
        acm.release();
        device->Stop();
        abandonDevice(device, A, B);
        RecDeviceFree = true;
        return false;
    };
    auto check = [this](int rc, const char* label) { return AudioErrorHandler(rc, QLatin1String(label)); };

    const int32_t bufferSize = sliceBytes(captureFormat, TIMESLICE);
    A.allocate(bufferSize);
    B.allocate(bufferSize);

    if (!check(device->PrepareHeader(A), "waveInPrepareHeader_x") ||
        !check(device->PrepareHeader(B), "waveInPrepareHeader"))
        return failureExit();
    WaitForCallBack(A.Flags, WaveHeader::Prepared);
    WaitForCallBack(B.Flags, WaveHeader::Prepared);

    if (!check(device->AddBuffer(A), "waveInAddBuffer_x") || !check(device->AddBuffer(B), "waveInAddBuffer"))
        return failureExit();
    WaitForCallBack(A.Flags, WaveHeader::Prepared);
    WaitForCallBack(B.Flags, WaveHeader::Prepared);

    WaveFormat codecFormat;
    BuildWaveFormat(codecFormat, waveCodec);
    acm.open(captureFormat, codecFormat, A, B);

    if (!check(device->Start(), "waveInStart"))
        return failureExit();

    // The device fills one buffer while the other is converted, measured and sent.
    for (;;) {
        WaitForCallBack(A.Flags, WaveHeader::Done);
        if (!check(acm.convert(acm.Y), "acmStreamConvert_x"))
            return failureExit();
        m_counters.CurrentLevel = GetSoundLevel(A.Data.data(), A.BufferLength);
        m_log.LogMessage(QStringLiteral("M: ") + QString::number(m_counters.CurrentLevel));
        if (Talking)
            emit levelMeasured(m_counters.CurrentLevel);
        SendSlice(acm.Y);
        if (!Recording)
            break;
        if (!check(device->AddBuffer(A), "waveInAddBuffer_x"))
            return failureExit();

        WaitForCallBack(B.Flags, WaveHeader::Done);
        if (!check(acm.convert(acm.X), "acmStreamConvert"))
            return failureExit();
        SendSlice(acm.X);
        if (!Recording)
            break;
        if (!check(device->AddBuffer(B), "waveInAddBuffer"))
            return failureExit();
        if (!Recording)
            break;
    }

    // Normal exit.
    acm.finish();
    WaitForCallBack(A.Flags, WaveHeader::Done);
    WaitForCallBack(B.Flags, WaveHeader::Done);
    if (!check(device->Stop(), "waveInStop") || !check(device->UnprepareHeader(B), "waveInUnPrepareHeader") ||
        !check(device->UnprepareHeader(A), "waveInUnPrepareHeader_x"))
        return failureExit();
    if (!check(device->Close(), "waveInClose"))
        return false; // the device stays marked busy, so capture is not started on it again
    device.reset();
    B.release();
    A.release();
    RecDeviceFree = true;
    return true;
}

void WaveStream::SendSlice(const StreamHeader& job)
{
    const int count = job.DestUsed;
    const QByteArray bytes(reinterpret_cast<const char*>(job.Dest), count);
    addWrapping(m_counters.BytesOut, count);
    if (Talking) {
        emit meterChanged(mymin(60, m_counters.CurrentLevel));
        if (!m_counters.TransmitGate) {
            // Kept until the next slice: the gate opens on a measured slice, and the speech
            // onset is often in the one before it.
            m_heldSlice = bytes;
            return;
        }
        if (m_voiceChannel) {
            if (!m_heldSlice.isEmpty())
                m_voiceChannel(m_heldSlice, int(m_heldSlice.size()));
            m_voiceChannel(bytes, count);
        }
        m_heldSlice.clear();
    } else {
        if (m_messageChannel)
            m_messageChannel(bytes, count);
        emit messageStatusChanged(QStringLiteral("Bytes Sent: ") + QString::number(m_counters.BytesOut) +
                                  QStringLiteral(", Bytes Received: ") + QString::number(m_counters.BytesIn));
    }
}

// ---------------------------------------------------------------- playback

bool WaveStream::SaveStreamBuffer(int StreamIdx, const QByteArray& recBuffer)
{
    if (!validStream(StreamIdx))
        return false;
    Ring& ring = m_rings[size_t(StreamIdx)];
    if (ring.chunks.empty())
        ring.chunks.resize(SlotCount);
    QByteArray& slot = ring.chunks[size_t(ring.write)];
    if (slot.size() >= 3)
        return false; // full: the chunk is dropped
    slot = recBuffer;
    ring.write = advance(ring.write);
    return true;
}

bool WaveStream::AddStreamToQueue(int StreamIdx)
{
    for (int i = 1; i <= StreamCount; ++i) {
        if (m_queue[size_t(i)] == StreamIdx)
            return true;
        if (m_queue[size_t(i)] == 0) {
            m_queue[size_t(i)] = StreamIdx;
            return true;
        }
    }
    return false;
}

int32_t WaveStream::StreamInQueue() const
{
    return m_queue[1];
}

void WaveStream::RemoveStreamFromQueue(int StreamIdx)
{
    for (size_t i = 1; i <= StreamCount; ++i) {
        if (m_queue[i] == StreamIdx) {
            m_queue[i] = 0;
        } else if (i > 1) {
            if (m_queue[i - 1] != 0)
                continue;
            if (m_queue[i] == 0)
                break;
            m_queue[i - 1] = m_queue[i];
            m_queue[i] = 0;
        }
    }
}

void WaveStream::Empty_Play_Buffer(int StreamIdx)
{
    if (!validStream(StreamIdx))
        return;
    m_undecoded[size_t(StreamIdx)].clear();
    Ring& ring = m_rings[size_t(StreamIdx)];
    while (ring.holds(ring.read)) {
        ring.chunks[size_t(ring.read)] = QByteArray();
        ring.read = advance(ring.read);
    }
}

int WaveStream::chunksInStream(int StreamIdx) const
{
    if (!validStream(StreamIdx))
        return 0;
    const Ring& ring = m_rings[size_t(StreamIdx)];
    int n = 0;
    for (int i = ring.read; ring.holds(i) && n < SlotCount; i = advance(i))
        ++n;
    return n;
}

int WaveStream::queueEntry(int i) const
{
    return i >= 1 && i <= StreamCount ? m_queue[size_t(i)] : 0;
}

bool WaveStream::LoadPlayBuffer(WaveHeader& buffer, int StreamIdx)
{
    if (!validStream(StreamIdx))
        return false;
    Ring& ring = m_rings[size_t(StreamIdx)];
    if (!ring.holds(ring.read))
        return false;
    QByteArray& slot = ring.chunks[size_t(ring.read)];
    // A chunk longer than the buffer (a message file cut at another size) grows the buffer
    // instead of running past its end.
    if (size_t(slot.size()) > buffer.Data.size())
        buffer.Data.resize(size_t(slot.size()));
    std::copy(slot.cbegin(), slot.cend(), buffer.Data.begin());
    buffer.BufferLength = int32_t(slot.size());
    slot = QByteArray();
    ring.read = advance(ring.read);
    m_counters.ChunksWaiting -= 1;
    return true;
}

bool WaveStream::PlayWave(QObject*, int StreamIdx)
{
    WaveFormat F;
    BuildWaveFormat(F, waveCodec);

    WaveHeader A, B;
    Conversion acm(*this);
    std::unique_ptr<WaveOutDevice> device;

    const int opened = m_audio.backend().WaveOutOpen(device, F);
    OutputMissing = opened != AudioError::NoError;
    if (!AudioErrorHandler(opened, QStringLiteral("waveOutOpen")))
        return false;
    PlayDeviceFree = false;
    // The carried bytes of a part block move into the device only once a chunk follows them,
    // and back out of it on every exit after that: losing them would set every later chunk of
    // the stream off its block boundaries.
    bool primed = false;
    // A chunk taken from the ring and not yet written: on a failure its bytes still go through
    // the decoder (unheard), so what is carried stays on a block boundary.
    const WaveHeader* unwritten = nullptr;

    auto failureExit = [&] {
        if (primed) {
            if (unwritten) {
                const uint8_t* bytes = unwritten->Data.data();
                device->Prime(std::vector<uint8_t>(bytes, bytes + unwritten->BufferLength));
            }
            m_undecoded[size_t(StreamIdx)] = device->TakeUndecoded();
        }
        acm.release();
        abandonDevice(device, A, B);
        PlayDeviceFree = true;
        return false;
    };
    auto check = [this](int rc, const char* label) { return AudioErrorHandler(rc, QLatin1String(label)); };
    // The decoding pass reads the chunk the buffer holds now. It decodes through the device's
    // own decoder, whose samples the device then plays: each chunk is decoded once. The job
    // keeps its bookkeeping, so a stream that failed to open or a job not registered still
    // ends playback here.
    auto convert = [&](StreamHeader& job, WaveHeader& buffer) {
        job.Source = buffer.Data.data();
        job.SourceLength = buffer.BufferLength;
        if (!acm.stream)
            return int(AudioError::InvalidHandle);
        if (!(job.Status & StreamHeader::Prepared))
            return int(AudioError::StreamUnprepared);
        job.Status &= ~StreamHeader::Done;
        const int rc = device->Decode(buffer);
        if (rc == AudioError::NoError) {
            job.SourceUsed = job.SourceLength;
            job.Status |= StreamHeader::Done;
        }
        return rc;
    };

    const int32_t bufferSize = sliceBytes(F, TIMESLICE);
    A.allocate(bufferSize);
    B.allocate(bufferSize);
    if (!check(device->PrepareHeader(A), "waveOutPrepareHeader") ||
        !check(device->PrepareHeader(B), "waveOutPrepareHeader"))
        return failureExit();
    if (!LoadPlayBuffer(A, StreamIdx))
        return failureExit();
    unwritten = &A;
    device->Prime(m_undecoded[size_t(StreamIdx)]); // the stream is valid: a chunk was loaded
    m_undecoded[size_t(StreamIdx)].clear();
    primed = true;
    WaitForCallBack(A.Flags, WaveHeader::Prepared);
    WaitForCallBack(B.Flags, WaveHeader::Prepared);

    WaveFormat P;
    BuildWaveFormat(P, 1);
    acm.open(F, P, A, B);

    if (!check(device->Write(A), "waveOutWrite_x"))
        return failureExit();
    unwritten = nullptr;

    // While the device plays one buffer, the other is loaded, decoded and written.
    enum class Step { Played, RingEmpty, Failed };
    auto playNext = [&](auto& buffer, auto& job, const char* convertLabel, const char* writeLabel,
                        auto& playing) {
        if (!LoadPlayBuffer(buffer, StreamIdx))
            return Step::RingEmpty;
        unwritten = &buffer;
        if (!check(convert(job, buffer), convertLabel))
            return Step::Failed;
        unwritten = nullptr; // decoded: its bytes have been through the decoder
        if (!check(device->Write(buffer), writeLabel))
            return Step::Failed;
        WaitForCallBack(playing.Flags, WaveHeader::Done);
        return Step::Played;
    };
    for (;;) {
        Step step = playNext(B, acm.X, "acmStreamConvert", "waveOutWrite", A);
        if (step == Step::Played)
            step = playNext(A, acm.Y, "acmStreamConvert_x", "waveOutWrite_x", B);
        if (step == Step::Failed)
            return failureExit();
        if (step == Step::RingEmpty || !Playing)
            break;
    }

    // Normal exit: what is queued plays out to its end.
    acm.finish();
    WaitForCallBack(B.Flags, WaveHeader::Done);
    if (!check(device->UnprepareHeader(B), "waveOutUnprepareHeader"))
        return failureExit();
    WaitForCallBack(A.Flags, WaveHeader::Done);
    if (!check(device->UnprepareHeader(A), "waveOutUnprepareHeader_x"))
        return failureExit();
    m_undecoded[size_t(StreamIdx)] = device->TakeUndecoded();
    primed = false;
    if (!check(device->Close(), "waveOutClose"))
        return false; // the device stays marked busy
    device.reset();
    B.release();
    A.release();
    PlayDeviceFree = true;
    return true;
}
