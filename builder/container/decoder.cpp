#include "builder/container/decoder.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "builder/container/byte_order.h"
#include "builder/container/codec_limits.h"

namespace container {

namespace {

constexpr std::uint32_t kRingMask = kDecoderRingSize - 1;
constexpr std::size_t kWild = 16;  // slack needed by the chunked copies
// Bytes one token can take from the payload (fields, literals, copy slack)
// and give to the output: beyond this margin no per-field check is needed.
constexpr std::size_t kFastMargin = 320;

#define SOLVANE_INLINE inline __attribute__((always_inline))

// Reading side of the three interleaved kinds; mirrors the emitter. In the
// checked form a read past the payload yields zero and sets `bad`, which the
// caller checks once per token before acting on it. The unchecked form runs
// only while more than a whole token's bytes remain (kFastMargin).
template <bool Checked>
struct Input {
    const std::uint8_t* ip;
    const std::uint8_t* end;
    std::uint32_t nibbleWord;
    unsigned nibblePos;
    std::uint32_t bitWord;
    unsigned bitsLeft;
    bool bad = false;

    SOLVANE_INLINE unsigned nibble() {
        if (nibblePos == 0) {
            if (Checked && end - ip < 4) {
                bad = true;
                return 0;
            }
            nibbleWord = loadLe32(ip);
            ip += 4;
        }
        const unsigned v = (nibbleWord >> nibblePos) & 15;
        nibblePos = (nibblePos + 4) & 31;
        return v;
    }

    SOLVANE_INLINE unsigned bits(unsigned n) {
        if (n <= bitsLeft) {
            const unsigned v = (bitWord >> (32 - bitsLeft)) & ((1u << n) - 1);
            bitsLeft -= n;
            return v;
        }
        if (Checked && end - ip < 4) {
            bad = true;
            return 0;
        }
        const unsigned have = bitsLeft;
        const unsigned low = have ? bitWord >> (32 - have) : 0;
        bitWord = loadLe32(ip);
        ip += 4;
        const unsigned rest = n - have;
        bitsLeft = 32 - rest;
        return low | ((bitWord & ((1u << rest) - 1)) << have);
    }

    SOLVANE_INLINE unsigned byte() {
        if (Checked && ip == end) {
            bad = true;
            return 0;
        }
        return *ip++;
    }

    // Distance in the long form.
    SOLVANE_INLINE unsigned longDistance() {
        const unsigned y = nibble();
        if (y >= 1) return 256 * y + byte();
        const unsigned z = nibble();
        return 4096 + 256 * z + byte();
    }

