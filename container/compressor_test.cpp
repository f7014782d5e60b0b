// The compressor's output is fixed byte for byte; these vectors pin it down,
// and every vector must also decode back to its input.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "container/compressor.h"
#include "container/decoder.h"

namespace container {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes compress(const Bytes& in, std::size_t* result = nullptr) {
    CompressWorkArea work(65535);
    Bytes out(compressBound(in.size()));
    const std::size_t n = compressBlock(out, in, work);
    if (result) *result = n;
    out.resize(n < in.size() ? n : 0);
    return out;
}

Bytes decode(const Bytes& payload, std::size_t capacity) {
    Bytes out(capacity);
    const int n = decompressBlock(payload.data(), payload.size(), out.data(), out.size());
    EXPECT_GE(n, 0) << decodeErrorText(n);
    out.resize(n < 0 ? 0 : n);
    return out;
}

Bytes fromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// The format read literally: one byte at a time, every candidate examined
// in the order the format describes. The fast compressor must give exactly
// this output for every input.
class ReferenceEncoder {
public:
    explicit ReferenceEncoder(std::uint8_t* out) : m_start(out), m_cursor(out) {}

    void nibble(unsigned v) {
        if (m_nibblePos == 0) {
            m_nibbleWord = m_cursor;
            for (int i = 0; i < 4; ++i) *m_cursor++ = 0;
        }
        orWord(m_nibbleWord, v << m_nibblePos);
        m_nibblePos = (m_nibblePos + 4) % 32;
    }
    void bits(unsigned n, unsigned v) {
        if (n == 0) return;
        if (m_bitsLeft > 0) orWord(m_bitWord, v << (32 - m_bitsLeft));
        if (n > m_bitsLeft) {
            m_bitWord = m_cursor;
            for (int i = 0; i < 4; ++i) *m_cursor++ = 0;
            orWord(m_bitWord, v >> m_bitsLeft);
            m_bitsLeft = 32 - (n - m_bitsLeft);
        } else {
            m_bitsLeft -= n;
        }
    }
    void byte(unsigned v) { *m_cursor++ = static_cast<std::uint8_t>(v); }
    std::size_t size() const { return static_cast<std::size_t>(m_cursor - m_start); }

private:
    static void orWord(std::uint8_t* w, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) w[i] |= static_cast<std::uint8_t>(v >> (8 * i));
    }
    std::uint8_t* m_start;
    std::uint8_t* m_cursor;
    std::uint8_t* m_nibbleWord = nullptr;
    unsigned m_nibblePos = 0;
    std::uint8_t* m_bitWord = nullptr;
    unsigned m_bitsLeft = 0;
};

void referenceRun(ReferenceEncoder& e, const std::uint8_t* p, unsigned c) {
    static const unsigned twoBit[4] = {0, 2, 1, 3};  // offsets 0..3 as written
    if (c <= 2) e.nibble(9 + c);
    else if (c <= 4) e.nibble(12), e.bits(1, c - 3);
    else if (c <= 8) e.nibble(13), e.bits(2, twoBit[c - 5]);
    else if (c <= 24) e.nibble(14), e.nibble(c - 9);
    else e.nibble(15), e.bits(2, 1), e.byte(c - 25);
    for (unsigned i = 0; i < c; ++i) e.byte(p[i]);
}

void referenceLong(ReferenceEncoder& e, unsigned d) {
    if (d < 4096) e.nibble(d / 256);
    else e.nibble(0), e.nibble((d - 4096) / 256);
    e.byte(d % 256);
}

void referenceMatch(ReferenceEncoder& e, unsigned len, unsigned d) {
    static const unsigned twoBit[4] = {0, 2, 1, 3};
    if (len <= 5) {
        if (len <= 4 && d == 0) e.nibble(4), e.nibble(len - 3);
        else if (d < 256) e.nibble(len - 3), e.byte(d);
        else if (len == 3 && d < 512) e.nibble(3), e.byte(d % 256);
        else e.nibble(len == 3 ? 4 : len + 1), referenceLong(e, d);
        return;
    }
    if (len == 6) e.nibble(7);
    else if (len <= 8) e.nibble(8), e.bits(1, len - 7);
    else if (len <= 12) e.nibble(9), e.bits(2, twoBit[len - 9]);
    else if (len <= 28) e.nibble(15), e.bits(1, 0), e.nibble(len - 13);
    else e.nibble(15), e.bits(2, 3), e.byte(len - 29);
    if (d >= 256) e.bits(1, 1), referenceLong(e, d);
    else e.bits(1, 0), e.byte(d);
}

