/*
 * Fills a buffer with 16-bit little-endian stereo PCM, left sample first, one note after another.
 */
#include "tools/mkdisc/audio_signal.h"

#include <cmath>
#include <numbers>

namespace mkdisc {

std::string synthesiseTrack(int track, std::uint32_t sectors) {
    constexpr double kRate = 44100.0;
    constexpr double kScale[] = {261.63, 293.66, 329.63, 392.00, 440.00, 523.25, 587.33, 659.25};
    // A 2352-byte sector divided by 4 bytes per stereo sample gives 588 samples per sector.
    const std::uint64_t samples = std::uint64_t{sectors} * 588;
    // Notes last 11025 samples (a quarter second) on even tracks and 22050 on odd ones.
    const std::uint64_t noteLength = 44100 / 4 * (1 + track % 2);
    std::string out(samples * 4, '\0');
    std::uint32_t seed = 0x9E3779B9u * static_cast<std::uint32_t>(track + 1);
    double frequency = kScale[0];
    for (std::uint64_t i = 0; i < samples; ++i) {
        const std::uint64_t inNote = i % noteLength;
        if (inNote == 0) {
            seed = seed * 1664525u + 1013904223u;
            // Each note advances a linear congruential generator. Its top bits pick one of the
            // eight scale entries, and one lower bit may halve the frequency.
            frequency = kScale[(seed >> 24) % 8] / (1 + (seed >> 20) % 2);
        }
        const double t = static_cast<double>(i) / kRate;
        const double envelope = std::exp(-3.0 * static_cast<double>(inNote) / kRate);
        double left = 0, right = 0;
        for (int h = 1; h <= 3; ++h) {
            left += std::sin(2 * std::numbers::pi * frequency * h * t) / h;
            right += std::sin(2 * std::numbers::pi * frequency * 1.002 * h * t) / h;
        }
        // Harmonics weighted 1, 1/2 and 1/3 sum to at most about 1.83. Times 9000 that stays
        // within the int16 range.
        auto sample = [](double v) { return static_cast<std::int16_t>(std::lround(v * 9000.0)); };
        const std::int16_t l = sample(left * envelope), r = sample(right * envelope);
        char* p = &out[i * 4];
        p[0] = static_cast<char>(l & 0xFF);
        p[1] = static_cast<char>((l >> 8) & 0xFF);
        p[2] = static_cast<char>(r & 0xFF);
        p[3] = static_cast<char>((r >> 8) & 0xFF);
    }
    return out;
}

}  // namespace mkdisc
