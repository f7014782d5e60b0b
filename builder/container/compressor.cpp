#include "builder/container/compressor.h"

#include <algorithm>
#include <cstring>

#include "builder/container/byte_order.h"
#include "builder/container/codec_limits.h"

namespace container {

namespace {

constexpr std::uint16_t kEmpty = 0xFFFF;
constexpr std::size_t kHashSlots = 8192;

// The three interleaved output kinds. Open words are kept in registers and
// stored when the next word of their kind is reserved and at the end.
class Emitter {
public:
    explicit Emitter(std::uint8_t* out) : m_cursor(out) {}

    void nibble(unsigned v) {
        if (m_nibblePos == 0) {
            if (m_nibbleWord) storeLe32(m_nibbleWord, m_nibbleAcc);
            m_nibbleWord = m_cursor;
            m_nibbleAcc = 0;
            m_cursor += 4;
        }
        m_nibbleAcc |= static_cast<std::uint32_t>(v) << m_nibblePos;
        m_nibblePos = (m_nibblePos + 4) & 31;
    }

    void bits(unsigned n, unsigned v) {
        if (m_bitsLeft > 0) m_bitAcc |= static_cast<std::uint32_t>(v) << (32 - m_bitsLeft);
        if (n > m_bitsLeft) {
            if (m_bitWord) storeLe32(m_bitWord, m_bitAcc);
            m_bitWord = m_cursor;
            m_cursor += 4;
            m_bitAcc = static_cast<std::uint32_t>(v) >> m_bitsLeft;
            m_bitsLeft = 32 - (n - m_bitsLeft);
        } else {
            m_bitsLeft -= n;
        }
    }

    void byte(unsigned v) { *m_cursor++ = static_cast<std::uint8_t>(v); }

    void bytes(const std::uint8_t* p, std::size_t n) {
        std::memcpy(m_cursor, p, n);
        m_cursor += n;
    }

    void flush() {
        if (m_nibbleWord) storeLe32(m_nibbleWord, m_nibbleAcc);
        if (m_bitWord) storeLe32(m_bitWord, m_bitAcc);
    }

    std::uint8_t* cursor() const { return m_cursor; }

private:
    std::uint8_t* m_cursor;
    std::uint8_t* m_nibbleWord = nullptr;
    std::uint32_t m_nibbleAcc = 0;
    unsigned m_nibblePos = 0;
    std::uint8_t* m_bitWord = nullptr;
    std::uint32_t m_bitAcc = 0;
    unsigned m_bitsLeft = 0;
};

// 2-bit groups are written least significant bit first; `offset` is the value
// read with the first bit as the more significant one.
unsigned twoBits(unsigned offset) { return ((offset & 1) << 1) | (offset >> 1); }

void emitLiteralRun(Emitter& e, const std::uint8_t* p, unsigned c) {
    if (c <= 2) {
        e.nibble(9 + c);
    } else if (c <= 4) {
        e.nibble(12);
        e.bits(1, c - 3);
    } else if (c <= 8) {
        e.nibble(13);
        e.bits(2, twoBits(c - 5));
    } else if (c <= 24) {
        e.nibble(14);
        e.nibble(c - 9);
    } else {
        e.nibble(15);
        e.bits(2, 1);
        e.byte(c - 25);
    }
    e.bytes(p, c);
}

// Long distance form for d >= 256.
void emitLongDistance(Emitter& e, unsigned d) {
    if (d < 4096) {
        e.nibble(d >> 8);
    } else {
        e.nibble(0);
        e.nibble((d - 4096) >> 8);
    }
    e.byte(d & 0xFF);
}

void emitFlaggedDistance(Emitter& e, unsigned d) {
    if (d >= 256) {
        e.bits(1, 1);
        emitLongDistance(e, d);
    } else {
        e.bits(1, 0);
        e.byte(d);
    }
}

void emitShortMatch(Emitter& e, unsigned len, unsigned d) {
    if (d == 0 && len <= 4) {
        e.nibble(4);
        e.nibble(len - 3);
    } else if (d < 256) {
        e.nibble(len - 3);
        e.byte(d);
    } else if (len == 3 && d < 512) {
        e.nibble(3);
        e.byte(d & 0xFF);
    } else {
        e.nibble(len == 3 ? 4 : len + 1);  // 3 -> 4, 4 -> 5, 5 -> 6
        emitLongDistance(e, d);
    }
}

void emitMatch(Emitter& e, unsigned len, unsigned d) {
    if (len <= 5) {
        emitShortMatch(e, len, d);
        return;
    }
    if (len == 6) {
        e.nibble(7);
    } else if (len <= 8) {
        e.nibble(8);
        e.bits(1, len - 7);
    } else if (len <= 12) {
        e.nibble(9);
        e.bits(2, twoBits(len - 9));
    } else if (len <= 28) {
        e.nibble(15);
        e.bits(1, 0);
        e.nibble(len - 13);
    } else {
        e.nibble(15);
        e.bits(2, 3);
        e.byte(len - 29);
    }
    emitFlaggedDistance(e, d);
}

void emitEnd(Emitter& e) {
    e.nibble(15);
    e.bits(2, 3);
    e.byte(255);
}

// Equal bytes from a and b (a < b, the ranges may overlap), at most `max`.
std::size_t matchLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t max) {
    std::size_t n = 0;
    while (n + 8 <= max) {
        std::uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (const std::uint64_t diff = x ^ y) return n + (__builtin_ctzll(diff) >> 3);
        n += 8;
    }
    while (n < max && a[n] == b[n]) ++n;
    return n;
}

struct Candidate {
    std::size_t length = 0;
    unsigned distance = 0;
};

// The best match at q from the two positions of its hash slot. On data that
// does not repeat, whether c1 lies within reach is a coin toss, so the
// comparison runs regardless (c1 is always inside the input) and the reach
// test only selects the result, without a branch to mispredict.
inline Candidate findMatch(const std::uint8_t* in, std::size_t q, std::size_t end, unsigned n,
                           std::uint16_t c1, std::uint16_t c2, const std::uint16_t* position) {
    if (c1 == kEmpty) return {};
    const unsigned d1 = n - position[c1] - 1;
    const std::size_t room = std::min(q + kMaxMatch, end) - q;
    const std::size_t raw1 = matchLength(in + c1, in + q, room);
    const bool reach1 = d1 <= kMaxDistance;
    Candidate best{reach1 ? raw1 : 0, d1};
    // Candidate 2 counts only when candidate 1 was within reach and it
    // matches at the byte where candidate 1 stopped.
    // Both operands are evaluated, so the probe index stays inside the input.
    const std::size_t c2at = c2 == kEmpty ? q : c2;
    const std::size_t probe = raw1 < room ? raw1 : 0;
    if (reach1 & (c2 != kEmpty) & (raw1 < room) & (in[c2at + probe] == in[q + probe])) {
        const unsigned d2 = n - position[c2] - 1;
        if (d2 <= kMaxDistance) {
            const std::size_t len2 = matchLength(in + c2, in + q, room);
            if (len2 > best.length) best = {len2, d2};
        }
    }
    return best;
}

}  // namespace