std::size_t referenceCompress(const Bytes& in, Bytes& out) {
    const std::size_t length = in.size();
    out.assign(length + 298, 0);
    std::vector<std::uint16_t> recent(8192, 0xFFFF), older(8192, 0xFFFF), position(length);
    ReferenceEncoder e(out.data());
    std::size_t q = 0, pending = 0;
    unsigned n = 0;
    auto at = [&](std::size_t i) -> unsigned { return i < length ? in[i] : 0; };
    auto equalRun = [&](std::size_t c, std::size_t limit) {
        std::size_t k = 0;
        while (q + k < limit && in[c + k] == in[q + k]) ++k;
        return k;
    };
    while (q < length) {
        position[q] = static_cast<std::uint16_t>(n);
        const unsigned h = (at(q + 2) * 256 + at(q + 1) * 16 + at(q)) & 0x1FFF;
        const unsigned c1 = recent[h], c2 = older[h];
        recent[h] = static_cast<std::uint16_t>(q);
        older[h] = static_cast<std::uint16_t>(c1);
        const std::size_t limit = std::min(q + 282, length);
        std::size_t best = 0;
        unsigned bestD = 0;
        if (c1 != 0xFFFF) {
            const unsigned d1 = n - position[c1] - 1;
            if (d1 <= 8191) {
                best = equalRun(c1, limit);
                bestD = d1;
                if (c2 != 0xFFFF && q + best < limit && in[c2 + best] == in[q + best]) {
                    const unsigned d2 = n - position[c2] - 1;
                    if (d2 <= 8191) {
                        const std::size_t len2 = equalRun(c2, limit);
                        if (len2 > best) best = len2, bestD = d2;
                    }
                }
            }
        }
        ++n;
        if (best < 3 || (best == 3 && bestD >= 4096)) {
            ++q;
            if (++pending == 279) referenceRun(e, in.data() + q - pending, 279), pending = 0;
        } else {
            if (pending) referenceRun(e, in.data() + q - pending, static_cast<unsigned>(pending)), pending = 0;
            referenceMatch(e, static_cast<unsigned>(best), bestD);
            q += best;
        }
        if (e.size() > length - 1) return length;
    }
    if (pending) referenceRun(e, in.data() + q - pending, static_cast<unsigned>(pending));
    e.nibble(15), e.bits(2, 3), e.byte(255);
    if (e.size() > length - 1) return length;
    out.resize(e.size());
    return e.size();
}

TEST(Compressor, OutputEqualsAPlainReadingOfTheFormat) {
    std::mt19937 rng(99);
    // Data shapes that reach every token kind: few-symbol noise (many short
    // matches and ties between candidates), periodic data at distances around
    // the 256 / 512 / 4096 / 8191 boundaries, zero runs with specks, text,
    // 0xFF runs with specks (all-ones bytes, as an unused hash entry holds).
    auto make = [&](int kind, std::size_t len) {
        Bytes b(len);
        const unsigned period = std::array<unsigned, 6>{250, 300, 600, 4000, 5000, 8300}[rng() % 6];
        for (std::size_t i = 0; i < len; ++i) {
            switch (kind) {
                case 0: b[i] = static_cast<std::uint8_t>(rng() % 4); break;
                case 1: b[i] = i >= period && rng() % 16 ? b[i - period] : static_cast<std::uint8_t>(rng()); break;
                case 2: b[i] = rng() % 40 == 0 ? static_cast<std::uint8_t>(rng()) : 0; break;
                case 3: b[i] = i > 64 && rng() % 3 == 0 ? b[i - 1 - rng() % 64] : "etaoin shrdlu"[rng() % 13]; break;
                case 4: b[i] = rng() % 5 ? 0xFF : static_cast<std::uint8_t>(rng() % 3 ? 0xFE - rng() % 2 : rng()); break;
                default: b[i] = static_cast<std::uint8_t>(rng()); break;
            }
        }
        return b;
    };
    CompressWorkArea work(65535);
    for (std::size_t len : {1u, 2u, 3u, 4u, 5u, 7u, 9u, 31u, 300u, 2048u, 20000u, 32768u, 65535u}) {
        for (int kind = 0; kind < 6; ++kind) {
            const Bytes in = make(kind, len);
            Bytes expected, out(compressBound(len));
            const std::size_t want = referenceCompress(in, expected);
            const std::size_t got = compressBlock(out, in, work);
            ASSERT_EQ(got, want) << "kind " << kind << ", length " << len;
            if (got < len) {
                out.resize(got);
                ASSERT_EQ(out, expected) << "kind " << kind << ", length " << len;
            }
        }
    }
}

