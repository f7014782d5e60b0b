#pragma once
// Synthesised test audio and comparisons for the audio tests (header only;
// included by tests, never by the library).

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "host/audio/wave_format.h"

namespace host::audio::testing {

// `frames` frames of CD audio (44100 Hz, 16 bits, stereo, little-endian):
// a 440 Hz tone on the left, 660 Hz on the right, a little noise on both.
inline std::vector<BYTE> cdTone(std::size_t frames, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 300.0);
    std::vector<BYTE> bytes(frames * 4);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        const double left = 12000 * std::sin(2 * M_PI * 440 * t) + noise(random);
        const double right = 9000 * std::sin(2 * M_PI * 660 * t + 1.0) + noise(random);
        storeLe16(&bytes[4 * i], static_cast<WORD>(static_cast<std::int16_t>(std::lround(left))));
        storeLe16(&bytes[4 * i + 2], static_cast<WORD>(static_cast<std::int16_t>(std::lround(right))));
    }
    return bytes;
}

inline std::vector<std::int16_t> samplesOf(const std::vector<BYTE>& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(loadLe16(&bytes[2 * i]));
    return samples;
}

// Signal-to-noise ratio in dB of `test` against `reference` (interleaved,
// `channels` wide), with `test` shifted by `lag` frames (test[i + lag] is
// compared with reference[i]), over the frames both hold.
inline double snrDb(const std::vector<std::int16_t>& reference,
                    const std::vector<std::int16_t>& test, unsigned channels, long lag = 0) {
    double signal = 0, error = 0;
    const long frames = static_cast<long>(std::min(reference.size(), test.size()) / channels);
    for (long f = std::max(0L, -lag); f < frames && f + lag < frames; ++f)
        for (unsigned c = 0; c < channels; ++c) {
            const double r = reference[f * channels + c];
            const double d = r - test[(f + lag) * channels + c];
            signal += r * r;
            error += d * d;
        }
    if (error == 0) return 200.0;
    return 10 * std::log10(signal / error);
}

// The best SNR over lags 0..maxLag (codecs with a delay).
inline double bestSnrDb(const std::vector<std::int16_t>& reference,
                        const std::vector<std::int16_t>& test, unsigned channels, long maxLag) {
    double best = -1e9;
    for (long lag = 0; lag <= maxLag; ++lag)
        best = std::max(best, snrDb(reference, test, channels, lag));
    return best;
}

}  // namespace host::audio::testing
