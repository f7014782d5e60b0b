#include "container/compressor.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "container/byte_order.h"
#include "container/codec_limits.h"

namespace container {

namespace {

#define SOLVANE_ALWAYS_INLINE inline __attribute__((always_inline))

constexpr std::uint16_t kEmpty = 0xFFFF;
constexpr std::size_t kHashSlots = 8192;

// The three interleaved output kinds. Open words are kept in registers and
// stored when the next word of their kind is reserved and at the end.
class Emitter {
public:
    Emitter(std::uint8_t* out, const std::uint8_t* outEnd) : m_cursor(out), m_end(outEnd) {}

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

    // Literal bytes. Most runs are short: they go as one fixed 32-byte copy
    // (the bytes past the run are overwritten later or lie past the payload)
    // when both buffers have room for it.
    void bytes(const std::uint8_t* p, std::size_t n, const std::uint8_t* srcEnd) {
        if (n <= 32 && srcEnd - p >= 32 && m_end - m_cursor >= 32) {
            std::memcpy(m_cursor, p, 32);
        } else {
            std::memcpy(m_cursor, p, n);
        }
        m_cursor += n;
    }

    void flush() {
        if (m_nibbleWord) storeLe32(m_nibbleWord, m_nibbleAcc);
        if (m_bitWord) storeLe32(m_bitWord, m_bitAcc);
    }

    std::uint8_t* cursor() const { return m_cursor; }

private:
    std::uint8_t* m_cursor;
    const std::uint8_t* m_end;
    std::uint8_t* m_nibbleWord = nullptr;
    std::uint32_t m_nibbleAcc = 0;
    unsigned m_nibblePos = 0;
    std::uint8_t* m_bitWord = nullptr;
    std::uint32_t m_bitAcc = 0;
    unsigned m_bitsLeft = 0;
};

// 2-bit groups are written least significant bit first; `offset` is the value
// read with the first bit as the more significant one.
SOLVANE_ALWAYS_INLINE unsigned twoBits(unsigned offset) { return ((offset & 1) << 1) | (offset >> 1); }

SOLVANE_ALWAYS_INLINE void emitLiteralRun(Emitter& e, const std::uint8_t* p, unsigned c, const std::uint8_t* srcEnd) {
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
    e.bytes(p, c, srcEnd);
}

// Long distance form for d >= 256.
SOLVANE_ALWAYS_INLINE void emitLongDistance(Emitter& e, unsigned d) {
    if (d < 4096) {
        e.nibble(d >> 8);
    } else {
        e.nibble(0);
        e.nibble((d - 4096) >> 8);
    }
    e.byte(d & 0xFF);
}

SOLVANE_ALWAYS_INLINE void emitFlaggedDistance(Emitter& e, unsigned d) {
    if (d >= 256) {
        e.bits(1, 1);
        emitLongDistance(e, d);
    } else {
        e.bits(1, 0);
        e.byte(d);
    }
}

SOLVANE_ALWAYS_INLINE void emitShortMatch(Emitter& e, unsigned len, unsigned d) {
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

SOLVANE_ALWAYS_INLINE void emitMatch(Emitter& e, unsigned len, unsigned d) {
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

SOLVANE_ALWAYS_INLINE void emitEnd(Emitter& e) {
    e.nibble(15);
    e.bits(2, 3);
    e.byte(255);
}

// Equal bytes from a and b (a < b, the ranges may overlap), at most `max`.
// Zero runs make matches of the full 282 bytes common, so the wide steps count.
SOLVANE_ALWAYS_INLINE std::size_t matchLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t max) {
    std::size_t n = 0;
    // Most matches are short: one word settles them.
    if (max >= 8) {
        const std::uint64_t diff = loadLe64(a) ^ loadLe64(b);
        if (diff) return static_cast<unsigned>(__builtin_ctzll(diff)) >> 3;
        n = 8;
    }
#ifdef __SSE2__
    while (n + 16 <= max) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + n));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + n));
        const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
        if (equal != 0xFFFF) return n + static_cast<unsigned>(__builtin_ctz(~equal));
        n += 16;
    }