// Compares with the plain reading; the input must compress (else only the
// "does not compress" result would be compared).
void expectReferenceOutput(const Bytes& in, CompressWorkArea& work, const std::string& what) {
    Bytes expected, out(compressBound(in.size()));
    const std::size_t want = referenceCompress(in, expected);
    const std::size_t got = compressBlock(out, in, work);
    ASSERT_LT(want, in.size()) << what << ": the input should compress";
    ASSERT_EQ(got, want) << what;
    out.resize(got);
    ASSERT_EQ(out, expected) << what;
}

TEST(Compressor, OutputEqualsAPlainReadingAtTheEdgesOfTheCodes) {
    CompressWorkArea work(65535);
    std::mt19937 rng(7);
    auto noise = [&](std::size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        return b;
    };
    // Matches at parse distances around every distance class boundary, of
    // lengths around every length code boundary: random bytes are literals,
    // so a copy placed d + 1 bytes after its source is d parse positions away.
    for (unsigned d : {0u, 1u, 254u, 255u, 256u, 257u, 510u, 511u, 512u, 513u, 4094u, 4095u, 4096u, 4097u, 8190u,
                       8191u, 8192u}) {
        for (unsigned len : {3u, 4u, 5u, 6u, 7u, 8u, 9u, 12u, 13u, 28u, 29u, 30u, 281u, 282u, 283u, 600u}) {
            Bytes in = noise(d + 1);
            for (unsigned i = 0; i < len; ++i) in.push_back(in[i % in.size()]);
            const Bytes tail = noise(40);
            in.insert(in.end(), tail.begin(), tail.end());
            in.insert(in.end(), 12000, 0);
            expectReferenceOutput(in, work, "distance " + std::to_string(d) + ", length " + std::to_string(len));
        }
    }
    // Literal runs of every length up to two full runs and more ending the
    // block, after compressible data; and matches (zero runs) that end the
    // block, cut at every length near a full match.
    for (unsigned run = 1; run <= 600; ++run) {
        Bytes in(3000, 0);
        const Bytes tail = noise(run);
        in.insert(in.end(), tail.begin(), tail.end());
        expectReferenceOutput(in, work, "run of " + std::to_string(run) + " at the end");
    }
    for (unsigned zeros = 270; zeros <= 600; ++zeros) {
        Bytes in = noise(300);
        in.insert(in.end(), zeros + 2000, 0);
        expectReferenceOutput(in, work, std::to_string(zeros) + " zeros at the end");
    }
    // A candidate that is refused (three bytes, more than 4095 positions
    // away) as the last of a full run of 279, at and around the last
    // positions of the block; the far copy of "xyz" is the only one in its slot.
    auto slot = [](unsigned a, unsigned b, unsigned c) { return (c * 256 + b * 16 + a) & 0x1FFF; };
    Bytes far = {'x', 'y', 'z'};
    std::set<std::uint32_t> seen = {('x' << 16) | ('y' << 8) | 'z'};
    auto addUnique = [&](Bytes& b, std::size_t count) {
        const std::size_t target = b.size() + count;
        while (b.size() < target) {
            const auto c = static_cast<std::uint8_t>(rng());
            const std::size_t n = b.size();
            const std::uint32_t gram = (b[n - 2] << 16) | (b[n - 1] << 8) | c;
            if (seen.count(gram) || slot(b[n - 2], b[n - 1], c) == slot('x', 'y', 'z')) continue;
            seen.insert(gram);
            b.push_back(c);
        }
    };
    addUnique(far, 4300);
    far.insert(far.end(), 20000, 0);
    for (unsigned before = 274; before <= 282; ++before) {
        for (unsigned after = 0; after <= 6; ++after) {
            Bytes in = far;
            const std::set<std::uint32_t> keep = seen;
            addUnique(in, before);
            in.insert(in.end(), {'x', 'y', 'z'});
            addUnique(in, after);
            seen = keep;
            expectReferenceOutput(in, work,
                                  "refused candidate after " + std::to_string(before) + ", " + std::to_string(after) +
                                      " bytes before the end");
        }
    }
}

