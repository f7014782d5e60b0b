/*
 * Runs mkdisc as a separate program and checks what it writes. Two runs with the same options must
 * give byte-identical .bin files. Their data sectors must have a valid EDC, mode byte and address,
 * and their audio must not be silence. Help and bad input must give clear messages with a non-zero
 * exit. Damaged ranges must be readable through CdImage from the sidecar, and the sidecar must be
 * gone once the disc is written again without damage.
 */
#include <gtest/gtest.h>

#include "host/drives/cd_image.h"
#include "host/drives/cd_image_sector.h"
#include "tests/test_support.h"

namespace mkdisc {
namespace {

namespace fs = std::filesystem;

TEST(Mkdisc, SameOptionsGiveTheSameFilesWithRealSectors) {
    std::string first;
    // Each run gets its own scratch folder, so the second run cannot overwrite or reuse the first
    // run's files.
    for (int run = 0; run < 2; ++run) {
        auto cue = testsupport::scratch() / ("r" + std::to_string(run)) / "disc.cue";
        fs::create_directories(cue.parent_path());
        auto result = testsupport::runProgram("mkdisc", {"-k", "mixed", "--autorun", "-o", cue.string()});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        auto bin = testsupport::readFile(cue.parent_path() / "disc.bin");
        if (run == 0) first = bin;
        else EXPECT_TRUE(bin == first) << "two runs differ";
    }
    // Data sectors carry sync, their own address and a matching EDC; audio is not silence.
    for (std::uint32_t lba : {0u, 16u, 100u}) {
        // A sector starts at LBA × 2352 bytes into the .bin file; for example, LBA 16 starts at
        // byte 37632.
        auto sector = reinterpret_cast<const std::uint8_t*>(first.data()) + std::size_t{lba} * 2352;
        EXPECT_TRUE(host::cd::sectorEdcMatches(std::span<const std::uint8_t, 2352>(sector, 2352))) << lba;
        // Byte 15 of a raw data sector is the mode byte, and 1 means Mode 1.
        EXPECT_EQ(sector[15], 1);
    }
    // Bytes 12 to 14 hold the BCD address of LBA + 150. For LBA 16 that is 166 frames, which is 0
    // minutes, 2 seconds and 16 frames, giving the bytes 00 02 16. Byte 15 is the mode.
    auto sector16 = first.substr(16 * 2352 + 12, 4);
    EXPECT_EQ(sector16, std::string("\x00\x02\x16\x01", 4));  // 00:02:16, mode 1
    auto image = host::cd::CdImage::open(testsupport::scratch() / "r0" / "disc.cue", nullptr);
    ASSERT_TRUE(image);
    // tracks[1] is the mixed disc's first audio track. The sector checked starts 44100 bytes into
    // it, which is a quarter second of CD audio at 176400 bytes a second.
    auto audioStart = std::size_t{image->layout().tracks[1].startLba} * 2352;
    EXPECT_NE(first.substr(audioStart + 44100, 2352), std::string(2352, '\0'));
}

TEST(Mkdisc, HelpAndBadInputAreClear) {
    auto help = testsupport::runProgram("mkdisc", {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("cd-extra"), std::string::npos);
    auto out = (testsupport::scratch() / "x.cue").string();
    struct Case {
        std::vector<std::string> args;
        const char* fragment;
    };
    // Each case must exit non-zero and put its fragment on stderr. The fragment is the offending
    // value or the reason.
    const Case cases[] = {
        {{"-k", "floppy", "-o", out}, "floppy"},
        {{"-k", "audio", "--audio-tracks", "0", "-o", out}, "at least one audio track"},
        {{"-k", "mixed", "--audio-tracks", "99", "-o", out}, "at most 99 tracks"},
        {{"-k", "data", "--damaged", "9-3", "-o", out}, "9-3"},
        {{"-k", "data", "-o", "/nonexistent/dir/x.cue"}, "/nonexistent/dir"},
    };
    for (const auto& c : cases) {
        auto run = testsupport::runProgram("mkdisc", c.args);
        EXPECT_NE(run.exitCode, 0) << c.fragment;
        EXPECT_NE(run.err.find(c.fragment), std::string::npos) << run.err;
    }
}

TEST(Mkdisc, DamagedRangesGoToTheSidecar) {
    auto cue = testsupport::scratch() / "bad.cue";
    auto run = testsupport::runProgram("mkdisc", {"-k", "data", "--damaged", "20-30", "--damaged", "40", "-o", cue.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto image = host::cd::CdImage::open(cue, nullptr);
    ASSERT_TRUE(image);
    // The range 20-30 is inclusive, so 25 is damaged and 31 is not; 40 is a single sector.
    EXPECT_TRUE(image->isDamaged(25) && image->isDamaged(40));
    EXPECT_FALSE(image->isDamaged(31));
    // Writing again without damage removes the stale sidecar.
    run = testsupport::runProgram("mkdisc", {"-k", "data", "-o", cue.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The sidecar's path is the cue path with ".damaged" appended.
    EXPECT_FALSE(fs::exists(cue.string() + ".damaged"));
}

}  // namespace
}  // namespace mkdisc
