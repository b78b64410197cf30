// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundCompare.h"

#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace SoundCompare {

std::vector<double> samplesOf(const QString& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return {};
    // sf_readf_double counts in frames but stores the channels interleaved, so the buffer needs
    // one slot per channel for each frame.
    std::vector<double> frames(size_t(info.frames) * size_t(std::max(1, info.channels)));
    const sf_count_t read = sf_readf_double(file, frames.data(), info.frames);
    sf_close(file);
    // Sized by what was read, not by the header's count, so a short read leaves no zeros at the
    // end. The loop keeps the first channel: samples 0, 2, 4 and so on for stereo.
    std::vector<double> mono(size_t(std::max<sf_count_t>(0, read)));
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = frames[i * size_t(std::max(1, info.channels))];
    return mono;
}

double similarity(const std::vector<double>& said, const std::vector<double>& heard, int maxLag)
{
    // Starting at 0 means that silence, or audio that only matches inverted, scores 0 rather than
    // less.
    double best = 0;
    for (int lag = 0; lag <= maxLag; ++lag) {
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i + size_t(lag) < heard.size() && i < said.size(); ++i) {
            const double a = said[i], b = heard[i + size_t(lag)];
            ab += a * b;
            aa += a * a;
            bb += b * b;
        }
        // Both energies cover just the overlap at this lag, so loudness cancels out: the same
        // audio at half level gives 0.5 S / sqrt(S * 0.25 S) = 1.
        if (aa > 0 && bb > 0)
            best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

std::vector<uint8_t> bytesOf(const std::vector<double>& samples)
{
    std::vector<uint8_t> out(samples.size());
    // 0 becomes 128 and 0.5 becomes 192; 1.0 would be 256, so the clamp holds it at 255. The L
    // suffixes match lround's long, as std::clamp needs a single type.
    std::transform(samples.begin(), samples.end(), out.begin(),
                   [](double s) { return uint8_t(std::clamp(std::lround(s * 128.0) + 128, 0L, 255L)); });
    return out;
}

bool writeAfterSilence(const QString& path, const std::vector<double>& samples, double silentSeconds)
{
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const std::vector<double> silence(size_t(silentSeconds * 8000), 0.0);
    const bool written =
        sf_write_double(file, silence.data(), sf_count_t(silence.size())) == sf_count_t(silence.size()) &&
        sf_write_double(file, samples.data(), sf_count_t(samples.size())) == sf_count_t(samples.size());
    // sf_close stands first so that the file is closed even after a failed write.
    return sf_close(file) == 0 && written;
}

double speechSeconds(const std::vector<double>& samples, int rate)
{
    // 20 ms windows whose level is above about -40 dB of full scale.
    const size_t window = size_t(rate / 50);
    size_t loud = 0;
    // A last piece shorter than a window is left out: 400 samples at 8 kHz give two windows of
    // 160, so at most 0.04 s.
    for (size_t start = 0; start + window <= samples.size(); start += window) {
        double energy = 0;
        for (size_t i = start; i < start + window; ++i)
            energy += samples[i] * samples[i];
        if (std::sqrt(energy / double(window)) > 0.01)
            ++loud;
    }
    return double(loud * window) / rate;
}

bool writeRepeated(const QString& speech, const QString& path, double megabytes, int silentSeconds)
{
    const std::vector<double> said = samplesOf(speech);
    // Without samples the loop below would not advance and would not end.
    if (said.empty())
        return false;
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f)
        return false;
    // Two bytes a sample: 1 megabyte is 500000 samples, or 62.5 s. The silence is not counted and
    // the last copy of the speech is written whole, so the file can run over.
    const auto wanted = sf_count_t(megabytes * 1e6 / 2);
    const std::vector<double> silence(size_t(silentSeconds) * 8000, 0.0);
    sf_write_double(f, silence.data(), sf_count_t(silence.size()));
    for (sf_count_t written = 0; written < wanted; written += sf_count_t(said.size()))
        sf_write_double(f, said.data(), sf_count_t(said.size()));
    sf_close(f);
    return true;
}

} // namespace SoundCompare
