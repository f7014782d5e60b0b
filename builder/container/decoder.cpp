#include "builder/container/decoder.h"

#include <climits>
#include <cstring>

#include "builder/container/byte_order.h"
#include "builder/container/codec_limits.h"

namespace container {

namespace {

constexpr std::uint32_t kRingMask = 8191;

// Reading side of the three interleaved kinds; mirrors the emitter.
struct Input {
    const std::uint8_t* ip;
    const std::uint8_t* end;
    std::uint32_t nibbleWord;
    unsigned nibblePos;
    std::uint32_t bitWord;
    unsigned bitsLeft;

    bool nibble(unsigned& v) {
        if (nibblePos == 0) {
            if (end - ip < 4) return false;
            nibbleWord = loadLe32(ip);
            ip += 4;
        }
        v = (nibbleWord >> nibblePos) & 15;
        nibblePos = (nibblePos + 4) & 31;
        return true;
    }

    bool bits(unsigned n, unsigned& v) {
        if (n <= bitsLeft) {
            v = (bitWord >> (32 - bitsLeft)) & ((1u << n) - 1);
            bitsLeft -= n;
            return true;
        }
        if (end - ip < 4) return false;
        const unsigned low = bitsLeft ? bitWord >> (32 - bitsLeft) : 0;
        const unsigned have = bitsLeft;
        bitWord = loadLe32(ip);
        ip += 4;
        const unsigned rest = n - have;
        v = low | ((bitWord & ((1u << rest) - 1)) << have);
        bitsLeft = 32 - rest;
        return true;
    }

    bool byte(unsigned& v) {
        if (ip == end) return false;
        v = *ip++;
        return true;
    }
};

// Offset read first-bit-most-significant from a 2-bit group written LSB first.
unsigned twoBitOffset(unsigned v) { return ((v & 1) << 1) | (v >> 1); }

// Distance in the long form (after its leading nibble was not yet read).
bool longDistance(Input& in, unsigned& d) {
    unsigned y, z, b;
    if (!in.nibble(y)) return false;
    if (y >= 1) {
        if (!in.byte(b)) return false;
        d = 256 * y + b;
        return true;
    }
    if (!in.nibble(z) || !in.byte(b)) return false;
    d = 4096 + 256 * z + b;
    return true;
}

bool flaggedDistance(Input& in, unsigned& d) {
    unsigned flag;
    if (!in.bits(1, flag)) return false;
    if (flag) return longDistance(in, d);
    return in.byte(d);
}

// Token kinds a code can produce.
enum class Token { Match, Literals, End };

// Reads one token's fields after its first nibble x.
bool readToken(Input& in, unsigned x, Token& kind, unsigned& len, unsigned& d) {
    unsigned v, b;
    kind = Token::Match;
    switch (x) {
        case 0: case 1: case 2:
            len = x + 3;
            return in.byte(d);
        case 3:
            len = 3;
            if (!in.byte(b)) return false;
            d = 256 + b;
            return true;
        case 4:
            if (!in.nibble(v)) return false;
            if (v <= 1) {
                len = 3 + v;
                d = 0;
                return true;
            }
            len = 3;
            if (!in.byte(b)) return false;
            d = 256 * v + b;
            return true;
        case 5: case 6:
            len = x - 1;
            return longDistance(in, d);
        case 7:
            len = 6;
            return flaggedDistance(in, d);
        case 8:
            if (!in.bits(1, v)) return false;
            len = 7 + v;
            return flaggedDistance(in, d);
        case 9:
            if (!in.bits(2, v)) return false;
            len = 9 + twoBitOffset(v);
            return flaggedDistance(in, d);
        case 10: case 11:
            kind = Token::Literals;
            len = x - 9;
            return true;
        case 12:
            kind = Token::Literals;
            if (!in.bits(1, v)) return false;
            len = 3 + v;
            return true;
        case 13:
            kind = Token::Literals;
            if (!in.bits(2, v)) return false;
            len = 5 + twoBitOffset(v);
            return true;
        case 14:
            kind = Token::Literals;
            if (!in.nibble(v)) return false;
            len = 9 + v;
            return true;
        default:
            break;
    }
    if (!in.bits(1, v)) return false;
    if (v == 0) {
        if (!in.nibble(v)) return false;
        len = 13 + v;
        return flaggedDistance(in, d);
    }
    if (!in.bits(1, v)) return false;
    if (v == 0) {
        kind = Token::Literals;
        if (!in.byte(b)) return false;
        len = 25 + b;
        return true;
    }
    if (!in.byte(b)) return false;
    if (b == 255) {
        kind = Token::End;
        return true;
    }
    len = 29 + b;
    return flaggedDistance(in, d);
}

// Copies a match whose source starts `dist` bytes back (dist >= 1, may overlap).
inline void copyMatch(std::uint8_t* op, std::size_t dist, std::size_t len) {
    const std::uint8_t* from = op - dist;
    if (dist >= len) {
        std::memcpy(op, from, len);
    } else if (dist == 1) {
        std::memset(op, *from, len);
    } else if (dist >= 8) {
        std::size_t i = 0;
        for (; i + 8 <= len; i += 8) std::memcpy(op + i, from + i, 8);
        for (; i < len; ++i) op[i] = from[i];
    } else {
        for (std::size_t i = 0; i < len; ++i) op[i] = from[i];
    }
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
    Input in{m_ip, m_end, m_nibbleWord, m_nibblePos, m_bitWord, m_bitsLeft};
    std::size_t out = m_out;
    std::uint32_t parse = m_parse;
    int error = 0;
    while (!m_done && out < target) {
        if (in.ip == in.end && in.nibblePos == 0) {
            error = kDecodeNoEnd;
            break;
        }
        unsigned x, len = 0, d = 0;
        Token kind;
        if (!in.nibble(x) || !readToken(in, x, kind, len, d)) {
            error = kDecodeTruncated;
            break;
        }
        if (kind == Token::End) {
            m_done = true;
            break;
        }
        if (len > m_capacity - out) {
            error = kDecodeOverflow;
            break;
        }
        if (kind == Token::Literals) {
            if (static_cast<std::size_t>(in.end - in.ip) < len) {
                error = kDecodeTruncated;
                break;
            }
            std::memcpy(m_dst + out, in.ip, len);
            in.ip += len;
            for (unsigned i = 0; i < len; ++i) m_ring[(parse + i) & kRingMask] = static_cast<std::uint32_t>(out + i);
            parse += len;
        } else {
            if (d >= parse) {
                error = kDecodeBadDistance;
                break;
            }
            const std::uint32_t from = m_ring[(parse - d - 1) & kRingMask];
            m_ring[parse & kRingMask] = static_cast<std::uint32_t>(out);
            ++parse;
            copyMatch(m_dst + out, out - from, len);
        }
        out += len;
    }
    m_ip = in.ip;
    m_nibbleWord = in.nibbleWord;
    m_nibblePos = in.nibblePos;
    m_bitWord = in.bitWord;
    m_bitsLeft = in.bitsLeft;
    m_out = out;
    m_parse = parse;
    if (error) m_error = error;
    return m_error ? m_error : static_cast<long>(out);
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
