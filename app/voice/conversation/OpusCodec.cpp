// SPDX-License-Identifier: GPL-3.0-or-later
#include "OpusCodec.h"

#include <opus.h>

#include <algorithm>
#include <cstring>

// Holds one Opus encoder and one decoder, independent of each other, for frames fixed at
// construction to 480 samples (10 ms) or 960 (20 ms). The decoder carries state from frame to
// frame, so decode() and conceal() are to be called in playing order, once per frame. Both fill
// the whole frame whatever happens, while encode() returns an empty packet on failure.
OpusCodec::OpusCodec(int frameMs) : m_frameSamples(Rate / 1000 * (frameMs == 10 ? 10 : 20))
{
    int error = 0;
    m_encoder = opus_encoder_create(Rate, 1, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK)
        m_encoder = nullptr;
    m_decoder = opus_decoder_create(Rate, 1, &error);
    if (error != OPUS_OK)
        m_decoder = nullptr;
    if (m_encoder) {
        // An average for VBR to vary around: 32000 bit/s makes 80 bytes per 20 ms frame.
        opus_encoder_ctl(m_encoder, OPUS_SET_BITRATE(Bitrate));
        opus_encoder_ctl(m_encoder, OPUS_SET_VBR(1));
        opus_encoder_ctl(m_encoder, OPUS_SET_DTX(1));
        opus_encoder_ctl(m_encoder, OPUS_SET_COMPLEXITY(9));
        opus_encoder_ctl(m_encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    }
}

OpusCodec::~OpusCodec()
{
    if (m_encoder)
        opus_encoder_destroy(m_encoder);
    if (m_decoder)
        opus_decoder_destroy(m_decoder);
}

QByteArray OpusCodec::encode(const int16_t* frame)
{
    if (!m_encoder)
        return {};
    unsigned char packet[MaxPacket];
    const opus_int32 n = opus_encode(m_encoder, frame, m_frameSamples, packet, MaxPacket);
    return n > 0 ? QByteArray(reinterpret_cast<const char*>(packet), n) : QByteArray();
}

bool OpusCodec::decode(const QByteArray& packet, int16_t* frame)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(packet.constData());
    // One frame's length only: a longer packet would write past the frame.
    const bool fits = m_decoder && !packet.isEmpty() &&
                      opus_packet_get_nb_samples(bytes, opus_int32(packet.size()), Rate) == m_frameSamples;
    if (!fits || opus_decode(m_decoder, bytes, opus_int32(packet.size()), frame, m_frameSamples, 0) !=
                     m_frameSamples) {
        // The caller reuses its buffer, so without this the previous frame's sound would play
        // again.
        std::memset(frame, 0, size_t(m_frameSamples) * sizeof(int16_t));
        return false;
    }
    return true;
}

void OpusCodec::conceal(int16_t* frame)
{
    // A null packet asks Opus to continue from its past output; the sample count tells it how much
    // is missing.
    if (!m_decoder || opus_decode(m_decoder, nullptr, 0, frame, m_frameSamples, 0) != m_frameSamples)
        std::memset(frame, 0, size_t(m_frameSamples) * sizeof(int16_t));
}
