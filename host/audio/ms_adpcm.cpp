// MS ADPCM in the WAV block layout: per channel a predictor index, then per
// channel the step (delta), the second and the first sample of the block;
// then 4-bit codes of the interleaved samples, high nibble first. The
// predictor pairs come from the format's extra bytes.
#include <algorithm>
#include <array>
#include <limits>

#include "host/audio/codec.h"
#include "host/audio/format_catalog.h"

namespace host::audio {
namespace {

// Step scale per 4-bit code, in 1/256 units, indexed by the raw nibble, so nibbles 0 and 15 (codes
// 0 and -1) share the smallest factor and nibble 8 (code -8) has the largest. After each sample
// the step becomes scale × step >> 8: step 16 with nibble 8 becomes 768 × 16 >> 8 = 48.
constexpr std::array<int, 16> kAdaptation = {230, 230, 230, 230, 307, 409, 512, 614,
                                             768, 614, 512, 409, 307, 230, 230, 230};

// A predictor pair in 1/256 units; the defaults, 256 and 0, predict the newest sample unchanged.
struct Coefs {
    int c1 = 256;
    int c2 = 0;
};

// Reads the predictor pairs from the format's extra bytes: a 16-bit count at byte 2, then that
// many c1, c2 pairs from byte 4, each sign-extended from 16 bits. A block's header names its pair
// by index into this list.
std::vector<Coefs> coefficients(const WaveFormat& f) {
    const std::size_t n = loadLe16(f.extra.data() + 2);
    std::vector<Coefs> list(n);
    for (std::size_t i = 0; i < n; ++i) {
        list[i].c1 = static_cast<std::int16_t>(loadLe16(f.extra.data() + 4 + 4 * i));
        list[i].c2 = static_cast<std::int16_t>(loadLe16(f.extra.data() + 6 + 4 * i));
    }
    return list;
}

// One channel's running state. The encoder drives the same state through encode, so it predicts
// from the samples the decoder will rebuild, not from the input.
struct MsState {
    Coefs coefs;
    int delta = 16;
    int sample1 = 0;  // newest
    int sample2 = 0;

