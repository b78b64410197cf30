// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a recording holds the same speech as a reference, for tests that send speech through
// whole programs: the recording may start late, lose a slice here and there, and come back
// through a lossy codec, so it is compared piece by piece, each piece at its own best offset.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace SpeechMatch {

constexpr size_t Frame = 160; // 20 ms at 8 kHz
// Mean deviation (8-bit steps) of a 20 ms frame above which it is sound, not silence.
constexpr double Loud = 2.0;

inline std::vector<double> centred(const std::vector<uint8_t>& v)
{
    std::vector<double> d(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        d[i] = double(v[i]) - 128.0;
    return d;
}

// Loudness per 20 ms.
inline std::vector<double> envelope(const std::vector<double>& v)
{
    std::vector<double> e;
    for (size_t at = 0; at + Frame <= v.size(); at += Frame) {
        double sum = 0;
        for (size_t i = at; i < at + Frame; ++i)
            sum += std::abs(v[i]);
        e.push_back(sum / double(Frame));
    }
    return e;
}

// Normalised correlation of a[ia ...] against b[ib ...] over n values (means removed when asked).
inline double correlation(const std::vector<double>& a, size_t ia, const std::vector<double>& b, size_t ib,
                          size_t n, bool removeMeans)
{
    double ma = 0, mb = 0;
    if (removeMeans) {
        for (size_t i = 0; i < n; ++i) {
            ma += a[ia + i];
            mb += b[ib + i];
        }
        ma /= double(n);
        mb /= double(n);
    }
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x = a[ia + i] - ma, y = b[ib + i] - mb;
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The median, over the loud half-second pieces of heard, of each piece's best waveform
// correlation with the reference: near 1 for the same speech, near 0 for other sound. Each piece
// is placed by its loudness first (anywhere in the reference), then to the sample.
inline double similarity(const std::vector<uint8_t>& reference8, const std::vector<uint8_t>& heard8)
{
    const std::vector<double> ref = centred(reference8), heard = centred(heard8);
    const std::vector<double> refEnv = envelope(ref), heardEnv = envelope(heard);
    constexpr size_t PieceFrames = 25;
    std::vector<double> scores;
    for (size_t p = 0; p + PieceFrames <= heardEnv.size(); p += PieceFrames) {
        double loud = 0;
        for (size_t i = p; i < p + PieceFrames; ++i)
            loud += heardEnv[i];
        if (loud / double(PieceFrames) < Loud || refEnv.size() < PieceFrames)
            continue; // silence matches nothing in particular
        size_t bestFrame = 0;
        double bestEnv = -1;
        for (size_t r = 0; r + PieceFrames <= refEnv.size(); ++r) {
            const double c = correlation(heardEnv, p, refEnv, r, PieceFrames, true);
            if (c > bestEnv) {
                bestEnv = c;
                bestFrame = r;
            }
        }
        const size_t n = PieceFrames * Frame, at = p * Frame;
        double best = 0;
        const long centre = long(bestFrame * Frame);
        for (long off = std::max(0L, centre - 2 * long(Frame)); off <= centre + 2 * long(Frame); ++off) {
            if (size_t(off) + n > ref.size())
                break;
            best = std::max(best, correlation(heard, at, ref, size_t(off), n, false));
        }
        scores.push_back(best);
    }
    if (scores.empty())
        return 0;
    std::sort(scores.begin(), scores.end());
    return scores[scores.size() / 2];
}

// The best normalised correlation of b against a over lags 0 to maxLag (b may lag a): 1 for the
// same audio, near 0 for unrelated audio. For audio that went through one codec pass unbroken.
inline double lagged(const std::vector<double>& a, const std::vector<double>& b, int maxLag)
{
    double best = 0;
    for (int lag = 0; lag <= maxLag; ++lag) {
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i + size_t(lag) < b.size() && i < a.size(); ++i) {
            ab += a[i] * b[i + size_t(lag)];
            aa += a[i] * a[i];
            bb += b[i + size_t(lag)] * b[i + size_t(lag)];
        }
        if (aa > 0 && bb > 0)
            best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

// Writes samples as a plain 16-bit 8 kHz mono WAV file.
inline bool writeWav(const QString& path, const std::vector<int16_t>& samples)
{
    const auto data = uint32_t(samples.size() * 2);
    QByteArray wav("RIFF");
    auto u32 = [&wav](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav.append(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&wav](uint16_t v) { wav.append(char(v & 0xFF)).append(char(v >> 8)); };
    u32(36 + data);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);     // PCM
    u16(1);     // mono
    u32(8000);  // samples per second
    u32(16000); // bytes per second
    u16(2);     // bytes per sample
    u16(16);    // bits per sample
    wav.append("data");
    u32(data);
    for (int16_t v : samples)
        u16(uint16_t(v));
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(wav) == wav.size();
}

// Seconds of heard audio louder than silence.
inline double loudSeconds(const std::vector<uint8_t>& heard8)
{
    const std::vector<double> env = envelope(centred(heard8));
    return double(std::count_if(env.begin(), env.end(), [](double e) { return e >= Loud; })) * 0.02;
}

// One 0.1 s piece of a reference and where it came out in a recording.
struct Piece {
    double from = 0;    // seconds into the reference
    bool loud = false;  // quiet pieces are neither found nor missing
    bool found = false; // its waveform is in the recording, after the piece before it
    long heardAt = -1;  // the sample of the recording it starts at
    double score = 0;   // its best correlation there
};

// Follows the reference from fromSeconds to toSeconds piece by piece through the recording, in
// order: for speech that went through a call, which pieces came out and which were lost.
inline std::vector<Piece> follow(const std::vector<uint8_t>& reference8, const std::vector<uint8_t>& heard8,
                                 double fromSeconds, double toSeconds)
{
    constexpr size_t N = 800;
    const std::vector<double> ref = centred(reference8), heard = centred(heard8);
    const std::vector<double> refEnv = envelope(ref), heardEnv = envelope(heard);
    const size_t r0 = size_t(fromSeconds * 8000), r1 = std::min(ref.size(), size_t(toSeconds * 8000));
    std::vector<Piece> out;
    if (r1 <= r0 + N || heard.size() < N)
        return out;
    // Where the stretch starts in the recording, roughly: by its loudness.
    const size_t f0 = r0 / Frame, frames = std::min((r1 - r0) / Frame, heardEnv.size());
    size_t bestFrame = 0;
    double bestEnv = -2;
    for (size_t h = 0; h + frames <= heardEnv.size(); ++h) {
        const double c = correlation(refEnv, f0, heardEnv, h, frames, true);
        if (c > bestEnv) {
            bestEnv = c;
            bestFrame = h;
        }
    }
    long cursor = std::max(0L, long(bestFrame * Frame) - long(4 * N));
    for (size_t r = r0; r + N <= r1; r += N) {
        Piece piece;
        piece.from = double(r) / 8000.0;
        double loud = 0;
        for (size_t i = r; i < r + N; ++i)
            loud += std::abs(ref[i]);
        piece.loud = loud / double(N) >= Loud;
        if (piece.loud) {
            auto score = [&](long at) { return correlation(ref, r, heard, size_t(at), N, false); };
            const long last = std::min(long(heard.size() - N), cursor + long(12 * N));
            long best = -1;
            double bestScore = -2;
            for (long at = std::max(0L, cursor - long(N)); at <= last; at += 2)
                if (const double c = score(at); c > bestScore) {
                    bestScore = c;
                    best = at;
                }
            for (long at = std::max(0L, best - 2); best >= 0 && at <= std::min(last, best + 2); ++at)
                if (const double c = score(at); c > bestScore) {
                    bestScore = c;
                    best = at;
                }
            piece.score = bestScore;
            piece.found = bestScore >= 0.7;
            if (piece.found) {
                piece.heardAt = best;
                cursor = best + long(N);
            }
        }
        out.push_back(piece);
    }
    return out;
}

// The longest run of lost pieces (quiet pieces between them count with them), in seconds.
inline double longestLoss(const std::vector<Piece>& pieces)
{
    double longest = 0, run = 0, quiet = 0;
    for (const Piece& p : pieces) {
        if (p.loud && p.found) {
            run = quiet = 0;
        } else if (p.loud) {
            run += quiet + 0.1;
            quiet = 0;
            longest = std::max(longest, run);
        } else if (run > 0) {
            quiet += 0.1;
        }
    }
    return longest;
}

} // namespace SpeechMatch
