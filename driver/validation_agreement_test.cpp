// One judgement of a container for twk verify, twk extract and the drive
// service's reads: a table of crafted containers, each run through all
// three, which must agree on what is sound and what may be served.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "container/byte_order.h"
#include "container/reader.h"
#include "container/writer.h"
#include "driver/block_cache.h"
#include "driver/disc.h"
#include "tests/test_support.h"

namespace driver {
namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;
using namespace container;

constexpr std::uint32_t kFirst = kFirstStoredSector;  // 16
constexpr std::uint32_t kEnd = kFirst + 96;            // six blocks

// Text-like sectors that compress; every fourth block random, stored plain.
class TextSource : public SectorSource {
public:
    std::uint32_t readSectors(std::uint32_t lba, std::uint32_t count, std::uint32_t bytes, std::uint8_t* out) override {
        for (std::uint32_t i = 0; i < count; ++i) {
            std::mt19937 rng(lba + i);
            const bool noisy = ((lba + i - kFirst) / kSectorsPerBlock) % 4 == 3;
            for (std::uint32_t b = 0; b < bytes; ++b)
                out[std::size_t{i} * bytes + b] =
                    noisy ? static_cast<std::uint8_t>(rng()) : static_cast<std::uint8_t>("track data "[(b + lba + i) % 11]);
        }
        return count;
    }
};

fs::path writeSingle(const fs::path& path, bool compress) {
    Header h;
    h.format = compress ? kFormatCompressed : kFormatPlain;
    h.imageSize = kEnd * kSectorBytes;
    h.leadOut = kEnd;
    auto w = ContainerWriter::create(path, h);
    EXPECT_TRUE(w) << w.message();
    TextSource source;
    EXPECT_TRUE((*w)->writeDataTrack(0, source));
    EXPECT_TRUE((*w)->finish());
    return path;
}

// A mixed disc built without its data track: header and table only.
fs::path writeWithoutData(const fs::path& path) {
    Header h;
    h.format = kFormatMultiTrack;
    h.discKind = kDiscMixed;
    TrackTable table{};
    table[0] = {kFirst, kEnd, static_cast<std::uint8_t>(TrackType::Compressed), 0, {}};
    table[1] = {kEnd, kEnd + 50, static_cast<std::uint8_t>(TrackType::Audio), 0, "NODATA_2.WAV"};
    auto w = ContainerWriter::create(path, h, table);
    EXPECT_TRUE(w) << w.message();
    EXPECT_TRUE((*w)->finish());
    return path;
}

std::vector<std::uint32_t> blockIndex(const fs::path& path) {
    auto reader = ContainerReader::open(path);
    EXPECT_TRUE(reader) << reader.message();
    return reader ? (*reader)->tracks()[0].index : std::vector<std::uint32_t>{};
}

// The first block of the track stored compressed, or plain.
std::uint32_t blockOfKind(const std::string& bytes, const std::vector<std::uint32_t>& index, bool compressed) {
    std::uint32_t b = 0;
    while (b + 1 < index.size() && ((static_cast<std::uint8_t>(bytes[index[b] + 1]) & 0x80) != 0) != compressed) ++b;
    return b;
}

struct Crafted {
    const char* name;
    // Makes the file at the path.
    std::function<void(const fs::path&)> make;
    bool sound;           // verify exits 0
    bool extracts;        // extract exits 0
    std::pair<int, int> refused;  // the sectors [first, end) the service must refuse; all others it serves
    const char* named;    // what verify's message names, or nullptr
};

TEST(ValidationAgreement, VerifyExtractAndTheServiceJudgeEveryContainerAlike) {
    const auto mutateBlock = [](const fs::path& p, bool compressed, const std::function<void(std::string&, std::uint32_t, std::uint32_t)>& change) {
        writeSingle(p, true);
        const auto index = blockIndex(p);
        std::string bytes = ts::readFile(p);
        const std::uint32_t b = blockOfKind(bytes, index, compressed);
        change(bytes, index[b], index[b + 1]);
        ts::writeFile(p, bytes);
    };
    // The sector the damaged block starts with (the first of its kind).
    const auto firstSectorOf = [](bool compressed) {
        const fs::path p = ts::scratch() / "PROBE.TWK";
        writeSingle(p, true);
        const auto index = blockIndex(p);
        return static_cast<int>(kFirst + blockOfKind(ts::readFile(p), index, compressed) * kSectorsPerBlock);
    };
    const int compressedStart = firstSectorOf(true), plainStart = firstSectorOf(false);
    const Crafted cases[] = {
        {"whole and compressed", [](const fs::path& p) { writeSingle(p, true); }, true, true, {0, 0}, nullptr},
        {"whole and plain", [](const fs::path& p) { writeSingle(p, false); }, true, true, {0, 0}, nullptr},
        {"cut to its 512-byte header",
         [](const fs::path& p) {
             writeSingle(p, false);
             fs::resize_file(p, kHeaderBytes);
         },
         false, false, {kFirst, kEnd}, "only sectors 16 to 16 of 16 to 112 are stored"},
        // Decodes far enough for its first sector, then runs past its payload.
        {"compressed block with a token past its end",
         [&](const fs::path& p) {
             mutateBlock(p, true, [](std::string& bytes, std::uint32_t, std::uint32_t end) {
                 bytes.replace(end - 5, 5, std::string("\xFF\xFF\xFF\x0F\x01", 5));
             });
         },
         false, false, {compressedStart, compressedStart + 16}, "of track 1"},
        // The same bytes taken as a plain block: shorter than its 16 sectors.
        {"compressed block marked plain",
         [&](const fs::path& p) {
             mutateBlock(p, true, [](std::string& bytes, std::uint32_t at, std::uint32_t end) {
                 storeLe16(reinterpret_cast<std::uint8_t*>(bytes.data() + at), static_cast<std::uint16_t>(end - at - 3));
             });
         },
         false, false, {compressedStart, compressedStart + 16}, "of track 1"},
        // A plain block's header claiming compression: its bytes do not decode.
        {"plain block marked compressed",
         [&](const fs::path& p) {
             mutateBlock(p, false, [](std::string& bytes, std::uint32_t at, std::uint32_t end) {
                 storeLe16(reinterpret_cast<std::uint8_t*>(bytes.data() + at), static_cast<std::uint16_t>(0x8000 | (end - at - 2)));
             });
         },
         false, false, {plainStart, plainStart + 16}, "of track 1"},
        // Sound, with nothing to extract and no data sector to serve.
        {"built without its data track", [](const fs::path& p) { writeWithoutData(p); }, true, false, {kFirst, kEnd},
         nullptr},
    };
    BlockCache cache(1 << 20);
    for (const Crafted& k : cases) {
        SCOPED_TRACE(k.name);
        const fs::path path = ts::scratch() / "CRAFTED.TWK";
        fs::remove(path);
        k.make(path);

        const auto verify = ts::runProgram("twk", {"verify", path.string()});
        EXPECT_EQ(verify.exitCode, k.sound ? 0 : 1) << verify.out << verify.err;
        if (k.named) {
            EXPECT_NE(verify.err.find(k.named), std::string::npos) << verify.err;
        }
        const auto extract = ts::runProgram("twk", {"extract", "--force", path.string(), (ts::scratch() / "out.iso").string()});
        EXPECT_EQ(extract.exitCode, k.extracts ? 0 : 1) << extract.err;

        // The service: every sector of the data track one at a time, as NBD
        // clients read at random.
        auto disc = Disc::open(path, cache, 2);
        ASSERT_TRUE(disc) << disc.message();
        std::vector<std::uint8_t> sector(kSectorSize);
        for (std::uint32_t lba = kFirst; lba < kEnd; ++lba) {
            const Status read = (*disc)->read(std::uint64_t{lba} * kSectorSize, sector);
            const bool refused = static_cast<int>(lba) >= k.refused.first && static_cast<int>(lba) < k.refused.second;
            EXPECT_EQ(read.ok(), !refused) << "sector " << lba << ": " << read.message();
        }
        (*disc)->eject();
    }
}

}  // namespace
}  // namespace driver