TEST(Compressor, OutputEqualsAPlainReadingOnPiecedTogetherBlocks) {
    // Blocks of random lengths made of literals, copies from earlier in the
    // block at any distance and of any length, and zero runs: token
    // sequences of every kind, ending at every point of a token.
    CompressWorkArea work(65535);
    std::mt19937 rng(2024);
    int compared = 0;
    for (int block = 0; block < 3000; ++block) {
        const std::size_t length = 1 + rng() % (block % 10 == 0 ? 40000 : 3000);
        Bytes in;
        while (in.size() < length) {
            const unsigned kind = rng() % 4;
            const std::size_t n = std::min<std::size_t>(length - in.size(), 1 + rng() % (rng() % 8 == 0 ? 600 : 30));
            if (kind == 0 || in.empty()) {
                for (std::size_t i = 0; i < n; ++i) in.push_back(static_cast<std::uint8_t>(rng()));
            } else if (kind == 1) {
                in.insert(in.end(), n, static_cast<std::uint8_t>(rng() % 3 == 0 ? 0xFF : 0));
            } else {
                const std::size_t from = in.size() - 1 - rng() % std::min<std::size_t>(in.size(), kind == 2 ? 300 : 9000);
                for (std::size_t i = 0; i < n; ++i) in.push_back(in[from + i]);
            }
        }
        Bytes expected, out(compressBound(in.size()));
        const std::size_t want = referenceCompress(in, expected);
        const std::size_t got = compressBlock(out, in, work);
        ASSERT_EQ(got, want) << "block " << block << ", length " << in.size();
        if (got < in.size()) {
            ++compared;
            out.resize(got);
            ASSERT_EQ(out, expected) << "block " << block << ", length " << in.size();
        }
    }
    EXPECT_GT(compared, 2000);
}

TEST(Compressor, ExampleVectorsMatchByteForByte) {
    EXPECT_EQ(compress(Bytes(64, 0)),
              (Bytes{0xFA, 0x0F, 0x00, 0x00, 0x00, 0x1B, 0x00, 0x00, 0x00, 0x22, 0x00, 0xFF}));
    std::string abc;
    for (int i = 0; i < 20; ++i) abc += "abc";
    EXPECT_EQ(compress(fromText(abc)), (Bytes{0xFC, 0x0F, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00, 0x61,
                                              0x62, 0x63, 0x1C, 0x02, 0xFF}));
}

TEST(Compressor, FullZeroBlockIsOneLiteralThen117MatchesAtDistanceZero) {
    const Bytes payload = compress(Bytes(32768, 0));
    ASSERT_EQ(payload.size(), 344u);
    // First nibble word: literal run of 1 (10), then the first long match (15).
    EXPECT_EQ(payload[0] & 0x0F, 10);
    EXPECT_EQ(payload[4], 0x00);            // the literal
    EXPECT_EQ(payload.back(), 0xFF);        // end marker byte
    EXPECT_EQ(decode(payload, 32768), Bytes(32768, 0));
}

TEST(Compressor, RandomBlockDoesNotCompress) {
    const Bytes in = randomBytes(32768, 7);
    std::size_t result = 0;
    compress(in, &result);
    EXPECT_EQ(result, in.size());
}

