#pragma once
// The middle of a conversion: maps 16-bit interleaved samples from one
// channel count and rate to another (channels mixed or copied, rate changed
// by libsoxr at high quality).

#include <memory>

#include "host/audio/codec.h"

struct soxr;  // libsoxr's resampler

namespace host::audio {

class SampleStage {
public:
    // Null when the resampler cannot be created for the pair of rates.
    static std::unique_ptr<SampleStage> create(unsigned inChannels, DWORD inRate,
                                               unsigned outChannels, DWORD outRate);
    ~SampleStage();
    SampleStage(const SampleStage&) = delete;
    SampleStage& operator=(const SampleStage&) = delete;

    // Converts `in` and appends to `out`. `drain`: the resampler's delay is
    // emptied and it starts afresh for the next audio. False on a resampler error.
    bool process(const Samples& in, bool drain, Samples& out);
    bool passThrough() const { return !m_resampler && m_inChannels == m_outChannels; }

private:
    SampleStage() = default;
    bool resample(const std::int16_t* in, std::size_t frames, bool drain, Samples& out);
    void mapChannels(const std::int16_t* in, std::size_t frames, unsigned from, unsigned to,
                     Samples& out) const;

    unsigned m_inChannels = 0;
    unsigned m_outChannels = 0;
    unsigned m_resampleChannels = 0;
    double m_ratio = 1.0;
    ::soxr* m_resampler = nullptr;
    Samples m_scratch;
};

}  // namespace host::audio
