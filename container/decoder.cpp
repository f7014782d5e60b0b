#include "container/decoder.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "container/byte_order.h"
#include "container/codec_limits.h"

namespace container {

namespace {

constexpr std::uint32_t kRingMask = kDecoderRingSize - 1;
constexpr std::size_t kWild = 16;  // slack needed by the chunked copies
// Bytes one token can take from the payload (fields, literals, copy slack)
// and give to the output: beyond this margin no per-field check is needed.
constexpr std::size_t kFastMargin = 320;

#define SOLVANE_INLINE inline __attribute__((always_inline))

// Reading side of the three interleaved kinds; mirrors the emitter. Each open
// word sits in a 64-bit register with a marker bit just above its unread
// bits, so "how many are left" is the register itself. In the checked form a
// read past the payload yields zero and sets `bad`, which the caller checks
// once per token before acting on it. The unchecked form runs only while more
// than a whole token's bytes remain (kFastMargin).
template <bool Checked>
struct Input {
    const std::uint8_t* ip;
    const std::uint8_t* end;
    std::uint64_t nibbles;
    std::uint64_t bitReg;
    bool bad = false;

    SOLVANE_INLINE unsigned nibble() {
        if (nibbles == 1) {
            if (Checked && end - ip < 4) {
                bad = true;
                return 0;
            }
            nibbles = loadLe32(ip) | (std::uint64_t{1} << 32);
            ip += 4;
        }
        const auto v = static_cast<unsigned>(nibbles & 15);
        nibbles >>= 4;
        return v;
    }

    // n bits (1 to 3): the rest of the open word first, then the bottom of
    // the next word, loaded from the cursor only when the open one runs out.
    SOLVANE_INLINE unsigned bits(unsigned n) {
        if (bitReg < (std::uint64_t{1} << n)) {
            if (Checked && end - ip < 4) {
                bad = true;
                return 0;
            }
            const unsigned have = 63 - static_cast<unsigned>(__builtin_clzll(bitReg));
            bitReg = (bitReg ^ (std::uint64_t{1} << have)) | (std::uint64_t{loadLe32(ip)} << have) |
                     (std::uint64_t{1} << (have + 32));
            ip += 4;
        }
        const auto v = static_cast<unsigned>(bitReg & ((1u << n) - 1));
        bitReg >>= n;
        return v;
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
        if (y >= 1) [[likely]]
            return 256 * y + byte();
        const unsigned z = nibble();
        return 4096 + 256 * z + byte();
    }

    // A flag bit, then the distance: a byte, or the long form. Unchecked,
    // the two forms share one path: the flag is a coin toss in real data,
    // so a branch on it fails to predict half the time.
    SOLVANE_INLINE unsigned flaggedDistance(unsigned flag) {
        if (Checked) return flag ? longDistance() : byte();
        if (flag & (nibbles == 1)) [[unlikely]] {
            nibbles = loadLe32(ip) | (std::uint64_t{1} << 32);
            ip += 4;
        }
        const unsigned y = static_cast<unsigned>(nibbles) & (0u - flag) & 15;
        nibbles >>= 4 * flag;
        if (flag & (y == 0)) [[unlikely]]
            return 4096 + 256 * nibble() + byte();
        return 256 * y + byte();
    }
};

// Offset read first-bit-most-significant from a 2-bit group written LSB first.
SOLVANE_INLINE unsigned twoBitOffset(unsigned v) { return ((v & 1) << 1) | (v >> 1); }

// Token kinds a code can produce.
enum class Token { Match, Literals, End };

// Reads one token's fields after its first nibble x. The length bits of codes
// 8 and 9 and the flag bit after them are consecutive bits of the stream, so
// they are read together (the split across words is the same either way).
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
            d = in.flaggedDistance(in.bits(1));
            return Token::Match;
        case 8: {
            const unsigned v = in.bits(2);
            len = 7 + (v & 1);
            d = in.flaggedDistance(v >> 1);
            return Token::Match;
        }
        case 9: {
            const unsigned v = in.bits(3);
            len = 9 + twoBitOffset(v & 3);
            d = in.flaggedDistance(v >> 2);
            return Token::Match;
        }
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
        d = in.flaggedDistance(in.bits(1));
        return Token::Match;
    }
    if (in.bits(1) == 0) {
        len = 25 + in.byte();
        return Token::Literals;
    }
    const unsigned b = in.byte();
    if (b == 255) return Token::End;
    len = 29 + b;
    d = in.flaggedDistance(in.bits(1));
    return Token::Match;
}

