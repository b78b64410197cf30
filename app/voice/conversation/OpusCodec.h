// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <cstdint>

struct OpusEncoder;
struct OpusDecoder;

// The conversation's codec: Opus, mono, 48 kHz, VBR around 28 kbit/s, DTX in silence, in frames
// of 20 ms (10 ms selectable).
class OpusCodec {
public:
    static constexpr int Rate = 48000;
    static constexpr int Bitrate = 32000;
    static constexpr int MaxPacket = 1275;

    explicit OpusCodec(int frameMs = 20);
    ~OpusCodec();
    OpusCodec(const OpusCodec&) = delete;
    OpusCodec& operator=(const OpusCodec&) = delete;

    bool isValid() const { return m_encoder && m_decoder; }
    int frameSamples() const { return m_frameSamples; }
    int frameMs() const { return m_frameSamples * 1000 / Rate; }

    // One frame of frameSamples() in; the packet out. A packet of 2 bytes or fewer is DTX: it
    // need not be sent.
    QByteArray encode(const int16_t* frame);
    // One packet in, frameSamples() out; false (the frame left silent) when the packet is not
    // Opus of one frame's length.
    bool decode(const QByteArray& packet, int16_t* frame);
    // A frame for a lost packet (the decoder's concealment).
    void conceal(int16_t* frame);

private:
    OpusEncoder* m_encoder = nullptr;
    OpusDecoder* m_decoder = nullptr;
    int m_frameSamples;
};