CompressWorkArea::CompressWorkArea(std::size_t maxLength)
    : m_head(2 * kHashSlots), m_position(std::min(maxLength, kMaxCompressInput)) {}

std::size_t compressBlock(std::span<std::uint8_t> output, std::span<const std::uint8_t> input,
                          CompressWorkArea& work) {
    const std::size_t length = input.size();
    if (length == 0 || length > work.maxLength() || output.size() < compressBound(length)) return 0;
    const std::uint8_t* in = input.data();
    std::uint16_t* head = work.m_head.data();
    std::uint16_t* position = work.m_position.data();
    std::fill(work.m_head.begin(), work.m_head.end(), kEmpty);

    Emitter e(output.data());
    const std::uint8_t* limit = output.data() + length - 1;
    // The last two positions cannot start a 3-byte match and no later lookup
    // follows them, so they skip the hash (which would read past the input).
    const std::size_t hashEnd = length > 2 ? length - 2 : 0;
    std::size_t q = 0;
    unsigned n = 0;
    unsigned pending = 0;
    while (q < length) {
        position[q] = static_cast<std::uint16_t>(n);
        Candidate best;
        if (q < hashEnd) {
            const unsigned h = (in[q + 2] * 256u + in[q + 1] * 16u + in[q]) & (kHashSlots - 1);
            const std::uint16_t c1 = head[2 * h];
            const std::uint16_t c2 = head[2 * h + 1];
            head[2 * h] = static_cast<std::uint16_t>(q);
            head[2 * h + 1] = c1;
            best = findMatch(in, q, length, n, c1, c2, position);
        }
        ++n;
        if (best.length < kMinMatch || (best.length == kMinMatch && best.distance >= 4096)) {
            ++q;
            if (++pending == kMaxLiteralRun) {
                emitLiteralRun(e, in + q - pending, pending);
                pending = 0;
            }
        } else {
            if (pending) {
                emitLiteralRun(e, in + q - pending, pending);
                pending = 0;
            }
            emitMatch(e, static_cast<unsigned>(best.length), best.distance);
            q += best.length;
        }
        if (e.cursor() > limit) return length;
    }
    if (pending) emitLiteralRun(e, in + q - pending, pending);
    emitEnd(e);
    if (e.cursor() > limit) return length;
    e.flush();
    return static_cast<std::size_t>(e.cursor() - output.data());
}

}  // namespace container
