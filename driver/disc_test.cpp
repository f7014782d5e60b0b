// Disc: containers written with the container writer, read back as a
// drive's 2048-byte sectors.

#include "driver/disc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "container/writer.h"
#include "driver/drive_requests.h"
#include "tests/test_support.h"

namespace driver {
namespace {

using namespace container;
using Bytes = std::vector<std::uint8_t>;

// The 2048 user bytes of sector s: its number, then a pattern that differs per sector.
Bytes userData(std::uint32_t s) {
    Bytes b(kSectorSize);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((s * 31 + i / 7) ^ (i * 13));
    std::memcpy(b.data(), &s, 4);
    return b;
}

// Cooked sectors carry userData; raw ones wrap it in Mode 1 (even s) or Mode 2 Form 1 (odd s).
class PatternSource : public SectorSource {
public:
    explicit PatternSource(std::uint32_t stopAt = ~0u) : m_stopAt(stopAt) {}
    std::uint32_t readSectors(std::uint32_t lba, std::uint32_t count, std::uint32_t size, std::uint8_t* out) override {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (lba + i >= m_stopAt) return i;
            std::uint8_t* p = out + std::size_t{i} * size;
            const Bytes user = userData(lba + i);
            if (size == kSectorSize) {
                std::memcpy(p, user.data(), kSectorSize);
                continue;
            }
            std::memset(p, 0xEE, size);
            p[15] = (lba + i) % 2 ? 2 : 1;
            std::memcpy(p + (p[15] == 2 ? 24 : 16), user.data(), kSectorSize);
        }
        return count;
    }

private:
    std::uint32_t m_stopAt;
};

std::uint8_t typeByte(TrackType t) { return static_cast<std::uint8_t>(t); }

// Audio 0..150, compressed 150..300, raw 300..340, plain 340..400; with
// `data` false built without its data tracks.
std::filesystem::path writeMixed(bool data = true) {
    const auto path = testsupport::scratch() / "MIXED.TWK";
    Header h;
    h.format = kFormatMultiTrack;
    h.discKind = kDiscUnknown;
    h.firstTrack = 1;
    h.lastTrack = 4;
    h.leadOut = packRedBook(400);
    TrackTable table{};
    table[0] = {0, 150, typeByte(TrackType::Audio), 0, "MIXED_1.WAV"};
    table[1] = {150, 300, typeByte(TrackType::Compressed), 0, {}};
    table[2] = {300, 340, typeByte(TrackType::Raw), 0, {}};
    table[3] = {340, 400, typeByte(TrackType::Plain), 0, {}};
    h.toc[0] = {packRedBook(0), 0x01};
    h.toc[1] = {packRedBook(150), 0x41};
    h.toc[2] = {packRedBook(300), 0x41};
    h.toc[3] = {packRedBook(340), 0x41};
    auto w = ContainerWriter::create(path, h, table);
    EXPECT_TRUE(w) << w.message();
    PatternSource source;
    for (std::size_t k : {1u, 2u, 3u}) {
        if (data) EXPECT_TRUE((*w)->writeDataTrack(k, source));
    }
    EXPECT_TRUE((*w)->finish());
    return path;
}

// Single track from 16 to `end`, compressed; the source fails at `stopAt`.
std::filesystem::path writeSingle(std::uint32_t end, std::uint32_t stopAt = ~0u) {
    const auto path = testsupport::scratch() / "SINGLE.TWK";
    Header h;
    h.format = kFormatCompressed;
    h.imageSize = end * kSectorSize;
    h.leadOut = end;
    auto w = ContainerWriter::create(path, h);
    EXPECT_TRUE(w) << w.message();
    PatternSource source(stopAt);
    (void)(*w)->writeDataTrack(0, source);
    EXPECT_TRUE((*w)->finish());
    return path;
}

Bytes expectedSector(std::uint32_t s) { return s < 150 ? Bytes(kSectorSize, 0) : userData(s); }

Bytes readAll(Disc& disc, std::uint64_t offset, std::size_t n) {
    Bytes out(n);
    auto st = disc.read(offset, out);
    EXPECT_TRUE(st) << st.message();
    return out;
}

TEST(Disc, MixedDiscServesEveryTrackKindAsUserData) {
    BlockCache cache(1 << 20);
    auto disc = Disc::open(writeMixed(), cache, 2);
    ASSERT_TRUE(disc) << disc.message();
    ASSERT_EQ((*disc)->sectorCount(), 400u);
    const Bytes all = readAll(**disc, 0, 400 * kSectorSize);
    for (std::uint32_t s = 0; s < 400; ++s)
        ASSERT_EQ(Bytes(all.begin() + s * kSectorSize, all.begin() + (s + 1) * kSectorSize), expectedSector(s))
            << "sector " << s;
    // Unaligned ranges across track and block boundaries give the same bytes.
    for (auto [offset, n] : {std::pair<std::uint64_t, std::size_t>{150 * kSectorSize - 5, 10},
                             {299 * kSectorSize + 1000, 3 * kSectorSize}, {165 * kSectorSize + 7, 17 * kSectorSize}})
        EXPECT_EQ(readAll(**disc, offset, n), Bytes(all.begin() + offset, all.begin() + offset + n)) << offset;
    Bytes past(kSectorSize + 1);
    EXPECT_FALSE((*disc)->read(399 * kSectorSize, past));
}

TEST(Disc, TableOfContentsInTheSystemForm) {
    BlockCache cache(1 << 20);
    auto disc = Disc::open(writeMixed(), cache, 1);
    ASSERT_TRUE(disc) << disc.message();
    const std::string toc = encodeCdromToc((*disc)->toc());
    ASSERT_EQ(toc.size(), 4u + 8 * 5);
    EXPECT_EQ(toc.substr(0, 4), std::string("\x00\x2A\x01\x04", 4));
    // Track 1 (audio, control 0 / ADR 1) at 00:02:00; track 2 (data) at 00:04:00.
    EXPECT_EQ(toc.substr(4, 8), std::string("\x00\x10\x01\x00\x00\x00\x02\x00", 8));
    EXPECT_EQ(toc.substr(12, 8), std::string("\x00\x14\x02\x00\x00\x00\x04\x00", 8));
    // Lead-out at LBA 400 = 00:07:25.
    EXPECT_EQ(toc.substr(36, 8), std::string("\x00\x14\xAA\x00\x00\x00\x07\x19", 8));
}

TEST(Disc, AnImageBuiltWithoutItsDataTracksIsServedWithItsTableOfContents) {
    BlockCache cache(1 << 20);
    auto disc = Disc::open(writeMixed(false), cache, 1);
    ASSERT_TRUE(disc) << disc.message();
    EXPECT_EQ((*disc)->sectorCount(), 400u);
    EXPECT_EQ(encodeCdromToc((*disc)->toc()).size(), 4u + 8 * 5);
    EXPECT_EQ(readAll(**disc, 0, 150 * kSectorSize), Bytes(150 * kSectorSize, 0));  // the audio track
    Bytes out(kSectorSize);
    for (std::uint32_t s : {150u, 320u, 399u}) {
        auto st = (*disc)->read(std::uint64_t{s} * kSectorSize, out);
        ASSERT_FALSE(st) << s;
        EXPECT_NE(st.message().find("not stored"), std::string::npos) << st.message();
    }
}

TEST(Disc, SingleTrackCutShortServesZerosBelowSixteenAndFailsPastWhatIsStored) {
    BlockCache cache(1 << 20);
    auto disc = Disc::open(writeSingle(100, 50), cache, 1);
    ASSERT_TRUE(disc) << disc.message();
    EXPECT_EQ((*disc)->sectorCount(), 100u);
    EXPECT_EQ(readAll(**disc, 0, 16 * kSectorSize), Bytes(16 * kSectorSize, 0));
    EXPECT_EQ(readAll(**disc, 20 * kSectorSize, kSectorSize), userData(20));
    Bytes out(kSectorSize);
    auto st = (*disc)->read(90 * kSectorSize, out);
    ASSERT_FALSE(st);
    EXPECT_NE(st.message().find("not stored"), std::string::npos) << st.message();
    EXPECT_NE(st.message().find("SINGLE.TWK"), std::string::npos) << st.message();
}

TEST(Disc, StreamingReadsBypassTheCacheAndEjectDropsCachedBlocks) {
    BlockCache cache(1 << 20);
    auto disc = Disc::open(writeSingle(16 + 16 * 8), cache, 2);
    ASSERT_TRUE(disc) << disc.message();
    // Whole blocks go straight to the reader, leaving the cache to readers of
    // single sectors.
    const Bytes whole = readAll(**disc, 16 * kSectorSize, 16 * 8 * kSectorSize);
    for (std::uint32_t s = 0; s < 16 * 8; s += 37)
        EXPECT_TRUE(std::equal(whole.begin() + s * kSectorSize, whole.begin() + (s + 1) * kSectorSize,
                               userData(16 + s).begin()))
            << s;
    EXPECT_EQ(cache.bytes(), 0u);
    for (std::uint32_t s = 16; s < 16 + 16 * 8; s += 16) EXPECT_EQ(readAll(**disc, s * kSectorSize, kSectorSize), userData(s));
    EXPECT_GT(cache.bytes(), 0u);
    // A whole block already cached is served from the cache.
    EXPECT_EQ(readAll(**disc, 32 * kSectorSize, 16 * kSectorSize), Bytes(whole.begin() + 16 * kSectorSize, whole.begin() + 32 * kSectorSize));
    (*disc)->eject();
    EXPECT_EQ(cache.bytes(), 0u);
    Bytes out(kSectorSize);
    EXPECT_FALSE((*disc)->read(16 * kSectorSize, out));
}

// An eject that lands while readers decode leaves none of the disc's blocks
// in the shared cache, though the disc object lives on (held by its readers,
// here by the test). The moment between a decode's last look at the eject
// flag and its insert is short, so the race is run many times.
TEST(Disc, EjectDuringDecodesLeavesNoBlockOfTheDiscInTheCache) {
    BlockCache cache(8 << 20);
    const std::uint32_t end = 16 + 16 * 64;
    const auto path = writeSingle(end);
    int leftBehind = 0;
    for (int round = 0; round < 1500 && leftBehind == 0; ++round) {
        auto opened = Disc::open(path, cache, 4);
        ASSERT_TRUE(opened) << opened.message();
        std::shared_ptr<Disc> disc = *opened;
        std::atomic<int> decoding{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 3; ++t) {
            readers.emplace_back([&, t] {
                // One sector of each block in turn: every read decodes a block into the cache.
                Bytes out(kSectorSize);
                for (std::uint32_t s = 16 + 16 * static_cast<std::uint32_t>(t) + 3; s < end; s += 48) {
                    ++decoding;
                    if (!disc->read(std::uint64_t{s} * kSectorSize, out)) break;
                }
            });
        }
        while (decoding.load() < 3) std::this_thread::yield();
        disc->eject();
        for (auto& t : readers) t.join();
        if (cache.bytes() != 0) leftBehind = round + 1;
    }
    EXPECT_EQ(leftBehind, 0) << "an ejected disc's block stayed in the cache (round " << leftBehind << ")";
}

TEST(Disc, AFirstReadDecodesItsBlockOnlyAsFarAsItsSectorsAndAReturnGetsTheWholeBlock) {
    BlockCache cache(1 << 20);
    auto disc = Disc::open(writeSingle(16 + 16 * 4), cache, 1);
    ASSERT_TRUE(disc) << disc.message();
    auto sectors = [](std::uint32_t from, std::uint32_t n) {
        Bytes b;
        for (std::uint32_t s = from; s < from + n; ++s) {
            const Bytes one = userData(s);
            b.insert(b.end(), one.begin(), one.end());
        }
        return b;
    };
    // Block 1 holds sectors 32 to 47.
    EXPECT_EQ(readAll(**disc, 37 * kSectorSize, kSectorSize), userData(37));
    EXPECT_EQ(cache.bytes(), 6 * kSectorSize);
    EXPECT_EQ(readAll(**disc, 33 * kSectorSize, 2 * kSectorSize), sectors(33, 2));
    EXPECT_EQ(cache.bytes(), 6 * kSectorSize);
    // Past the decoded start, across the block's end into the next one,
    // whose second sector (read on its own, as the range ends inside it)
    // comes back for more than its first.
    const Bytes across = readAll(**disc, 46 * kSectorSize + 100, 3 * kSectorSize);
    const Bytes four = sectors(46, 4);
    EXPECT_EQ(across, Bytes(four.begin() + 100, four.begin() + 100 + 3 * kSectorSize));
    EXPECT_EQ(cache.bytes(), 2 * 16 * kSectorSize);
    EXPECT_EQ(readAll(**disc, 32 * kSectorSize, 16 * kSectorSize), sectors(32, 16));
    EXPECT_EQ(readAll(**disc, 50 * kSectorSize, kSectorSize), userData(50));
}

TEST(Disc, CacheStaysWithinItsBudgetAndParallelReadersAgree) {
    BlockCache cache(4 * 16 * 32768);  // a few blocks per shard
    const std::uint32_t end = 16 + 16 * 200;
    auto opened = Disc::open(writeSingle(end), cache, 3);
    ASSERT_TRUE(opened) << opened.message();
    std::shared_ptr<Disc> disc = *opened;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            Bytes out(3 * kSectorSize);
            for (std::uint32_t s = 16 + t; s + 3 <= end; s += 7) {
                if (!disc->read(std::uint64_t{s} * kSectorSize, out)) ++wrong;
                for (std::uint32_t i = 0; i < 3; ++i)
                    if (!std::equal(out.begin() + i * kSectorSize, out.begin() + (i + 1) * kSectorSize,
                                    userData(s + i).begin()))
                        ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(cache.bytes(), cache.capacity());
    EXPECT_GT(cache.bytes(), 0u);
}

}  // namespace
}  // namespace driver
