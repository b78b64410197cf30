// SPDX-License-Identifier: GPL-3.0-or-later
#include "GsmCodec.h"

#include <gsm.h>

#include <algorithm>
#include <new>

namespace {
// Switches the new state to the two-frame WAVE packing before any frame passes through it. A
// failed creation throws, so neither codec class ever holds a null state.
gsm_state* newWav49State()
{
    gsm g = gsm_create();
    if (!g)
        throw std::bad_alloc();
    int one = 1;
    gsm_option(g, GSM_OPT_WAV49, &one);
    return g;
}
} // namespace

GsmEncoder::GsmEncoder() : m_gsm(newWav49State()) {}

GsmEncoder::~GsmEncoder()
{
    gsm_destroy(m_gsm);
}

void GsmEncoder::encode(const int16_t* samples, size_t count, std::vector<uint8_t>& blocks)
{
    auto encodeBlock = [&](const int16_t* block) {
        // An index, not a pointer, because the resizes may move the vector's storage.
        const size_t at = blocks.size();
        // The first frame writes 33 bytes; its last byte is half of the second frame's first.
        blocks.resize(at + BlockBytes + 1);
        gsm_encode(m_gsm, const_cast<gsm_signal*>(block), blocks.data() + at);
        // The second frame starts in the shared byte 32 and ends the block at byte 64.
        gsm_encode(m_gsm, const_cast<gsm_signal*>(block + 160), blocks.data() + at + 32);
        blocks.resize(at + BlockBytes);
    };

    // With 100 samples waiting and 500 arriving, 220 complete a block and the other 280 wait in
    // turn.
    if (!m_pending.empty()) {
        const size_t take = std::min(count, size_t(BlockSamples) - m_pending.size());
        m_pending.insert(m_pending.end(), samples, samples + take);
        samples += take;
        count -= take;
        // Still short of a block: going on would let the assign at the end wipe the waiting
        // samples.
        if (m_pending.size() < size_t(BlockSamples))
            return;
        encodeBlock(m_pending.data());
        m_pending.clear();
    }
    blocks.reserve(blocks.size() + (count / BlockSamples) * BlockBytes);
    for (; count >= size_t(BlockSamples); samples += BlockSamples, count -= BlockSamples)
        encodeBlock(samples);
    m_pending.assign(samples, samples + count);
}

GsmDecoder::GsmDecoder() : m_gsm(newWav49State()) {}

GsmDecoder::~GsmDecoder()
{
    gsm_destroy(m_gsm);
}

void GsmDecoder::decode(const uint8_t* bytes, size_t count, std::vector<int16_t>& samples)
{
    constexpr size_t blockBytes = GsmEncoder::BlockBytes;
    auto decodeBlock = [&](const uint8_t* block) {
        const size_t at = samples.size();
        samples.resize(at + GsmEncoder::BlockSamples);
        // A frame that does not decode plays as silence rather than ending the stream.
        if (gsm_decode(m_gsm, const_cast<gsm_byte*>(block), samples.data() + at) < 0)
            std::fill_n(samples.begin() + at, 160, 0);
        // The state kept the shared half byte from the first frame, so the second is read from
        // byte 33, not 32 as when encoding.
        if (gsm_decode(m_gsm, const_cast<gsm_byte*>(block + 33), samples.data() + at + 160) < 0)
            std::fill_n(samples.begin() + at + 160, 160, 0);
    };

    // With 40 bytes waiting and 100 arriving, 25 complete a block, 65 more make a second and 10
    // wait: 640 samples come out.
    if (!m_pending.empty()) {
        const size_t take = std::min(count, blockBytes - m_pending.size());
        m_pending.insert(m_pending.end(), bytes, bytes + take);
        bytes += take;
        count -= take;
        if (m_pending.size() < blockBytes)
            return;
        decodeBlock(m_pending.data());
        m_pending.clear();
    }
    samples.reserve(samples.size() + (count / blockBytes) * GsmEncoder::BlockSamples);
    for (; count >= blockBytes; bytes += blockBytes, count -= blockBytes)
        decodeBlock(bytes);
    // Fewer than 65 bytes are left, possibly none, so what waits is never a whole block.
    m_pending.assign(bytes, bytes + count);
}
