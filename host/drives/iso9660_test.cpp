#include "host/drives/iso9660.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "host/drives/cd_image.h"
#include "tests/test_support.h"

namespace host::iso9660 {
namespace {

namespace fs = std::filesystem;

const fs::path kPeerData = fs::path(SOLVANE_SOURCE_DIR) / "../shared/peer-data/libcdio";

// An ISO 9660 image made by genisoimage with the given volume label.
std::string makeIso(const std::string& label) {
    auto dir = testsupport::scratch();
    testsupport::writeFile(dir / "tree" / "AUTORUN.INF", "[autorun]\n");
    auto iso = dir / "disc.iso";
    auto run = testsupport::runCommand({"genisoimage", "-quiet", "-V", label, "-o", iso.string(), (dir / "tree").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return testsupport::readFile(iso);
}

std::optional<PrimaryVolume> readFromBytes(const std::string& image, std::string* error) {
    return readPrimaryVolume(
        [&](std::uint32_t lba, unsigned char* out) {
            std::uint64_t offset = std::uint64_t{lba} * kSectorSize;
            if (offset + kSectorSize > image.size()) return false;
            std::memcpy(out, image.data() + offset, kSectorSize);
            return true;
        },
        error);
}

TEST(Iso9660, ReadsTheLabelAndSizeOfARealImage) {
    auto image = makeIso("GAMES_DISC_1");
    std::string error;
    auto volume = readFromBytes(image, &error);
    ASSERT_TRUE(volume) << error;
    EXPECT_EQ(volume->volumeId, "GAMES_DISC_1");
    EXPECT_EQ(volume->logicalBlockSize, 2048);
    EXPECT_EQ(std::uint64_t{volume->volumeSpaceSize} * 2048, image.size());
    EXPECT_NE(volume->serialNumber, 0u);
}

TEST(Iso9660, BrokenDescriptorsAreRefused) {
    const std::string good = makeIso("LABEL");
    const std::size_t pvd = 16 * kSectorSize;
    struct Case {
        const char* what;
        std::size_t offset;  // within the primary descriptor
        unsigned char value;
        const char* fragment;
    };
    const Case cases[] = {
        {"identifier", 1, 'X', "CD001"},
        {"space size halves disagree", 80, 0x7F, "disagree"},
        {"block size", 128 + 1, 0x0B, "disagree"},
        {"root record length", 156, 20, "root directory record"},
        {"root extent past the end", 156 + 2 + 3, 0x10, "disagree"},
    };
    for (const auto& c : cases) {
        std::string image = good;
        image[pvd + c.offset] = static_cast<char>(c.value);
        std::string error;
        EXPECT_FALSE(readFromBytes(image, &error)) << c.what;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << c.what << ": " << error;
    }
    // Consistent but impossible values are refused too.
    std::string image = good;
    for (std::size_t i : {128u, 131u}) image[pvd + i] = 0;  // block size 0x0B00 in both halves
    image[pvd + 129] = image[pvd + 130] = 0x0B;
    std::string error;
    EXPECT_FALSE(readFromBytes(image, &error));
    EXPECT_NE(error.find("logical block size"), std::string::npos) << error;
    // A set without a terminator or primary descriptor ends within the bound.
    image = good;
    for (std::size_t s = 16; s * kSectorSize < image.size(); ++s) image[s * kSectorSize] = 2;
    EXPECT_FALSE(readFromBytes(image, &error));
    EXPECT_FALSE(readFromBytes(good.substr(0, 17 * kSectorSize - 1), &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

// A later session's volume may count its space from the session's start
// while its root directory sits at an absolute disc address.
TEST(Iso9660, ALaterSessionsRootMayCarryAnAbsoluteAddress) {
    std::string image = makeIso("SESSION2");
    const std::size_t pvd = 16 * kSectorSize;
    auto volume = readFromBytes(image, nullptr);
    ASSERT_TRUE(volume);
    const std::uint32_t absolute = volume->rootExtent + 12000;
    for (std::size_t i = 0; i < 4; ++i) {
        image[pvd + 158 + i] = static_cast<char>(absolute >> (8 * i));       // little-endian half
        image[pvd + 158 + 7 - i] = static_cast<char>(absolute >> (8 * i));   // big-endian half
    }
    std::vector<unsigned char> sector(image.begin() + pvd, image.begin() + pvd + kSectorSize);
    std::string error;
    EXPECT_FALSE(parsePrimaryVolumeDescriptor(sector, &error));
    EXPECT_NE(error.find("root directory outside the volume"), std::string::npos) << error;
    auto session = parsePrimaryVolumeDescriptor(sector, &error, 12000);
    ASSERT_TRUE(session) << error;
    EXPECT_EQ(session->rootExtent, absolute);
    EXPECT_FALSE(parsePrimaryVolumeDescriptor(sector, &error, 13000));
}

// A data track's volume is found 16 sectors into the track, except that a
// first data track shown at 16 or below (a built image's table of contents
// moves a track that began at 0 there) keeps it at the disc's sector 16.
TEST(Iso9660, ATracksVolumeIsFoundWhereverTheTableOfContentsStartsIt) {
    const std::string iso = makeIso("PLACED");
    struct Case {
        std::uint32_t isoAt;       // disc sector of the ISO image's sector 0
        std::uint32_t trackStart;  // where the table of contents starts the track
        std::optional<std::uint32_t> volumeStart;
    };
    const Case cases[] = {
        {0, 0, 0},         // a disc's first track
        {0, 16, 0},        // the same track in a built image: start moved past the system area
        {0, 10, 0},
        {10, 10, 10},      // a track that really starts at 10
        {300, 300, 300},   // a later session
        {300, 16, std::nullopt},
        {300, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.isoAt) + " " + std::to_string(c.trackStart));
        const std::string disc = std::string(std::size_t{c.isoAt} * kSectorSize, '\0') + iso;
        std::vector<std::uint32_t> reads;
        std::string error;
        std::uint32_t volumeStart = 12345;
        const auto volume = readTrackVolume(
            [&](std::uint32_t lba, unsigned char* out) {
                reads.push_back(lba);
                if ((std::uint64_t{lba} + 1) * kSectorSize > disc.size()) return false;
                std::memcpy(out, disc.data() + std::size_t{lba} * kSectorSize, kSectorSize);
                return true;
            },
            c.trackStart, &error, &volumeStart);
        if (c.volumeStart) {
            ASSERT_TRUE(volume) << error;
            EXPECT_EQ(volume->volumeId, "PLACED");
            EXPECT_EQ(volumeStart, *c.volumeStart);
        } else {
            EXPECT_FALSE(volume);
            EXPECT_NE(error.find("no ISO 9660 volume descriptor"), std::string::npos) << error;
            EXPECT_EQ(volumeStart, 12345u);
        }
        for (std::uint32_t lba : reads) EXPECT_GE(lba, 16u) << "never the system area";
    }
}

TEST(Iso9660, PeerImagesReadOrFailCleanly) {
    if (!fs::exists(kPeerData)) GTEST_SKIP() << "peer data not found at " << kPeerData;
    for (const char* name : {"copying.iso", "copying-rr.iso", "joliet.iso", "deep-directory.iso", "multi_extent_8k.iso"}) {
        std::string error;
        auto volume = readFromBytes(testsupport::readFile(kPeerData / name), &error);
        ASSERT_TRUE(volume) << name << ": " << error;
        EXPECT_FALSE(volume->volumeId.empty()) << name;
    }
    for (const char* name : {"bad-dir.iso", "malformed.iso", "malformed2.iso"}) {
        std::string error;
        auto volume = readFromBytes(testsupport::readFile(kPeerData / name), &error);
        if (!volume) {
            EXPECT_FALSE(error.empty()) << name;  // either readable descriptors or a stated fault
        }
        for (char c : volume ? volume->volumeId : std::string()) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << name;
    }
    // The label of the Mode 1 raw peer disc comes through the cue/bin reader.
    std::string error;
    auto disc = cd::CdImage::open(kPeerData / "isofs-m1.cue", &error);
    ASSERT_TRUE(disc) << error;
    auto volume = readPrimaryVolume(
        [&](std::uint32_t lba, unsigned char* out) {
            std::size_t got = 0;
            return disc->readSector(lba, cd::SectorFormat::UserData, out, kSectorSize, &got) == 0 && got == kSectorSize;
        },
        &error);
    ASSERT_TRUE(volume) << error;
    EXPECT_EQ(volume->volumeId, "CDROM");
}

}  // namespace
}  // namespace host::iso9660
