// PCM (8-bit unsigned, 16-bit signed) and the CCITT G.711 companders.
#include <algorithm>
#include <array>

#include "host/audio/codec.h"

namespace host::audio {
namespace {

// Decodes whole frames of PCM to 16-bit samples. 8-bit samples are unsigned around 128 and scaled
// by 256, so byte 0 gives -32768 and 255 gives 32512; any other width is read as 16-bit
// little-endian.
class PcmDecoder : public Decoder {
public:
    explicit PcmDecoder(const WaveFormat& f) : m_bits(f.bitsPerSample), m_align(f.blockAlign) {}
    std::size_t blockBytes() const override { return m_align; }
    bool decode(std::span<const BYTE> in, bool, Samples& out) override {
        const std::size_t bytes = in.size() / m_align * m_align;  // a partial frame is no audio
        const std::size_t at = out.size();
        if (m_bits == 8) {
            out.resize(at + bytes);
            for (std::size_t i = 0; i < bytes; ++i)
                out[at + i] = static_cast<std::int16_t>((in[i] - 128) * 256);
        } else {
            out.resize(at + bytes / 2);
            for (std::size_t i = 0; i < bytes / 2; ++i)
                out[at + i] = static_cast<std::int16_t>(loadLe16(in.data() + 2 * i));
        }
        return true;
    }

private:
    unsigned m_bits;
    std::size_t m_align;
};

// Encodes 16-bit samples to 8-bit unsigned or, for any other width, to 16-bit little-endian. It
// keeps no state between calls, so nothing is ever pending.
class PcmEncoder : public Encoder {
public:
    explicit PcmEncoder(const WaveFormat& f) : m_bits(f.bitsPerSample) {}
    bool encode(std::span<const std::int16_t> in, bool, std::vector<BYTE>& out) override {
        const std::size_t at = out.size();
        if (m_bits == 8) {
            out.resize(at + in.size());
            for (std::size_t i = 0; i < in.size(); ++i)
                out[at + i] = static_cast<BYTE>(std::min((in[i] + 128) >> 8, 127) + 128);
        } else {
            out.resize(at + 2 * in.size());
            for (std::size_t i = 0; i < in.size(); ++i)
                storeLe16(out.data() + at + 2 * i, static_cast<WORD>(in[i]));
        }
        return true;
    }
    bool hasPending() const override { return false; }

private:
    unsigned m_bits;
};

// G.711 as the reference implementation states it.
std::int16_t alawToLinear(BYTE a) {
    // Undoes A-law's inversion of alternate bits. Bits 4-6 are then the segment and bits 0-3 the
    // mantissa, and a set bit 7 means positive. Byte 0xD5 becomes 0x80, segment 0, mantissa 0, so
    // +8.
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    const int seg = (a & 0x70) >> 4;
    if (seg == 0) t += 8;
    else if (seg == 1) t += 0x108;
    else t = (t + 0x108) << (seg - 1);
    return static_cast<std::int16_t>((a & 0x80) ? t : -t);
}

std::int16_t ulawToLinear(BYTE u) {
    // µ-law bytes are stored complemented. The mantissa plus the 0x84 bias is shifted by the
    // segment, then the bias is taken off again, so byte 0xFF decodes to 0.
    u = static_cast<BYTE>(~u);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<std::int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

// Index of the first segment whose upper end holds `value`, or 8 when the value exceeds all of
// them.
int segmentOf(int value, const std::array<int, 8>& ends) {
    for (int i = 0; i < 8; ++i)
        if (value <= ends[i]) return i;
    return 8;
}

BYTE linearToAlaw(std::int16_t sample) {
    static constexpr std::array<int, 8> ends = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    // A-law works on 13 bits. A negative sample takes the one's complement of its magnitude, -pcm
    // - 1, and a mask without the sign bit. Beyond the last segment the result clips to the
    // largest code; sample 0 gives 0xD5.
    int pcm = sample >> 3;
    int mask = 0xD5;
    if (pcm < 0) {
        mask = 0x55;
        pcm = -pcm - 1;
    }
    const int seg = segmentOf(pcm, ends);
    if (seg >= 8) return static_cast<BYTE>(0x7F ^ mask);
    int a = seg << 4;
    a |= (seg < 2) ? (pcm >> 1) & 0x0F : (pcm >> seg) & 0x0F;
    return static_cast<BYTE>(a ^ mask);
}

BYTE linearToUlaw(std::int16_t sample) {
    static constexpr std::array<int, 8> ends = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
    // µ-law works on 14 bits. The magnitude is capped at 8159 and the bias 0x84 >> 2 = 33 is
    // added; then the segment and four mantissa bits are taken and complemented. Sample 0 gives
    // 33, segment 0, mantissa 0, byte 0xFF.
    int pcm = sample >> 2;
    int mask = 0xFF;
    if (pcm < 0) {
        pcm = -pcm;
        mask = 0x7F;
    }
    pcm = std::min(pcm, 8159) + (0x84 >> 2);
    const int seg = segmentOf(pcm, ends);
    if (seg >= 8) return static_cast<BYTE>(0x7F ^ mask);
    return static_cast<BYTE>(((seg << 4) | ((pcm >> (seg + 1)) & 0x0F)) ^ mask);
}

// Tables built once: decoding by byte, encoding by the sample's top 14 bits
// (the low two bits never change either compander's result).
struct G711Tables {
    std::array<std::int16_t, 256> alawDecode{}, ulawDecode{};
    std::array<BYTE, 16384> alawEncode{}, ulawEncode{};
    G711Tables() {
        for (int i = 0; i < 256; ++i) {
            alawDecode[i] = alawToLinear(static_cast<BYTE>(i));
            ulawDecode[i] = ulawToLinear(static_cast<BYTE>(i));
        }
        for (int i = 0; i < 16384; ++i) {
            // Entry i stands for sample (i - 8192) × 4, so the encoders' index (s >> 2) + 8192
            // runs from 0 for -32768 to 16383 for 32767.
            const auto s = static_cast<std::int16_t>((i - 8192) * 4);
            alawEncode[i] = linearToAlaw(s);
            ulawEncode[i] = linearToUlaw(s);
        }
    }
};

const G711Tables& g711() {
    // Built on first use. C++ runs a function-local static's initialisation once even with
    // concurrent callers, and the tables live until exit, so codecs may keep raw pointers into
    // them.
    static const G711Tables tables;
    return tables;
}

class G711Decoder : public Decoder {
public:
    // Uses the A-law table for its tag and the µ-law table for any other tag.
    explicit G711Decoder(const WaveFormat& f)
        : m_table(f.formatTag == WAVE_FORMAT_ALAW ? g711().alawDecode.data()
                                                  : g711().ulawDecode.data()),
          m_align(f.blockAlign) {}
    std::size_t blockBytes() const override { return m_align; }
    bool decode(std::span<const BYTE> in, bool, Samples& out) override {
        // One byte per sample, with a trailing partial frame dropped.
        const std::size_t bytes = in.size() / m_align * m_align;
        const std::size_t at = out.size();
        out.resize(at + bytes);
        for (std::size_t i = 0; i < bytes; ++i) out[at + i] = m_table[in[i]];
        return true;
    }

private:
    const std::int16_t* m_table;
    std::size_t m_align;
};

class G711Encoder : public Encoder {
public:
    explicit G711Encoder(const WaveFormat& f)
        : m_table(f.formatTag == WAVE_FORMAT_ALAW ? g711().alawEncode.data()
                                                  : g711().ulawEncode.data()) {}
    bool encode(std::span<const std::int16_t> in, bool, std::vector<BYTE>& out) override {
        const std::size_t at = out.size();
        out.resize(at + in.size());
        for (std::size_t i = 0; i < in.size(); ++i) out[at + i] = m_table[(in[i] >> 2) + 8192];
        return true;
    }
    bool hasPending() const override { return false; }

private:
    const BYTE* m_table;
};

}  // namespace

std::unique_ptr<Decoder> makePcmDecoder(const WaveFormat& f) { return std::make_unique<PcmDecoder>(f); }
std::unique_ptr<Encoder> makePcmEncoder(const WaveFormat& f) { return std::make_unique<PcmEncoder>(f); }
std::unique_ptr<Decoder> makeG711Decoder(const WaveFormat& f) { return std::make_unique<G711Decoder>(f); }
std::unique_ptr<Encoder> makeG711Encoder(const WaveFormat& f) { return std::make_unique<G711Encoder>(f); }

}  // namespace host::audio
