// SPDX-License-Identifier: GPL-3.0-or-later
#include "RateConverter.h"

#include <samplerate.h>

#include <new>

// Wraps a libsamplerate state for one channel, with the ratio fixed at construction: 8000 to 48000
// gives 6. A failed creation throws, so process can rely on the state. Streams call process slice
// by slice on one object, while convert uses a short-lived one and flushes it in the same call.
RateConverter::RateConverter(double fromRate, double toRate, Quality quality) : m_ratio(toRate / fromRate)
{
    int error = 0;
    m_state = src_new(quality == Quality::Fastest ? SRC_SINC_FASTEST : SRC_SINC_MEDIUM_QUALITY, 1, &error);
    if (!m_state)
        throw std::bad_alloc();
}

RateConverter::~RateConverter()
{
    src_delete(m_state);
}

void RateConverter::process(const float* input, size_t count, std::vector<float>& output, bool endOfInput)
{
    const size_t start = output.size();
    // A first guess with some slack: 160 samples at ratio 6 give room for 960 + 256 = 1216. The
    // loop adds more if that fills up.
    size_t room = size_t(double(count) * m_ratio) + 256;
    output.resize(start + room);
    SRC_DATA data{};
    data.data_in = input;
    data.input_frames = long(count);
    data.src_ratio = m_ratio;
    data.end_of_input = endOfInput ? 1 : 0;
    size_t produced = 0;
    for (;;) {
        // Worked out anew each round, since the resize below may move the buffer.
        data.data_out = output.data() + start + produced;
        data.output_frames = long(room - produced);
        // An error ends the loop quietly; what was produced so far is kept.
        if (src_process(m_state, &data) != 0)
            break;
        produced += size_t(data.output_frames_gen);
        const bool stalled = data.input_frames_used == 0 && data.output_frames_gen == 0;
        data.data_in += data.input_frames_used;
        data.input_frames -= data.input_frames_used;
        // Done when the input is used up and (at the end) the filter has nothing left to give.
        if (data.input_frames == 0 && (!endOfInput || data.output_frames_gen == 0))
            break;
        // No progress although there was room: another round would change nothing and the loop
        // would never end.
        if (stalled && produced < room)
            break;
        if (produced == room) {
            room += 1024;
            output.resize(start + room);
        }
    }
    // Cuts off the unused room, so the caller's earlier samples are followed by converted ones
    // only.
    output.resize(start + produced);
}

std::vector<float> RateConverter::convert(const std::vector<float>& input, double fromRate, double toRate)
{
    if (fromRate == toRate || input.empty())
        return input;
    std::vector<float> output;
    RateConverter(fromRate, toRate).process(input.data(), input.size(), output, true);
    return output;
}
