/*
 * Converts interleaved 16-bit audio between channel counts and rates. create fixes the resampler's
 * channel count at the smaller of the two and builds a libsoxr resampler only when the rates
 * differ. process mixes down before resampling and copies up after it, so the resampler never
 * carries more channels than needed. resample keeps calling soxr_process until all the input is
 * taken; when draining, it also flushes the delay and clears the resampler, so the same stage can
 * start the next stream.
 */
#include "host/audio/sample_stage.h"

#include <soxr.h>

#include <algorithm>

namespace host::audio {

std::unique_ptr<SampleStage> SampleStage::create(unsigned inChannels, DWORD inRate,
                                                 unsigned outChannels, DWORD outRate) {
    std::unique_ptr<SampleStage> stage(new SampleStage);
    stage->m_inChannels = inChannels;
    stage->m_outChannels = outChannels;
    // Fewer channels through the resampler: mix down before, copy up after.
    stage->m_resampleChannels = std::min(inChannels, outChannels);
    // Equal rates leave m_resampler null, and process then only maps channels.
    if (inRate != outRate) {
        soxr_error_t error = nullptr;
        // Rounded, not dithered: the same input always gives the same output.
        soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        io.flags |= SOXR_NO_DITHER;
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        stage->m_resampler = soxr_create(inRate, outRate, stage->m_resampleChannels, &error, &io,
                                         &quality, &runtime);
        if (error || !stage->m_resampler) return nullptr;
        // Used only to size the output buffer before each soxr_process call.
        stage->m_ratio = static_cast<double>(outRate) / inRate;
    }
    return stage;
}

SampleStage::~SampleStage() {
    if (m_resampler) soxr_delete(m_resampler);
}

// Appends `frames` frames converted from `from` to `to` channels. Equal counts are copied; a
// single output channel averages the first two samples of each frame; otherwise each input sample
// is written twice. The average floors: 3 and 4 give 3, while -3 and -4 give -4.
void SampleStage::mapChannels(const std::int16_t* in, std::size_t frames, unsigned from,
                              unsigned to, Samples& out) const {
    const std::size_t at = out.size();
    out.resize(at + frames * to);
    std::int16_t* o = out.data() + at;
    if (from == to) {
        std::copy(in, in + frames * to, o);
    } else if (to == 1) {
        for (std::size_t i = 0; i < frames; ++i)
            o[i] = static_cast<std::int16_t>((in[2 * i] + in[2 * i + 1]) >> 1);
    } else {
        for (std::size_t i = 0; i < frames; ++i) o[2 * i] = o[2 * i + 1] = in[i];
    }
}

bool SampleStage::resample(const std::int16_t* in, std::size_t frames, bool drain,
                           Samples& out) {
    const unsigned ch = m_resampleChannels;
    if (frames == 0 && !drain) return true;  // a null input would end the audio
    std::size_t consumed = 0;
    for (;;) {
        // Room for the expected output plus slack. 1000 frames from 44100 to 48000 Hz reserve 1088
        // + 1024 = 2112 frames, and what goes unused is trimmed after the call.
        const std::size_t room =
            static_cast<std::size_t>((frames - consumed) * m_ratio) + 1024;
        const std::size_t at = out.size();
        out.resize(at + room * ch);
        std::size_t idone = 0, odone = 0;
        const bool feeding = consumed < frames;
        soxr_error_t error =
            soxr_process(m_resampler, feeding ? in + consumed * ch : nullptr,
                         feeding ? frames - consumed : 0, &idone, out.data() + at, room, &odone);
        out.resize(at + odone * ch);
        if (error) return false;
        consumed += idone;
        // Output may fill before all the input is taken; the loop then calls again with the rest.
        if (consumed < frames) continue;
        if (!drain) return true;
        if (!feeding && odone == 0) break;  // the delay is empty
    }
    soxr_clear(m_resampler);
    return true;
}

bool SampleStage::process(const Samples& in, bool drain, Samples& out) {
    const std::size_t frames = in.size() / m_inChannels;
    if (!m_resampler) {
        mapChannels(in.data(), frames, m_inChannels, m_outChannels, out);
        return true;
    }
    const std::int16_t* source = in.data();
    if (m_inChannels > m_resampleChannels) {
        m_scratch.clear();
        mapChannels(in.data(), frames, m_inChannels, m_resampleChannels, m_scratch);
        source = m_scratch.data();
    }
    // When no copy-up is needed, the resampler writes straight into `out`.
    if (m_outChannels == m_resampleChannels) return resample(source, frames, drain, out);
    Samples resampled;
    if (!resample(source, frames, drain, resampled)) return false;
    mapChannels(resampled.data(), resampled.size() / m_resampleChannels, m_resampleChannels,
                m_outChannels, out);
    return true;
}

}  // namespace host::audio