    SOLVANE_INLINE unsigned flaggedDistance() { return bits(1) ? longDistance() : byte(); }
};

// Offset read first-bit-most-significant from a 2-bit group written LSB first.
SOLVANE_INLINE unsigned twoBitOffset(unsigned v) { return ((v & 1) << 1) | (v >> 1); }

// Token kinds a code can produce.
enum class Token { Match, Literals, End };

// Reads one token's fields after its first nibble x.
template <bool Checked>
SOLVANE_INLINE Token readToken(Input<Checked>& in, unsigned x, unsigned& len, unsigned& d) {
    switch (x) {
        case 0: case 1: case 2:
            len = x + 3;
            d = in.byte();
            return Token::Match;
        case 3:
            len = 3;
            d = 256 + in.byte();
            return Token::Match;
        case 4: {
            const unsigned y = in.nibble();
            if (y <= 1) {
                len = 3 + y;
                d = 0;
            } else {
                len = 3;
                d = 256 * y + in.byte();
            }
            return Token::Match;
        }
        case 5: case 6:
            len = x - 1;
            d = in.longDistance();
            return Token::Match;
        case 7:
            len = 6;
            d = in.flaggedDistance();
            return Token::Match;
        case 8:
            len = 7 + in.bits(1);
            d = in.flaggedDistance();
            return Token::Match;
        case 9:
            len = 9 + twoBitOffset(in.bits(2));
            d = in.flaggedDistance();
            return Token::Match;
        case 10: case 11:
            len = x - 9;
            return Token::Literals;
        case 12:
            len = 3 + in.bits(1);
            return Token::Literals;
        case 13:
            len = 5 + twoBitOffset(in.bits(2));
            return Token::Literals;
        case 14:
            len = 9 + in.nibble();
            return Token::Literals;
        default:
            break;
    }
    if (in.bits(1) == 0) {
        len = 13 + in.nibble();
        d = in.flaggedDistance();
        return Token::Match;
    }
    if (in.bits(1) == 0) {
        len = 25 + in.byte();
        return Token::Literals;
    }
    const unsigned b = in.byte();
    if (b == 255) return Token::End;
    len = 29 + b;
    d = in.flaggedDistance();
    return Token::Match;
}

// Copies n bytes in 16-byte chunks; may write up to 15 bytes past op + n and
// read as far past from + n. Only where both buffers have that room, and only
// when the chunks cannot overlap (op − from >= 16 or disjoint buffers).
SOLVANE_INLINE void wildCopy16(std::uint8_t* op, const std::uint8_t* from, std::size_t n) {
    std::uint8_t* const end = op + n;
    do {
        std::memcpy(op, from, 16);
        op += 16;
        from += 16;
    } while (op < end);
}

// Copies a match whose source starts `dist` bytes back (dist >= 1, may
// overlap); `room` is the capacity left from op.
SOLVANE_INLINE void copyMatch(std::uint8_t* op, std::size_t dist, std::size_t len, std::size_t room) {
    const std::uint8_t* from = op - dist;
    if (dist >= kWild && room >= len + kWild) {
        wildCopy16(op, from, len);
    } else if (dist >= len) {
        std::memcpy(op, from, len);
    } else if (dist == 1) {
        std::memset(op, *from, len);
    } else {
        for (std::size_t i = 0; i < len; ++i) op[i] = from[i];
    }
}

// Records the output offsets of a literal run's parse positions. Writes 16
// entries at a time: the ring is twice as long as the farthest distance, so
// entries just ahead of the run belong to positions no match can reach any
// more, and the array has 16 spare entries at its end.
SOLVANE_INLINE void recordLiterals(std::uint32_t* ring, std::uint32_t parse, std::uint32_t out, unsigned len) {
    const std::uint32_t at = parse & kRingMask;
    if (at + len <= kRingMask + 1) {
        for (unsigned i = 0; i < len; i += 16) {
            std::uint32_t* r = ring + at + i;
            const std::uint32_t o = out + i;
            for (unsigned k = 0; k < 16; ++k) r[k] = o + k;
        }
        return;
    }
    for (unsigned i = 0; i < len; ++i) ring[(at + i) & kRingMask] = out + i;
}

// The decoding state in locals, so the loop keeps it in registers.
struct DecodeState {
    std::uint8_t* dst;
    std::size_t capacity;
    std::uint32_t* ring;
    std::size_t out;
    std::uint32_t parse;
    bool done;
};

// Decodes tokens while out < target (and, unchecked, while both buffers keep
// kFastMargin bytes). Returns 0 or a negative error.
template <bool Checked>
int decodeTokens(Input<Checked>& in, DecodeState& st, std::size_t target) {
    std::uint8_t* const dst = st.dst;
    std::uint32_t* const ring = st.ring;
    std::size_t out = st.out;
    std::uint32_t parse = st.parse;
    const std::size_t fastOutEnd = st.capacity > kFastMargin ? st.capacity - kFastMargin : 0;
    int error = 0;
    while (out < target) {
        if (!Checked && (static_cast<std::size_t>(in.end - in.ip) < kFastMargin || out >= fastOutEnd)) break;
        if (Checked && in.ip == in.end && in.nibblePos == 0) {
            error = kDecodeNoEnd;
            break;
        }
        unsigned len = 0, d = 0;
        const Token kind = readToken(in, in.nibble(), len, d);
        if (Checked && in.bad) {
            error = kDecodeTruncated;
            break;
        }
        if (kind == Token::End) {
            st.done = true;
            break;
        }
        const std::size_t room = st.capacity - out;
        if (Checked && len > room) {
            error = kDecodeOverflow;
            break;
        }
        std::uint8_t* const op = dst + out;
        if (kind == Token::Literals) {
            const std::size_t avail = static_cast<std::size_t>(in.end - in.ip);
            if (Checked && avail < len) {
                error = kDecodeTruncated;
                break;
            }
            if (!Checked || (avail >= len + kWild && room >= len + kWild))
                wildCopy16(op, in.ip, len);
            else
                std::memcpy(op, in.ip, len);
            in.ip += len;
            recordLiterals(ring, parse, static_cast<std::uint32_t>(out), len);
            parse += len;
        } else {
            if (d >= parse) {
                error = kDecodeBadDistance;
                break;
            }
            const std::uint32_t from = ring[(parse - d - 1) & kRingMask];
            ring[parse & kRingMask] = static_cast<std::uint32_t>(out);
            ++parse;
            copyMatch(op, out - from, len, room);
        }
        out += len;
    }
    st.out = out;
    st.parse = parse;
    return error;
}

}  // namespace

std::string_view decodeErrorText(int code) {
    switch (code) {
        case kDecodeTruncated: return "payload ends inside a token";
        case kDecodeBadDistance: return "match refers before the start of the block";
        case kDecodeOverflow: return "decoded data longer than the block";
        case kDecodeNoEnd: return "payload ends without an end marker";
        case kDecodeTrailing: return "bytes follow the end marker";
        case kDecodeBadArgument: return "invalid buffer arguments";
        default: return "unknown decode error";
    }
}

void BlockDecoder::reset(const std::uint8_t* src, std::size_t srcLen, std::uint8_t* dst,
                         std::size_t dstCapacity) {
    m_ip = src;
    m_end = src + srcLen;
    m_dst = dst;
    m_capacity = dstCapacity;
    m_out = 0;
    m_nibbleWord = m_bitWord = 0;
    m_nibblePos = m_bitsLeft = 0;
    m_parse = 0;
    m_done = false;
    m_error = (src == nullptr && srcLen) || (dst == nullptr && dstCapacity) || srcLen > INT_MAX ||
                      dstCapacity > INT_MAX
                  ? kDecodeBadArgument
                  : 0;
}


long BlockDecoder::decodeUntil(std::size_t target) {
    if (m_error) return m_error;
    DecodeState st{m_dst, m_capacity, m_ring.data(), m_out, m_parse, m_done};
    Input<false> fast{m_ip, m_end, m_nibbleWord, m_nibblePos, m_bitWord, m_bitsLeft};
    int error = st.done ? 0 : decodeTokens(fast, st, target);
    Input<true> in{fast.ip, fast.end, fast.nibbleWord, fast.nibblePos, fast.bitWord, fast.bitsLeft};
    if (!error && !st.done) error = decodeTokens(in, st, target);
    m_ip = in.ip;
    m_nibbleWord = in.nibbleWord;
    m_nibblePos = in.nibblePos;
    m_bitWord = in.bitWord;
    m_bitsLeft = in.bitsLeft;
    m_out = st.out;
    m_parse = st.parse;
    m_done = st.done;
    if (error) m_error = error;
    return m_error ? m_error : static_cast<long>(st.out);
}

long BlockDecoder::decodeAll() {
    const long r = decodeUntil(static_cast<std::size_t>(-1));
    if (r < 0) return r;
    if (m_ip != m_end) m_error = kDecodeTrailing;
    return m_error ? m_error : r;
}

int decompressBlock(const std::uint8_t* src, std::size_t srcLen, std::uint8_t* dst,
                    std::size_t dstCapacity) {
    BlockDecoder decoder;
    decoder.reset(src, srcLen, dst, dstCapacity);
    return static_cast<int>(decoder.decodeAll());
}

}  // namespace container
