// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioBackend.h"
#include "EchoPath.h"
#include "WaveFileWriter.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Sound devices made of WAV files, for tests, demos and machines without sound. Capture reads
// a sound file (any format the sound-file library reads, converted to 8 kHz 8-bit mono) and goes
// on with silence after its end; output writes what would have been heard into a 16-bit 8 kHz
// WAV file. An empty path gives silence in, and output that is timed but kept nowhere.
//
// RealTime paces both sides by the clock, as real devices do; AsFastAsTaken completes every
// buffer in the next event, so tests run as fast as the engine takes the audio.
class FileBackend : public AudioBackend {
public:
    enum class Pacing { RealTime, AsFastAsTaken };

    FileBackend(const QString& inputPath, const QString& outputPath, Pacing pacing);
    ~FileBackend() override;

    // Reads the input file; false with a message when it cannot be read.
    bool load(QString* error = nullptr);

    QString name() const override { return QStringLiteral("file"); }
    int WaveInOpen(std::unique_ptr<WaveInDevice>& device, const WaveFormat& format) override;
    int WaveOutOpen(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format) override;
    // Real-time paced at 48 kHz whatever the pacing: the input resampled up, what is played
    // resampled down into the same 8 kHz output file.
    std::unique_ptr<ConversationAudio> openConversation() override;
    bool hasConversation() override { return true; }
    // The next n captured samples at 48 kHz (silence once the input has run out).
    void readInput48(int16_t* samples, size_t count);

    Pacing pacing() const { return m_pacing; }
    // The next n captured samples (silence once the input has run out).
    void readInput(uint8_t* samples, size_t count);
    size_t inputLength() const { return m_input.size(); }
    // Appends samples to the output file (kept valid after every write).
    void writeOutput(const int16_t* samples, size_t count);
    uint64_t outputLength() const { return m_outputSamples; }

    // Adds this back-end's own playback into its capture, delayed and attenuated (a simulated
    // loudspeaker heard by the microphone); for tests of echo cancellation.
    void setEchoPath(int delayMs, double attenuationDb) { m_echo.emplace(delayMs, attenuationDb); }
    const std::optional<EchoPath>& echoPath() const { return m_echo; }
    // Seconds on the clock that the echo path times playback and capture by.
    double now() const { return double(m_clock.nsecsElapsed()) * 1e-9; }
    // The echo path's part of count samples at rate: played ones starting at startSeconds, and
    // captured ones (8-bit) taken from startSeconds, into which the echo is mixed.
    void playedAt(const int16_t* samples, size_t count, int rate, double startSeconds);
    void addEcho(uint8_t* samples, size_t count, int rate, double startSeconds);
    // Likewise for 16-bit captured samples (the conversation's).
    void addEcho(int16_t* samples, size_t count, int rate, double startSeconds);

    // Reads any sound file as 8 kHz 8-bit unsigned mono; false with a message on failure.
    static bool readSoundFile(const QString& path, std::vector<uint8_t>& samples, QString* error);
    // Likewise as 48 kHz 16-bit mono.
    static bool readSoundFile48(const QString& path, std::vector<int16_t>& samples, QString* error);

private:
    bool openOutput();

    QString m_inputPath;
    QString m_outputPath;
    Pacing m_pacing;
    bool m_loaded = false;
    bool m_loadFailed = false;
    std::vector<uint8_t> m_input;
    std::vector<int16_t> m_input48;
    bool m_input48Loaded = false;
    size_t m_input48Pos = 0;
    size_t m_inputPos = 0;
    WaveFileWriter m_output;
    bool m_outputFailed = false;
    uint64_t m_outputSamples = 0;
    std::optional<EchoPath> m_echo;
    QElapsedTimer m_clock;
    std::vector<float> m_echoScratch;
};
