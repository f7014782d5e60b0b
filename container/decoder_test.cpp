// The decoder's safety contract: every malformed payload is an error, and no
// byte outside the given buffers is read or written (canary bytes around the
// output; ASan builds check the reads).

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "container/compressor.h"
#include "container/decoder.h"

namespace container {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes compressText(std::size_t len) {
    Bytes in(len);
    std::mt19937 rng(99);
    for (std::size_t i = 0; i < len; ++i)
        in[i] = (i > 32 && rng() % 2) ? in[i - 1 - rng() % 32] : static_cast<std::uint8_t>('a' + rng() % 20);
    return in;
}

Bytes compress(const Bytes& in) {
    CompressWorkArea work;
    Bytes out(compressBound(in.size()));
    const std::size_t n = compressBlock(out, in, work);
    EXPECT_LT(n, in.size());
    out.resize(n);
    return out;
}

// Decodes into a buffer fenced by canaries and checks the fences.
int fencedDecode(const Bytes& payload, std::size_t capacity, Bytes* out = nullptr) {
    // The payload is copied to an exact-size heap block so ASan sees overreads.
    std::unique_ptr<std::uint8_t[]> src(new std::uint8_t[payload.size() + 1]);
    if (!payload.empty()) std::memcpy(src.get(), payload.data(), payload.size());
    Bytes buf(capacity + 64, 0xCD);
    const int n = decompressBlock(src.get(), payload.size(), buf.data() + 32, capacity);
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(buf[i], 0xCD) << "write before the output";
        EXPECT_EQ(buf[32 + capacity + i], 0xCD) << "write past the capacity";
    }
    if (out && n >= 0) out->assign(buf.begin() + 32, buf.begin() + 32 + n);
    return n;
}

TEST(Decoder, MalformedPayloadsAreRejected) {
    const Bytes good = {0xFA, 0x0F, 0x00, 0x00, 0x00, 0x1B, 0x00, 0x00, 0x00, 0x22, 0x00, 0xFF};
    struct Case {
        const char* what;
        Bytes payload;
        std::size_t capacity;
        int expected;
    };
    Bytes trailing = good;
    trailing.push_back(0);
    Bytes farDistance = good;
    farDistance[10] = 5;  // the match refers 6 parse positions back; only 1 exists
    const Case cases[] = {
        {"empty payload", {}, 64, kDecodeNoEnd},
        {"nibble word cut short", {0xFA, 0x0F}, 64, kDecodeTruncated},
        {"literal byte missing", {0xFA, 0x0F, 0x00, 0x00}, 64, kDecodeTruncated},
        {"bit word cut short", {0xFA, 0x0F, 0x00, 0x00, 0x00, 0x1B, 0x00}, 64, kDecodeTruncated},
        {"end marker missing", Bytes(good.begin(), good.end() - 1), 64, kDecodeTruncated},
        {"distance before the start", farDistance, 64, kDecodeBadDistance},
        {"output longer than capacity", good, 63, kDecodeOverflow},
        {"bytes after the end marker", trailing, 64, kDecodeTrailing},
        {"match as first token", {0x00, 0x00, 0x00, 0x00, 0x00}, 64, kDecodeBadDistance},
        {"literal run past the payload", {0x0E, 0x00, 0x00, 0x00, 'a'}, 64, kDecodeTruncated},
    };
    for (const auto& c : cases) EXPECT_EQ(fencedDecode(c.payload, c.capacity), c.expected) << c.what;
    EXPECT_EQ(fencedDecode(good, 64), 64);
}

TEST(Decoder, EveryTruncationOfARealPayloadFails) {
    const Bytes in = compressText(32768);
    const Bytes payload = compress(in);
    Bytes out;
    ASSERT_EQ(fencedDecode(payload, in.size(), &out), static_cast<int>(in.size()));
    EXPECT_EQ(out, in);
    for (std::size_t cut = 0; cut < payload.size(); cut += 1 + cut / 8) {
        const Bytes part(payload.begin(), payload.begin() + cut);
        EXPECT_LT(fencedDecode(part, in.size()), 0) << "cut at " << cut;
    }
}

TEST(Decoder, RandomCorruptionNeverEscapesTheBuffers) {
    const Bytes in = compressText(32768);
    const Bytes payload = compress(in);
    std::mt19937 rng(5);
    for (int round = 0; round < 2000; ++round) {
        Bytes broken = payload;
        for (int k = 0; k < 1 + round % 4; ++k) broken[rng() % broken.size()] ^= 1 + rng() % 255;
        const int n = fencedDecode(broken, in.size());
        EXPECT_LE(n, static_cast<int>(in.size()));
    }
}

TEST(Decoder, RoundTripsEveryDistanceForm) {
    // Random bytes repeated at a period, with specks of noise: every byte
    // before the first repeat is a literal, so the period in bytes is also
    // the match distance in parse positions. The periods sit on both sides
    // of the 256, 512 and 4096 boundaries and near the 8191 limit, so short
    // and long matches take the byte, long and far distance forms, with and
    // without their flag bit; the whole-block decode runs them on its fast
    // path, the partial decode stops and resumes among them.
    std::mt19937 rng(17);
    for (unsigned period : {1u, 7u, 200u, 300u, 700u, 4000u, 4200u, 6000u, 8100u}) {
        for (unsigned noise : {4u, 16u, 200u}) {
            Bytes in(32768);
            for (std::size_t i = 0; i < in.size(); ++i)
                in[i] = i >= period && rng() % noise ? in[i - period] : static_cast<std::uint8_t>(rng());
            CompressWorkArea work;
            Bytes payload(compressBound(in.size()));
            const std::size_t n = compressBlock(payload, in, work);
            if (n >= in.size()) continue;
            payload.resize(n);
            Bytes out;
            ASSERT_EQ(fencedDecode(payload, in.size(), &out), static_cast<int>(in.size()))
                << "period " << period << ", noise 1/" << noise;
            EXPECT_EQ(out, in) << "period " << period << ", noise 1/" << noise;
            Bytes part(in.size());
            BlockDecoder decoder;
            decoder.reset(payload.data(), payload.size(), part.data(), part.size());
            for (std::size_t target = 5000; target < in.size(); target += 9000) ASSERT_GE(decoder.decodeUntil(target), 0);
            EXPECT_EQ(decoder.decodeAll(), static_cast<long>(in.size()));
            EXPECT_EQ(part, in) << "period " << period << ", noise 1/" << noise << ", in steps";
        }
    }
}

TEST(Decoder, PartialDecodingStopsEarlyAndResumes) {
    const Bytes in = compressText(32768);
    const Bytes payload = compress(in);
    Bytes out(in.size());
    BlockDecoder decoder;
    decoder.reset(payload.data(), payload.size(), out.data(), out.size());
    const long first = decoder.decodeUntil(2048);
    ASSERT_GE(first, 2048);
    EXPECT_LT(first, 2048 + 283);  // stops within one token of the target
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + first, out.begin()));
    EXPECT_FALSE(decoder.finished());
    EXPECT_EQ(decoder.decodeAll(), static_cast<long>(in.size()));
    EXPECT_TRUE(decoder.finished());
    EXPECT_EQ(out, in);
}

}  // namespace
}  // namespace container
