// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct gsm_state;

// GSM 06.10 full-rate speech in the 65-byte WAVE packing (two frames, 320 samples a block).
// Each direction keeps one codec state for the whole stream: the packing alternates between
// the two halves of a block, so a state must never be shared or restarted mid-stream.
class GsmEncoder {
public:
    static constexpr int BlockBytes = 65;
    static constexpr int BlockSamples = 320;

    GsmEncoder();
    ~GsmEncoder();
    GsmEncoder(const GsmEncoder&) = delete;
    GsmEncoder& operator=(const GsmEncoder&) = delete;

    // Appends every whole block the samples complete; fewer than 320 left over wait for more.
    void encode(const int16_t* samples, size_t count, std::vector<uint8_t>& blocks);
    size_t pendingSamples() const { return m_pending.size(); }

private:
    gsm_state* m_gsm = nullptr;
    std::vector<int16_t> m_pending;
};

class GsmDecoder {
public:
    GsmDecoder();
    ~GsmDecoder();
    GsmDecoder(const GsmDecoder&) = delete;
    GsmDecoder& operator=(const GsmDecoder&) = delete;

    // Appends the samples of every whole block; a partial block waits for the rest of its
    // bytes, so a stream cut anywhere decodes exactly as if it came in one piece.
    void decode(const uint8_t* bytes, size_t count, std::vector<int16_t>& samples);
    size_t pendingBytes() const { return m_pending.size(); }
    // Hands out the bytes of the partial block waiting for the rest of its bytes.
    std::vector<uint8_t> takePending() { return std::exchange(m_pending, {}); }

private:
    gsm_state* m_gsm = nullptr;
    std::vector<uint8_t> m_pending;
};