    // Weighted sum of the last two samples, scaled back by >> 8 because the coefficients are in
    // 1/256 units.
    int predict() const { return (sample1 * coefs.c1 + sample2 * coefs.c2) >> 8; }
    std::int16_t apply(int nibble) {
        // Sign-extends the 4-bit code: nibbles 8..15 become -8..-1.
        const int code = nibble & 8 ? nibble - 16 : nibble;
        // The rebuilt sample is clamped to the 16-bit range before it becomes history, so an
        // overshoot does not feed back through the predictor.
        const int sample = std::clamp(predict() + code * delta, -32768, 32767);
        sample2 = sample1;
        sample1 = sample;
        // The step adapts from the raw nibble and never falls below 16.
        delta = std::max(16, (kAdaptation[nibble] * delta) >> 8);
        return static_cast<std::int16_t>(sample);
    }
    int encode(int sample) {
        const int err = sample - predict();
        const int half = delta / 2;
        // Rounds err / delta to the nearest code, halves away from zero, then clamps to the 4-bit
        // range. With delta 16, err 25 gives (25 + 8) / 16 = 2, and err -25 gives (-25 - 8) / 16 =
        // -2, nibble 14.
        const int code = std::clamp((err + (err >= 0 ? half : -half)) / delta, -8, 7);
        const int nibble = code & 0x0F;
        // The state advances along the decoder's path, so later predictions match the decoder's.
        apply(nibble);
        return nibble;
    }
};

class MsDecoder : public BlockDecoder {
public:
    MsDecoder(const WaveFormat& f, std::size_t spb)
        : BlockDecoder(f.blockAlign), m_channels(f.channels), m_spb(spb),
          m_coefs(coefficients(f)) {}

protected:
    // Rebuilds one block into `out`. It reads the per-channel header, emits each channel's two
    // header samples as the first two frames, then decodes the packed nibbles. An out-of-range
    // predictor index fails the block with false.
    bool decodeBlock(const BYTE* in, std::size_t size, Samples& out) override {
        const unsigned ch = m_channels;
        if (size < 7 * ch) return true;  // a header cut short holds no audio
        std::array<MsState, 2> st;
        for (unsigned c = 0; c < ch; ++c) {
            if (in[c] >= m_coefs.size()) return false;
            st[c].coefs = m_coefs[in[c]];
            // The step is stored as a signed 16-bit value and sign-extended.
            st[c].delta = static_cast<std::int16_t>(loadLe16(in + ch + 2 * c));
            st[c].sample1 = static_cast<std::int16_t>(loadLe16(in + 3 * ch + 2 * c));
            st[c].sample2 = static_cast<std::int16_t>(loadLe16(in + 5 * ch + 2 * c));
        }
        // Nibbles present, capped at what the block's frame count holds. A stereo 1024-byte block
        // of 1012 frames gives min((1024 - 14) × 2, 1010 × 2) = 2020; a short final block yields
        // fewer.
        const std::size_t codes = std::min((size - 7 * ch) * 2, (m_spb - 2) * ch);
        const std::size_t at = out.size();
        // Rounded down to whole frames so every channel gets the same count; the two header frames
        // come first.
        out.resize(at + 2 * ch + codes / ch * ch);
        std::int16_t* o = out.data() + at;
        for (unsigned c = 0; c < ch; ++c) {
            o[c] = static_cast<std::int16_t>(st[c].sample2);
            o[ch + c] = static_cast<std::int16_t>(st[c].sample1);
        }
        const BYTE* p = in + 7 * ch;
        for (std::size_t i = 0; i < codes / ch * ch; ++i) {
            // Nibble i is the high half of byte i / 2 when i is even and the low half when it is
            // odd. Channels alternate sample by sample, so in stereo the left channel takes the
            // high nibble.
            const int nibble = i & 1 ? p[i / 2] & 0x0F : p[i / 2] >> 4;
            o[2 * ch + i] = st[i % ch].apply(nibble);
        }
        return true;
    }

private:
    unsigned m_channels;
    std::size_t m_spb;
    std::vector<Coefs> m_coefs;
};

class MsEncoder : public BlockEncoder {
public:
    MsEncoder(const WaveFormat& f, std::size_t spb)
        : BlockEncoder(spb, f.blockAlign, f.channels), m_spb(spb), m_coefs(coefficients(f)) {}

protected:
    // Codes one block of spb interleaved frames. It picks each channel's predictor, writes the
    // header with the first two frames as raw samples, then packs two codes per byte, high nibble
    // first, in the decoder's read order.
    void encodeBlock(const std::int16_t* frames, BYTE* out) override {
        const unsigned ch = channels();
        std::array<std::size_t, 2> best{};
        for (unsigned c = 0; c < ch; ++c) {
            m_delta[c] = std::clamp(m_delta[c], 16, 0x7FFF);  // the header holds a signed 16-bit step
            best[c] = bestPredictor(frames + c, ch, m_delta[c]);
        }
        for (unsigned c = 0; c < ch; ++c) {
            out[c] = static_cast<BYTE>(best[c]);
            storeLe16(out + ch + 2 * c, static_cast<WORD>(m_delta[c]));
            storeLe16(out + 3 * ch + 2 * c, static_cast<WORD>(frames[ch + c]));
            storeLe16(out + 5 * ch + 2 * c, static_cast<WORD>(frames[c]));
        }
        std::array<MsState, 2> st;
        // Each state starts from the first two frames, as the decoder will start from the header.
        for (unsigned c = 0; c < ch; ++c) st[c] = start(frames + c, ch, best[c], m_delta[c]);
        BYTE* p = out + 7 * ch;
        const std::size_t codes = (m_spb - 2) * ch;
        for (std::size_t i = 0; i < codes; i += 2) {
            const int hi = st[i % ch].encode(frames[2 * ch + i]);
            const int lo = st[(i + 1) % ch].encode(frames[2 * ch + i + 1]);
            p[i / 2] = static_cast<BYTE>((hi << 4) | lo);
        }
        // The step each channel ends the block with becomes the next block's header step.
        for (unsigned c = 0; c < ch; ++c) m_delta[c] = st[c].delta;
    }

private:
    // State for one channel at the block's start. `step` is the stride between that channel's
    // samples, so s[0] and s[step] are its first two frames.
    MsState start(const std::int16_t* s, unsigned step, std::size_t predictor, int delta) const {
        MsState st;
        st.coefs = m_coefs[predictor];
        st.delta = delta;
        st.sample2 = s[0];
        st.sample1 = s[step];
        return st;
    }

    // The predictor pair that codes this channel's block with the least
    // squared error, trying each pair from the block's start.
    std::size_t bestPredictor(const std::int16_t* s, unsigned step, int delta) const {
        std::size_t best = 0;
        std::int64_t bestError = std::numeric_limits<std::int64_t>::max();
        for (std::size_t k = 0; k < m_coefs.size(); ++k) {
            MsState st = start(s, step, k, delta);
            std::int64_t error = 0;
            // Stops a candidate once its error reaches the best so far. On a tie the lower index
            // wins, because only a strictly smaller error replaces the best.
            for (std::size_t i = 2; i < m_spb && error < bestError; ++i) {
                const int want = s[i * step];
                st.encode(want);
                // Measures against the rebuilt sample, so both quantisation and clamping count.
                const std::int64_t d = want - st.sample1;
                error += d * d;
            }
            if (error < bestError) {
                bestError = error;
                best = k;
            }
        }
        return best;
    }

    std::size_t m_spb;
    std::vector<Coefs> m_coefs;
    std::array<int, 2> m_delta{16, 16};  // the adapted step carries over between blocks
};

}  // namespace

std::unique_ptr<Decoder> makeMsAdpcmDecoder(const WaveFormat& f) {
    return std::make_unique<MsDecoder>(f, *samplesPerBlockField(f));
}
std::unique_ptr<Encoder> makeMsAdpcmEncoder(const WaveFormat& f) {
    return std::make_unique<MsEncoder>(f, *samplesPerBlockField(f));
}

}  // namespace host::audio
