/*
 * Tests for cue sheet parsing and CD image opening. Malformed sheets must fail and name the
 * offending line. A multi-file sheet with gaps and mixed modes must map each disc address to the
 * right file sector. FILE names must resolve only inside the sheet's folder. Plain images must
 * open only when their layout can be recognised. Each test writes its files into a scratch folder
 * and fills every byte of a sector with that sector's own value, so a read is checked by its first
 * and last bytes alone.
 */
#include "host/drives/cd_image.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/test_support.h"

namespace host::cd {
namespace {

namespace fs = std::filesystem;

// Sheets and images under the shared peer-data folder, found relative to the source tree; the test
// that uses them skips when the folder is absent.
const fs::path kPeerData = fs::path(SOLVANE_SOURCE_DIR) / "../shared/peer-data/libcdio";

// `count` sectors of `size` bytes; every byte of sector k is (first + k) & 0xFF.
std::string sectors(std::uint32_t first, std::uint32_t count, std::uint32_t size) {
    std::string bytes;
    // Filling a whole sector with one byte means any slice of it, such as the 2048 user bytes
    // inside a raw Mode 1 sector, shows the same value.
    for (std::uint32_t k = 0; k < count; ++k) bytes.append(size, static_cast<char>((first + k) & 0xFF));
    return bytes;
}

// Each case gives a sheet, the 1-based line the error must name (0 for a fault of the sheet as a
// whole, such as no TRACK or no INDEX 01), and a fragment the message must contain.
TEST(CueSheet, MalformedSheetsAreRefusedNamingTheLine) {
    struct Case {
        const char* text;
        int line;
        const char* fragment;
    };
    const Case cases[] = {
        {"TRACK 01 AUDIO\n", 1, "before any FILE"},
        {"FILE \"a.bin\" BINARY\nINDEX 01 00:00:00\n", 2, "before any TRACK"},
        {"FILE \"a.bin\" BINARY\nTRACK 01 MODE3_FORM1\n", 2, "mode"},
        {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:100\n", 3, "mm:ss:ff"},
        {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n", 3, "mm:ss:ff"},
        {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 xx:yy:0\n", 3, "mm:ss:ff"},
        {"CATALOG 123\nFILE \"a.bin\" BINARY\n", 1, "CATALOG"},
        {"FILE \"a.bin BINARY\n", 1, "quote"},
        {"FILE \"a.bin\" WAVE\n", 1, "not supported"},
        {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 03 AUDIO\n", 4, "does not follow"},
        {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
         "TRACK 03 AUDIO\nINDEX 01 00:00:00\nINDEX 03 00:01:00\n", 8, "out of order"},
        {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:02:00\n", 3, "must be 00:00:00"},
        {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
         "INDEX 02 00:00:00\nTRACK 03 AUDIO\nINDEX 00 00:00:10\nINDEX 01 00:00:05\n", 9, "backwards"},
        {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nPREGAP 00:02:00\n", 4, "PREGAP after INDEX"},
        {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\n", 0, "no INDEX 01"},
        {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nBOGUS 1\n", 3, "unknown"},
        {"REM nothing\n", 0, "no TRACK"},
    };
    for (const auto& c : cases) {
        CueError error;
        // parseCueSheet works on text alone, so no FILE named here has to exist; loadCueSheet in a
        // later test also checks the files.
        EXPECT_FALSE(parseCueSheet(c.text, &error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_NE(error.message.find(c.fragment), std::string::npos) << error.message;
    }
}

TEST(CueSheet, SeveralFilesGapsAndModesLayOutAsOneDisc) {
    auto dir = testsupport::scratch();
    // data.bin: track 1, 20 raw Mode 1 sectors. Music.BIN: track 2 (10 sectors of
    // INDEX 00, then 30 of INDEX 01) and track 3 (25). last.bin: track 4 in Mode 2.
    testsupport::writeFile(dir / "data.bin", sectors(0, 20, 2352));
    // 65 sectors: 10 for track 2's INDEX 00, 30 for its INDEX 01, and 25 for track 3.
    testsupport::writeFile(dir / "Music.BIN", sectors(100, 65, 2352));
    testsupport::writeFile(dir / "last.bin", sectors(200, 12, 2336) + "tail");  // a partial sector is ignored
    // CRLF line ends, indentation, REM lines and a Windows path whose base name differs in case
    // from data.bin all have to be accepted, and so does music.bin naming Music.BIN.
    testsupport::writeFile(dir / "disc.cue",
                           "REM made by hand\r\nCATALOG 0000012345678\r\n"
                           "FILE \"C:\\RIPS\\DATA.BIN\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
                           "FILE \"music.bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    FLAGS DCP PRE\r\n    PREGAP 00:00:05\r\n"
                           "    INDEX 00 00:00:00\r\n    INDEX 01 00:00:10\r\n"
                           "  TRACK 03 AUDIO\r\n    INDEX 01 00:00:40\r\n    POSTGAP 00:00:03\r\n"
                           "FILE \"last.bin\" BINARY\r\n  TRACK 04 MODE2/2336\r\n    INDEX 01 00:00:00\r\n");
    std::string error;
    auto image = CdImage::open(dir / "disc.cue", &error);
    ASSERT_TRUE(image) << error;
    const auto& sheet = image->layout();
    EXPECT_EQ(sheet.catalog, "0000012345678");
    ASSERT_EQ(sheet.tracks.size(), 4u);
    struct Expect {
        std::uint32_t pregap, start, end;
    };
    // Track 2's pregap opens at 20 with 5 generated frames (20-24), then its 10 INDEX 00 file
    // sectors (25-34), so INDEX 01 is at 35 and its 30 sectors end at 65. Track 3's 25 sectors run
    // 65-89 and its 3-frame postgap 90-92, ending at 93. Track 4's 12 whole 2336-byte sectors end
    // at 105.
    const Expect expected[] = {{0, 0, 20}, {20, 35, 65}, {65, 65, 93}, {93, 93, 105}};
    for (std::size_t t = 0; t < 4; ++t) {
        EXPECT_EQ(sheet.tracks[t].pregapLba, expected[t].pregap) << t;
        EXPECT_EQ(sheet.tracks[t].startLba, expected[t].start) << t;
        EXPECT_EQ(sheet.tracks[t].endLba, expected[t].end) << t;
    }
    EXPECT_TRUE(sheet.tracks[1].digitalCopyPermitted && sheet.tracks[1].preEmphasis);
    EXPECT_EQ(image->sectorCount(), 105u);

    // Each disc address reads its own sector: (address -> expected fill byte, or -1 for generated silence).
    struct Read {
        std::uint32_t lba;
        int fill;
        std::size_t size;
    };
    // Fill bytes follow from that layout: address 35 is Music.BIN sector 10, so its fill is 100 +
    // 10 = 110, and address 89 is sector 64, fill 164. Data tracks give 2048 bytes, while audio
    // and generated gaps give 2352.
    const Read reads[] = {{0, 0, 2048},   {19, 19, 2048},  {20, -1, 2352}, {24, -1, 2352}, {25, 100, 2352},
                          {35, 110, 2352}, {64, 139, 2352}, {65, 140, 2352}, {89, 164, 2352}, {90, -1, 2352},
                          {93, 200, 2048}, {104, 211, 2048}};
    unsigned char buffer[2352];
    for (const auto& r : reads) {
        std::size_t got = 0;
        ASSERT_EQ(image->readSector(r.lba, SectorFormat::UserData, buffer, sizeof buffer, &got), ERROR_SUCCESS) << r.lba;
        EXPECT_EQ(got, r.size) << r.lba;
        unsigned char want = r.fill < 0 ? 0 : static_cast<unsigned char>(r.fill);
        EXPECT_EQ(buffer[0], want) << r.lba;
        EXPECT_EQ(buffer[got - 1], want) << r.lba;
    }
    std::size_t got = 0;
    // 105 is one past the last sector.
    EXPECT_EQ(image->readSector(105, SectorFormat::UserData, buffer, sizeof buffer, &got), ERROR_SECTOR_NOT_FOUND);
    EXPECT_EQ(image->readSector(0, SectorFormat::UserData, buffer, 100, &got), ERROR_INSUFFICIENT_BUFFER);
    // Track 1 stores full 2352-byte sectors, so a raw read works; address 100 lies in the Mode
    // 2/2336 track, where the test expects a raw read to be refused.
    EXPECT_EQ(image->readSector(0, SectorFormat::Raw, buffer, sizeof buffer, &got), ERROR_SUCCESS);
    EXPECT_EQ(got, 2352u);
    EXPECT_EQ(image->readSector(100, SectorFormat::Raw, buffer, sizeof buffer, &got), ERROR_NOT_SUPPORTED);
    // 36 falls inside track 2's INDEX 01 range, 35-64.
    EXPECT_EQ(image->trackAt(36)->number, 2);
    EXPECT_EQ(image->firstDataTrack()->number, 1);
}

TEST(CueSheet, FilesResolveOnlyBesideTheSheet) {
    auto dir = testsupport::scratch();
    testsupport::writeFile(dir / "secret.bin", sectors(0, 4, 2352));
    testsupport::writeFile(dir / "cd" / "short.bin", sectors(0, 4, 2352));
    // Each sheet sits in dir/cd. ../secret.bin exists one level up and is still not found, and so
    // is an absolute path. short.bin holds 4 sectors, so a track 2 at frame 10 starts past its
    // end, and one at frame 4 starts exactly at its end with no sectors left.
    const std::pair<const char*, const char*> cases[] = {
        {"FILE \"../secret.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "not found"},
        {"FILE \"/etc/hostname\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "not found"},
        {"FILE \"short.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:10\n", "shorter"},
        {"FILE \"short.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:04\n", "no sectors"},
    };
    for (const auto& [text, fragment] : cases) {
        testsupport::writeFile(dir / "cd" / "x.cue", text);
        CueError error;
        // loadCueSheet, unlike parseCueSheet, checks the named files on disk.
        EXPECT_FALSE(loadCueSheet(dir / "cd" / "x.cue", &error)) << text;
        EXPECT_NE(error.message.find(fragment), std::string::npos) << error.message;
    }
}

TEST(CueSheet, PeerSheetsReadOrFailCleanly) {
    if (!fs::exists(kPeerData)) GTEST_SKIP() << "peer data not found at " << kPeerData;
    std::string error;
    auto cdda = CdImage::open(kPeerData / "cdda.cue", &error);  // its FILE says "CDDA.BIN"
    ASSERT_TRUE(cdda) << error;
    ASSERT_EQ(cdda->layout().tracks.size(), 1u);
    EXPECT_EQ(cdda->layout().tracks[0].mode, TrackMode::Audio);
    // 710304 bytes / 2352 = 302 sectors.
    EXPECT_EQ(cdda->sectorCount(), 710304u / 2352);
    // An all-audio disc has no data track.
    EXPECT_EQ(cdda->firstDataTrack(), nullptr);
    auto data = CdImage::open(kPeerData / "isofs-m1.cue", &error);
    ASSERT_TRUE(data) << error;
    EXPECT_EQ(data->layout().tracks[0].mode, TrackMode::Mode1_2352);
    for (const char* bad : {"bad-cat1.cue", "bad-cat2.cue", "bad-cat3.cue", "bad-mode1.cue", "bad-msf-1.cue",
                            "bad-msf-2.cue", "bad-msf-3.cue"}) {
        EXPECT_FALSE(CdImage::open(kPeerData / bad, &error)) << bad;
        EXPECT_NE(error.find(std::string(bad) + ":"), std::string::npos) << error;  // names file and line
    }
    // Formats that are not read are refused by name, not misread as 2048-byte data.
    const std::pair<const char*, const char*> unread[] = {
        {"cdda.toc", "cdrdao TOC"}, {"isofs-m1.toc", "cdrdao TOC"}, {"p1.nrg", "Nero NRG"}, {"cdda.bin", "cue sheet"}};
    for (const auto& [name, format] : unread) {
        error.clear();
        EXPECT_FALSE(CdImage::open(kPeerData / name, &error)) << name;
        EXPECT_NE(error.find(std::string(name) + ": "), std::string::npos) << error;
        EXPECT_NE(error.find(format), std::string::npos) << error;
    }
}

// An ISO 9660 image of `sectors` 2048-byte sectors: zeros but for the
// primary volume descriptor's "CD001" at sector 16.
std::string isoImage(std::uint32_t sectors) {
    std::string bytes(std::size_t{sectors} * 2048, '\0');
    // The literal is split so the hex escape \x01 ends before the C, which would otherwise be read
    // as part of it; the 6 bytes are the type byte and CD001, placed at byte 16 × 2048 = 32768.
    bytes.replace(16 * 2048, 6, "\x01" "CD001");
    return bytes;
}

TEST(PlainImage, OnlyImagesThatAreReadAsTheyAreOpenWithoutACueSheet) {
    const auto dir = testsupport::scratch();
    std::string raw1 = sectors(0, 40, 2352);  // 40 raw Mode 1 sectors: each starts with the sync pattern
    // The length 12 is given explicitly because the pattern starts with a zero byte, which would
    // end a plain C string.
    for (std::size_t k = 0; k < 40; ++k) raw1.replace(k * 2352, 12, std::string("\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0", 12));
    // An ISO image followed by a 12-byte trailer that starts with NER5, with only its last byte
    // set.
    std::string nrg = isoImage(20) + "NER5" + std::string(8, '\0');
    nrg[nrg.size() - 1] = 4;
    struct Case {
        const char* name;
        std::string bytes;
        std::uint32_t sectors;  // 0: refused
        const char* refusal;    // part of the message when refused
    };
    // The 128-sector music.bin is 128 × 2352 = 301056 = 147 × 2048 bytes, a whole number of
    // 2048-byte sectors, yet byte 32768 lies in its sector 13 with fill 14 rather than a CD001
    // descriptor. disc.NRG holds a valid ISO image and differs from disc.iso only in name.
    const Case cases[] = {
        {"disc.iso", isoImage(20), 20, nullptr},
        {"DISC.BIN", isoImage(20), 20, nullptr},           // an ISO image called .bin
        {"mode1.bin", raw1, 40, nullptr},                  // raw Mode 1, no cue sheet needed
        {"music.bin", sectors(1, 40, 2352), 0, "cue sheet"},  // CD-DA: only its cue sheet says so
        {"music.img", sectors(1, 39, 2352), 0, "cue sheet"},  // 2352-byte sectors, not 2048-byte ones
        {"music.bin", sectors(1, 128, 2352), 0, "cue sheet"},  // also a multiple of 2048 bytes
        {"disc.toc", "CD_DA\nTRACK AUDIO\nFILE \"disc.bin\" 0\n", 0, "cdrdao TOC"},
        {"disc.NRG", isoImage(20), 0, "Nero NRG"},
        {"renamed.iso", nrg, 0, "Nero NRG"},  // known by its footer
    };
    for (const auto& c : cases) {
        const auto path = dir / c.name;
        testsupport::writeFile(path, c.bytes);
        std::string error;
        auto image = CdImage::open(path, &error);
        if (c.sectors) {
            ASSERT_TRUE(image) << c.name << ": " << error;
            EXPECT_EQ(image->sectorCount(), c.sectors) << c.name;
        } else {
            EXPECT_FALSE(image) << c.name;
            EXPECT_NE(error.find(path.string() + ": "), std::string::npos) << error;
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            EXPECT_NE(error.find("read as cue sheets"), std::string::npos) << error;  // says what is read
        }
    }
}

}  // namespace
}  // namespace host::cd
