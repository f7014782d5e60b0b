// IMA ADPCM in the WAV block layout: per channel a 4-byte header (first
// sample, step index, zero), then groups of 4 bytes per channel holding 8
// samples each, low nibble first.
#include <algorithm>
#include <array>

#include "host/audio/codec.h"
#include "host/audio/format_catalog.h"

namespace host::audio {
namespace {

// 89 step sizes, so every step index must stay in 0..88.
constexpr std::array<int, 89> kStepTable = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the whole nibble; the sign bit (8) leaves the adjustment unchanged, hence the
// repeated half.
constexpr std::array<int, 16> kIndexTable = {-1, -1, -1, -1, 2, 4, 6, 8,
                                             -1, -1, -1, -1, 2, 4, 6, 8};

struct ImaState {
    int predictor = 0;
    int index = 0;

    // Applies one nibble exactly as every decoder does; returns the sample.
    std::int16_t apply(int nibble) {
        // Example: index 0 (step 7) and nibble 5 give diff 0 + 7 + 1 = 8, so predictor rises by 8,
        // and the index moves to 0 + 4 = 4.
        const int step = kStepTable[index];
        int diff = step >> 3;
        if (nibble & 4) diff += step;
        if (nibble & 2) diff += step >> 1;
        if (nibble & 1) diff += step >> 2;
        predictor = std::clamp(nibble & 8 ? predictor - diff : predictor + diff, -32768, 32767);
        index = std::clamp(index + kIndexTable[nibble], 0, 88);
        return static_cast<std::int16_t>(predictor);
    }

    // Quantises the difference bit by bit and then runs apply(), so the encoder's predictor and
    // index follow exactly what a decoder will rebuild. Example: predictor 0, index 0, sample 10:
    // diff 10 sets bit 4 (3 left), 3 sets bit 2, 0 fails the last test. That gives nibble 6,
    // predictor 10 and index 6.
    int encode(int sample) {
        const int step = kStepTable[index];
        int diff = sample - predictor;
        int nibble = 0;
        if (diff < 0) {
            nibble = 8;
            diff = -diff;
        }
        if (diff >= step) { nibble |= 4; diff -= step; }
        if (diff >= step >> 1) { nibble |= 2; diff -= step >> 1; }
        if (diff >= step >> 2) nibble |= 1;
        apply(nibble);
        return nibble;
    }
};

class ImaDecoder : public BlockDecoder {
public:
    ImaDecoder(const WaveFormat& f, std::size_t spb)
        : BlockDecoder(f.blockAlign), m_channels(f.channels), m_spb(spb) {}

protected:
    bool decodeBlock(const BYTE* in, std::size_t size, Samples& out) override {
        const unsigned ch = m_channels;
        // With fewer than 4 header bytes per channel, the block yields nothing.
        if (size < 4 * ch) return true;  // a header cut short holds no audio
        // Only two states exist, so at most two channels can be decoded.
        std::array<ImaState, 2> state;
        // Bounded by both the bytes present and samples-per-block. Example: mono, blockAlign 256,
        // spb 505 gives min(252 / 4, 504 / 8) = 63 groups and 505 frames; a cut block just decodes
        // fewer groups.
        const std::size_t groups = std::min((size - 4 * ch) / (4 * ch), (m_spb - 1) / 8);
        const std::size_t frames = 1 + groups * 8;
        const std::size_t at = out.size();
        out.resize(at + frames * ch);
        std::int16_t* o = out.data() + at;
        for (unsigned c = 0; c < ch; ++c) {
            state[c].predictor = static_cast<std::int16_t>(loadLe16(in + 4 * c));
            // The header's step index is clamped so a damaged byte cannot index past kStepTable.
            state[c].index = std::min<int>(in[4 * c + 2], 88);
            o[c] = static_cast<std::int16_t>(state[c].predictor);
        }
        const BYTE* p = in + 4 * ch;
        for (std::size_t g = 0; g < groups; ++g)
            for (unsigned c = 0; c < ch; ++c, p += 4)
                for (int i = 0; i < 8; ++i) {
                    // Even i reads the low nibble and odd i the high nibble of byte i / 2.
                    const int nibble = (p[i / 2] >> ((i & 1) * 4)) & 0x0F;
                    // Output is interleaved: group g, sample i of channel c lands at frame 1 + g *
                    // 8 + i.
                    o[(1 + g * 8 + i) * ch + c] = state[c].apply(nibble);
                }
        return true;
    }

private:
    unsigned m_channels;
    std::size_t m_spb;
};

class ImaEncoder : public BlockEncoder {
public:
    ImaEncoder(const WaveFormat& f, std::size_t spb)
        : BlockEncoder(spb, f.blockAlign, f.channels), m_spb(spb) {}

protected:
    void encodeBlock(const std::int16_t* frames, BYTE* out) override {
        const unsigned ch = channels();
        for (unsigned c = 0; c < ch; ++c) {
            // The first frame is stored raw and becomes the predictor. The step index is not
            // reset, so each header records the index reached at the end of the previous block.
            m_state[c].predictor = frames[c];
            storeLe16(out + 4 * c, static_cast<WORD>(frames[c]));
            out[4 * c + 2] = static_cast<BYTE>(m_state[c].index);
            out[4 * c + 3] = 0;
        }
        BYTE* p = out + 4 * ch;
        for (std::size_t g = 0; g < (m_spb - 1) / 8; ++g)
            for (unsigned c = 0; c < ch; ++c, p += 4) {
                // s points at channel c of the group's first frame; successive frames lie ch
                // samples apart.
                const std::int16_t* s = frames + (1 + g * 8) * ch + c;
                for (int i = 0; i < 4; ++i) {
                    const int lo = m_state[c].encode(s[(2 * i) * ch]);
                    const int hi = m_state[c].encode(s[(2 * i + 1) * ch]);
                    p[i] = static_cast<BYTE>(lo | (hi << 4));
                }
            }
    }

private:
    std::size_t m_spb;
    std::array<ImaState, 2> m_state;  // the step index carries over between blocks
};

}  // namespace

// Both factories dereference the samples-per-block field, so f must be a format that carries it.
std::unique_ptr<Decoder> makeImaAdpcmDecoder(const WaveFormat& f) {
    return std::make_unique<ImaDecoder>(f, *samplesPerBlockField(f));
}
std::unique_ptr<Encoder> makeImaAdpcmEncoder(const WaveFormat& f) {
    return std::make_unique<ImaEncoder>(f, *samplesPerBlockField(f));
}

}  // namespace host::audio
