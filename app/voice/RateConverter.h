// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <vector>

struct SRC_STATE_tag;

// A band-limited sample-rate converter for one mono stream. It keeps its filter state between
// calls, so a stream fed in slices converts as one piece (output lags the input by the filter's
// delay, a few milliseconds).
class RateConverter {
public:
    // Fastest: a shorter filter, for less CPU (80 % of the band kept against 90 %).
    enum class Quality { Medium, Fastest };
    RateConverter(double fromRate, double toRate, Quality quality = Quality::Medium);
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    double ratio() const { return m_ratio; }
    // Appends the converted samples; endOfInput flushes what the filter still holds.
    void process(const float* input, size_t count, std::vector<float>& output, bool endOfInput = false);
    // A whole sound converted in one piece (the same samples when the rates are equal).
    static std::vector<float> convert(const std::vector<float>& input, double fromRate, double toRate);

private:
    SRC_STATE_tag* m_state = nullptr;
    double m_ratio = 1.0;
};