#endif
    while (n + 8 <= max) {
        const std::uint64_t diff = loadLe64(a + n) ^ loadLe64(b + n);
        if (diff) return n + (static_cast<unsigned>(__builtin_ctzll(diff)) >> 3);
        n += 8;
    }
    while (n < max && a[n] == b[n]) ++n;
    return n;
}

struct Candidate {
    std::size_t length = 0;
    unsigned distance = 0;
};

// The best match at q from the two positions of its hash slot, as the format
// defines it: candidate 1 when within reach; candidate 2 (always older) only
// when candidate 1 is within reach, and only if strictly longer. Candidate 2
// can only be longer when it agrees at the byte where candidate 1 stopped;
// probing that byte first spares most full comparisons. Works at any q.
SOLVANE_ALWAYS_INLINE Candidate findMatch(const std::uint8_t* in, std::size_t q, std::size_t end, unsigned n,
                           std::uint16_t c1, std::uint16_t c2, const std::uint16_t* position) {
    if (c1 == kEmpty) return {};
    const unsigned d1 = n - position[c1] - 1;
    if (d1 > kMaxDistance) return {};
    const std::size_t room = std::min(q + kMaxMatch, end) - q;
    Candidate best{matchLength(in + c1, in + q, room), d1};
    if (c2 != kEmpty && best.length < room && in[c2 + best.length] == in[q + best.length]) {
        const unsigned d2 = n - position[c2] - 1;
        if (d2 <= kMaxDistance) {
            const std::size_t len2 = matchLength(in + c2, in + q, room);
            if (len2 > best.length) best = {len2, d2};
        }
    }
    return best;
}

// Hash of the three bytes at the start of `w` (little-endian): bytes past the
// three never take part. Terms above bit 12 are dropped before the sum, which
// leaves the sum modulo 8192 unchanged.
SOLVANE_ALWAYS_INLINE unsigned hash3(std::uint32_t w) {
    return (((w >> 8) & 0x1F00) + ((w >> 4) & 0x0FF0) + (w & 0xFF)) & (kHashSlots - 1);
}

// The key of a position: its second and third bytes. With the slot (the
// hash) fixed, the key fixes the first byte too, so equal keys in one slot
// mean equal first three bytes.
SOLVANE_ALWAYS_INLINE std::uint32_t key3(std::uint32_t w) { return (w >> 8) & 0xFFFF; }

// A slot after q (key k) entered it: q and k become the most recent, the
// previous most recent the second.
SOLVANE_ALWAYS_INLINE std::uint64_t pushSlot(std::uint64_t slot, std::size_t q, std::uint32_t k) {
    return ((slot << 16) & 0xFFFF0000FFFF0000ull) | q | (static_cast<std::uint64_t>(k) << 32);
}

// True when either key of the slot equals k. An empty slot (all ones) can
// pass for k = 0xFFFF; the full search then finds no candidate.
SOLVANE_ALWAYS_INLINE bool keyHit(std::uint64_t slot, std::uint32_t k) {
    const std::uint32_t x = static_cast<std::uint32_t>(slot >> 32) ^ (k * 0x10001u);
    return ((x - 0x10001u) & ~x & 0x80008000u) != 0;
}

// A 3-byte match is only worth its code within 4096 positions.
SOLVANE_ALWAYS_INLINE bool worthTaking(const Candidate& best) {
    return best.length > kMinMatch || (best.length == kMinMatch && best.distance < 4096);
}

}  // namespace

CompressWorkArea::CompressWorkArea(std::size_t maxLength)
    : m_head(kHashSlots), m_position(std::min(maxLength, kMaxCompressInput)) {}