TEST(Compressor, LiteralRunsSplitAt279) {
    // 279 distinct-context bytes followed by a repeat: one run of 279, then a match.
    Bytes in = randomBytes(279, 3);
    const Bytes head(in.begin(), in.begin() + 40);
    in.insert(in.end(), head.begin(), head.end());
    const Bytes payload = compress(in);
    ASSERT_FALSE(payload.empty());
    // Nibble 15, bits "1 then 0" (value 1), byte 254 right after the two words.
    EXPECT_EQ(payload[0] & 0x0F, 15);
    EXPECT_EQ(payload[4] & 0x03, 0x01);
    EXPECT_EQ(payload[8], 254);
    EXPECT_EQ(decode(payload, in.size()), in);

    // 280 literals: the 280th starts a new run (nibble 10 right after the first run).
    Bytes longer = randomBytes(280, 5);
    const Bytes again(longer.begin(), longer.begin() + 300 - 280 + 40);
    longer.insert(longer.end(), again.begin(), again.end());
    const Bytes p2 = compress(longer);
    ASSERT_FALSE(p2.empty());
    EXPECT_EQ(p2[0] & 0xFF, 0xAF);  // codes 15 then 10 in the first nibble word
    EXPECT_EQ(decode(p2, longer.size()), longer);
}

TEST(Compressor, LengthThreeRepeatFarAwayStaysLiteral) {
    // "xyz", then 4200 bytes in which no 3-byte group repeats and none shares
    // the hash slot of "xyz", then "xyz" again (parse distance > 4096) and a
    // zero run so the block compresses. The far "xyz" has no encoding as a
    // match; emitting one would not decode back to the input.
    auto slot = [](unsigned a, unsigned b, unsigned c) { return (c * 256 + b * 16 + a) & 0x1FFF; };
    const unsigned xyzSlot = slot('x', 'y', 'z');
    Bytes in = {'x', 'y', 'z'};
    std::set<std::uint32_t> seen = {('x' << 16) | ('y' << 8) | 'z'};
    std::mt19937 rng(11);
    while (in.size() < 3 + 4200) {
        const auto c = static_cast<std::uint8_t>(rng());
        const std::size_t n = in.size();
        const std::uint32_t gram = (in[n - 2] << 16) | (in[n - 1] << 8) | c;
        if (seen.count(gram) || slot(in[n - 2], in[n - 1], c) == xyzSlot) continue;
        seen.insert(gram);
        in.push_back(c);
    }
    in.insert(in.end(), {'x', 'y', 'z'});
    in.insert(in.end(), 20000, 0);
    const Bytes payload = compress(in);
    ASSERT_FALSE(payload.empty());
    EXPECT_EQ(decode(payload, in.size()), in);
}

TEST(Compressor, RoundTripsAssortedInputsAndLastBlockLengths) {
    std::mt19937 rng(1234);
    for (std::size_t len : {1u, 2u, 3u, 4u, 17u, 2048u, 4096u, 10240u, 30720u, 32768u}) {
        Bytes in(len);
        // Text-like data with repeats at many distances.
        for (std::size_t i = 0; i < len; ++i)
            in[i] = (i > 64 && rng() % 3 == 0) ? in[i - 1 - rng() % 64] : "etaoin shrdlu"[rng() % 13];
        std::size_t result = 0;
        const Bytes payload = compress(in, &result);
        ASSERT_GT(result, 0u);
        if (result < len) {
            EXPECT_EQ(decode(payload, len), in) << "length " << len;
        }
    }
}

TEST(Compressor, RejectsContractBreaches) {
    CompressWorkArea work(1024);
    Bytes in(2048, 1), out(compressBound(2048));
    EXPECT_EQ(compressBlock(out, in, work), 0u);  // longer than the work area
    Bytes small(10);
    EXPECT_EQ(compressBlock(small, std::span<const std::uint8_t>(in.data(), 100), work), 0u);
    EXPECT_EQ(compressBlock(out, std::span<const std::uint8_t>(), work), 0u);
}

TEST(Compressor, OutputNeverDependsOnBytesPastTheInput) {
    // The same 100 bytes inside two buffers with different neighbours.
    Bytes a(200, 0xAA), b(200, 0x55);
    const Bytes body = fromText(std::string(50, 'k') + "0123456789012345678901234567890123456789abcdefghij");
    std::copy(body.begin(), body.end(), a.begin());
    std::copy(body.begin(), body.end(), b.begin());
    CompressWorkArea work;
    Bytes oa(compressBound(100)), ob(compressBound(100));
    const auto na = compressBlock(oa, std::span<const std::uint8_t>(a.data(), 100), work);
    const auto nb = compressBlock(ob, std::span<const std::uint8_t>(b.data(), 100), work);
    ASSERT_EQ(na, nb);
    oa.resize(na);
    ob.resize(nb);
    EXPECT_EQ(oa, ob);
}

}  // namespace
}  // namespace container
