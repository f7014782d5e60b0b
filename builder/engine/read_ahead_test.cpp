// The read-ahead: sectors in order, a failed stretch handed back to the
// taker, jumps, discards, and a reader slower than the taker.
#include "builder/engine/read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>

namespace builder::engine {
namespace {

// Bytes per sector in the fake disc, and the sector size given to each ReadAhead below.
constexpr std::uint32_t kSize = 4;

// Sector s holds its number in each of its 4 bytes; sectors in `bad` fail.
struct FakeDisc {
    std::set<std::uint32_t> bad;
    // Counts calls, not sectors, so reading a whole stretch adds one.
    std::atomic<int> reads{0};
    std::atomic<int> generation{0};  // bumps every sector's content
    bool read(std::uint32_t lba, std::uint32_t count, std::uint8_t* out) {
        ++reads;
        for (std::uint32_t i = 0; i < count; ++i) {
            // Stops at the first bad sector and fails the whole call; the sectors before it are
            // already written to out.
            if (bad.count(lba + i)) return false;
            // Each byte is lba + i + generation cut to 8 bits: sector 300 at generation 0 holds 44
            // in all four bytes.
            std::fill_n(out + i * kSize, kSize, static_cast<std::uint8_t>(lba + i + generation));
        }
        return true;
    }
    ReadAhead::Reader reader() {
        return [this](std::uint32_t lba, std::uint32_t count, std::uint8_t* out) { return read(lba, count, out); };
    }
};

// The bytes FakeDisc gives for count sectors from lba, built the same way, to compare with what
// take copied.
std::vector<std::uint8_t> expected(std::uint32_t lba, std::uint32_t count, int generation = 0) {
    std::vector<std::uint8_t> v;
    for (std::uint32_t i = 0; i < count; ++i) v.insert(v.end(), kSize, static_cast<std::uint8_t>(lba + i + generation));
    return v;
}

TEST(ReadAhead, HandsOutATrackInBlocksWithFewReads) {
    FakeDisc disc;
    ReadAhead ahead(disc.reader(), kSize, 200, 64);
    std::vector<std::uint8_t> block(16 * kSize);
    // Blocks start at 16, 32 and so on up to 176, the last whose 16 sectors end within 200 (176 +
    // 16 = 192).
    for (std::uint32_t lba = 16; lba + 16 <= 200; lba += 16) {
        ASSERT_TRUE(ahead.take(lba, 16, block.data())) << lba;
        EXPECT_EQ(block, expected(lba, 16)) << lba;
    }
    EXPECT_LE(disc.reads, 4);                          // 184 sectors in stretches of 64
    // 192 + 16 = 208 runs past the 200 sectors given to this ReadAhead.
    EXPECT_FALSE(ahead.take(192, 16, block.data()));  // past the end
}

TEST(ReadAhead, AFailedStretchIsLeftToTheTakerAndReadingGoesOnAfterIt) {
    FakeDisc disc;
    disc.bad = {70};
    ReadAhead ahead(disc.reader(), kSize, 256, 64);
    std::vector<std::uint8_t> block(16 * kSize);
    EXPECT_TRUE(ahead.take(0, 16, block.data()));
    EXPECT_TRUE(ahead.take(48, 16, block.data()));
    // Sector 70 lies in the stretch 64..127, so every block in that stretch fails, not only the
    // one holding 70.
    for (std::uint32_t lba : {64u, 80u, 96u, 112u}) EXPECT_FALSE(ahead.take(lba, 16, block.data())) << lba;
    // 128 starts the next stretch, which is read as if no failure had happened.
    ASSERT_TRUE(ahead.take(128, 16, block.data()));
    EXPECT_EQ(block, expected(128, 16));
}

TEST(ReadAhead, JumpsAndDiscardsStartReadingAnew) {
    FakeDisc disc;
    ReadAhead ahead(disc.reader(), kSize, 1000, 32, 3);
    std::vector<std::uint8_t> block(16 * kSize);
    ASSERT_TRUE(ahead.take(0, 16, block.data()));
    ASSERT_TRUE(ahead.take(500, 16, block.data()));  // forwards past what was read
    EXPECT_EQ(block, expected(500, 16));
    ASSERT_TRUE(ahead.take(100, 16, block.data()));  // backwards
    EXPECT_EQ(block, expected(100, 16));
    // Changing the content shows whether take serves bytes kept from before: after discard, block
    // 116 must carry generation 7.
    disc.generation = 7;  // another disc
    ahead.discard();
    ASSERT_TRUE(ahead.take(116, 16, block.data()));
    EXPECT_EQ(block, expected(116, 16, 7));
}

TEST(ReadAhead, ATakerFasterThanTheReaderWaitsForEachStretch) {
    FakeDisc disc;
    ReadAhead ahead(
        [&](std::uint32_t lba, std::uint32_t count, std::uint8_t* out) {
            // Each disc call takes 2 ms, so take has to wait for stretches that are not ready;
            // with 16-sector stretches over 400 sectors that is 25 waits.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return disc.read(lba, count, out);
        },
        kSize, 400, 16, 2);
    std::vector<std::uint8_t> block(16 * kSize);
    for (std::uint32_t lba = 0; lba < 400; lba += 16) {
        ASSERT_TRUE(ahead.take(lba, 16, block.data())) << lba;
        ASSERT_EQ(block, expected(lba, 16)) << lba;
    }
}

}  // namespace
}  // namespace builder::engine