std::size_t compressBlock(std::span<std::uint8_t> output, std::span<const std::uint8_t> input,
                          CompressWorkArea& work) {
    const std::size_t length = input.size();
    if (length == 0 || length > work.maxLength() || output.size() < compressBound(length)) return 0;
    const std::uint8_t* in = input.data();
    // Each slot holds the most recent position in bits 0-15, the second most
    // recent in bits 16-31 and their keys in bits 32-47 and 48-63, so that
    // most steps are settled without reading the input at either candidate;
    // all ones is "empty, empty".
    std::uint64_t* head = work.m_head.data();
    std::uint16_t* position = work.m_position.data();
    std::memset(head, 0xFF, kHashSlots * sizeof *head);

    Emitter e(output.data(), output.data() + output.size());
    const std::uint8_t* limit = output.data() + length - 1;
    // Positions from which four bytes can be loaded take the word path; the
    // one after them that can still start a match (length - 3) takes the
    // byte path. The last two positions cannot start a 3-byte match and no
    // later lookup follows them, so they skip the hash (which would read
    // past the input).
    const std::size_t wordEnd = length >= 4 ? length - 3 : 0;
    const std::size_t hashEnd = length > 2 ? length - 2 : 0;
    std::size_t q = 0;
    std::size_t runStart = 0;  // the literal run not yet written is [runStart, q)
    std::size_t skipped = 0;   // bytes inside matches after their first: q's parse position is q - skipped
    // The literal run before it, then the match; false when the output has
    // grown past the input (the block is then stored plain).
    auto takeMatch = [&](const Candidate& best) __attribute__((always_inline)) {
        if (q > runStart) emitLiteralRun(e, in + runStart, static_cast<unsigned>(q - runStart), in + length);
        emitMatch(e, static_cast<unsigned>(best.length), best.distance);
        q += best.length;
        skipped += best.length - 1;
        runStart = q;
        return e.cursor() <= limit;
    };
    // The cursor moves only when something is written, so checking it after
    // every write is the same as after every step.
    for (;;) {
        if (q - runStart == kMaxLiteralRun) {
            emitLiteralRun(e, in + runStart, kMaxLiteralRun, in + length);
            runStart = q;
            if (e.cursor() > limit) return length;
        }
        if (q >= wordEnd) break;
        // Literal steps, up to the end of a full run: most positions have no
        // candidate sharing their first three bytes, and their step ends with
        // the slot update.
        const std::size_t runEnd = std::min(wordEnd, runStart + kMaxLiteralRun);
        Candidate best;
        for (; q < runEnd; ++q) {
            position[q] = static_cast<std::uint16_t>(q - skipped);
            const std::uint32_t w = loadLe32(in + q);
            const unsigned h = hash3(w);
            const std::uint32_t k = key3(w);
            const std::uint64_t slot = head[h];
            head[h] = pushSlot(slot, q, k);
            if (keyHit(slot, k)) {
                best = findMatch(in, q, length, static_cast<unsigned>(q - skipped), static_cast<std::uint16_t>(slot),
                                 static_cast<std::uint16_t>(slot >> 16), position);
                break;
            }
        }
        if (q == runEnd) continue;
        if (!worthTaking(best)) {
            ++q;
            continue;
        }
        if (!takeMatch(best)) return length;
    }
    // The last positions (after wordEnd): the byte path, one step at a time.
    while (q < length) {
        const auto parse = static_cast<unsigned>(q - skipped);
        position[q] = static_cast<std::uint16_t>(parse);
        Candidate best;
        if (q < hashEnd) {
            const std::uint32_t w = in[q] | in[q + 1] << 8 | static_cast<std::uint32_t>(in[q + 2]) << 16;
            const unsigned h = hash3(w);
            const std::uint64_t slot = head[h];
            head[h] = pushSlot(slot, q, key3(w));
            best = findMatch(in, q, length, parse, static_cast<std::uint16_t>(slot),
                             static_cast<std::uint16_t>(slot >> 16), position);
        }
        if (worthTaking(best)) {
            if (!takeMatch(best)) return length;
        } else {
            ++q;
            if (q - runStart == kMaxLiteralRun) {
                emitLiteralRun(e, in + runStart, kMaxLiteralRun, in + length);
                runStart = q;
                if (e.cursor() > limit) return length;
            }
        }
    }
    if (q > runStart) emitLiteralRun(e, in + runStart, static_cast<unsigned>(q - runStart), in + length);
    emitEnd(e);
    if (e.cursor() > limit) return length;
    e.flush();
    return static_cast<std::size_t>(e.cursor() - output.data());
}

}  // namespace container
