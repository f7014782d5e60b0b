// The compressor's output is fixed byte for byte; these vectors pin it down,
// and every vector must also decode back to its input.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "builder/container/compressor.h"
#include "builder/container/decoder.h"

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