// Moves 16 bytes: all are loaded before any is stored, so the ranges may
// overlap (one unaligned load and store).
SOLVANE_INLINE void copy16(std::uint8_t* op, const std::uint8_t* from) {
    std::uint8_t chunk[16];
    std::memcpy(chunk, from, 16);
    std::memcpy(op, chunk, 16);
}

// Copies n bytes in 16-byte chunks; may write up to 15 bytes past op + n and
// read as far past from + n. Only where both buffers have that room, and only
// when the chunks cannot overlap (op − from >= 16 or disjoint buffers).
SOLVANE_INLINE void wildCopy16(std::uint8_t* op, const std::uint8_t* from, std::size_t n) {
    std::uint8_t* const end = op + n;
    do {
        copy16(op, from);
        op += 16;
        from += 16;
    } while (op < end);
}

// Copies a match whose source starts `dist` bytes back (dist >= 1, may
// overlap). Wild: the output has kWild bytes of room past the match.
template <bool Wild>
SOLVANE_INLINE void copyMatch(std::uint8_t* op, std::size_t dist, std::size_t len) {
    const std::uint8_t* from = op - dist;
    if (Wild) {
        // One 16-byte move covers most matches: it loads before it stores, so
        // a source that ends before op is enough.
        if (len <= 16 && dist >= len) [[likely]] {
            copy16(op, from);
            return;
        }
        if (dist >= kWild) {
            wildCopy16(op, from, len);
            return;
        }
    }
    if (dist >= len) {
        std::memcpy(op, from, len);
    } else if (dist == 1) {
        std::memset(op, *from, len);
    } else {
        for (std::size_t i = 0; i < len; ++i) op[i] = from[i];
    }
}

// Records the output offsets of a run of `len` parse positions from `parse`
// (literals: one each). Writes 16 entries at a time: the ring is twice as
// long as the farthest distance, so entries just ahead of the run belong to
// positions no match can reach any more, and the array has 16 spare entries
// at its end.
SOLVANE_INLINE void recordLiterals(std::uint32_t* ring, std::uint32_t parse, std::uint32_t out, unsigned len) {
    const std::uint32_t at = parse & kRingMask;
    if (at + len <= kRingMask + 1) [[likely]] {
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
    // Unchecked: stop where a token could need more than the margin.
    const std::size_t stop = Checked ? target : std::min(target, st.capacity > kFastMargin ? st.capacity - kFastMargin : 0);
    const std::uint8_t* const ipStop = in.end - std::min<std::size_t>(kFastMargin, in.end - in.ip);
    int error = 0;
    while (out < stop) {
        if (!Checked && in.ip >= ipStop) break;
        if (Checked && in.ip == in.end && in.nibbles == 1) {
            error = kDecodeNoEnd;
            break;
        }
        unsigned len = 0, d = 0;
        const Token kind = readToken(in, in.nibble(), len, d);
        if (Checked && in.bad) {
            error = kDecodeTruncated;
            break;
        }
        if (kind == Token::End) [[unlikely]] {
            st.done = true;
            break;
        }
        if (Checked && len > st.capacity - out) {
            error = kDecodeOverflow;
            break;
        }
        std::uint8_t* const op = dst + out;
        if (kind == Token::Literals) {
            if (Checked) {
                const std::size_t avail = static_cast<std::size_t>(in.end - in.ip);
                if (avail < len) {
                    error = kDecodeTruncated;
                    break;
                }
                std::memcpy(op, in.ip, len);
            } else if (len <= 16) [[likely]] {
                copy16(op, in.ip);
            } else {
                wildCopy16(op, in.ip, len);
            }
            in.ip += len;
            recordLiterals(ring, parse, static_cast<std::uint32_t>(out), len);
            parse += len;
        } else {
            if (d >= parse) [[unlikely]] {
                error = kDecodeBadDistance;
                break;
            }
            const std::uint32_t from = ring[(parse - d - 1) & kRingMask];
            ring[parse & kRingMask] = static_cast<std::uint32_t>(out);
            ++parse;
            copyMatch<!Checked>(op, out - from, len);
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
    m_nibbles = m_bits = 1;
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
    Input<false> fast{m_ip, m_end, m_nibbles, m_bits};
    int error = st.done ? 0 : decodeTokens(fast, st, target);
    Input<true> in{fast.ip, fast.end, fast.nibbles, fast.bitReg};
    if (!error && !st.done) error = decodeTokens(in, st, target);
    m_ip = in.ip;
    m_nibbles = in.nibbles;
    m_bits = in.bitReg;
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
