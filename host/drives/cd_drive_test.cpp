/*
 * Tests the CD drive layer on generated images and, when the folder is present, on peer sample
 * images. They cover image drives built from cue sheets (sessions, pregaps, damaged-range
 * sidecars, runs of sectors), errors from cue sheets and sidecars, and raw sectors rebuilt from
 * 2048-byte images. They also cover reading files through readCdFile by drive letter, the device
 * server answering Windows-style requests, and SCSI TOC encoding and decoding. twoSessionDisc
 * writes fresh files into a scratch folder on each call.
 */
#include "host/drives/cd_drive.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "host/drives/cd_drive_device.h"
#include "host/drives/cd_drive_files.h"
#include "host/drives/cd_image.h"
#include "host/drives/cd_image_sector.h"
#include "host/drives/drives.h"
#include "tests/test_support.h"

namespace host::cd {
namespace {

namespace fs = std::filesystem;

// Tests that need these images skip when this folder is absent.
const fs::path kPeerData = fs::path(SOLVANE_SOURCE_DIR) / "../shared/peer-data/libcdio";

// A two-session disc: 30 audio sectors, then a MODE1/2048 track in session 2.
fs::path twoSessionDisc(const std::string& damaged = {}) {
    auto dir = testsupport::scratch();
    // The audio track's 30 sectors are filled with 0x11, which the raw audio read in the
    // device-server test checks.
    testsupport::writeFile(dir / "a.bin", std::string(30 * 2352, '\x11'));
    std::string data;
    // Data sector i is filled with byte i, so a read can be checked by its first byte.
    for (int i = 0; i < 40; ++i) data.append(2048, static_cast<char>(i));
    testsupport::writeFile(dir / "d.iso", data);
    // The 150-sector PREGAP, together with the gap the layout inserts between sessions, puts the
    // data track at 30 + kSessionGap + 150.
    testsupport::writeFile(dir / "disc.cue",
                           "REM SESSION 01\nFILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                           "REM SESSION 02\nFILE \"d.iso\" BINARY\n TRACK 02 MODE1/2048\n  PREGAP 00:02:00\n"
                           "  INDEX 01 00:00:00\n");
    // When damaged is not empty, it becomes the disc.cue.damaged sidecar, with one sector or
    // FIRST-LAST range per line.
    if (!damaged.empty()) testsupport::writeFile(dir / "disc.cue.damaged", damaged);
    return dir / "disc.cue";
}

TEST(CdDrive, SessionsGapsAndDamageReadAsOnADisc) {
    std::string error;
    auto drive = openImageDrive(twoSessionDisc("# scratches\n35\n 38-39 \n"), &error);
    ASSERT_TRUE(drive) << error;
    Toc toc;
    ASSERT_EQ(drive->readToc(&toc), ERROR_SUCCESS);
    // The 30 audio sectors come first, then the session gap, then the 150-sector pregap.
    const std::uint32_t dataStart = 30 + kSessionGap + 150;
    ASSERT_EQ(toc.tracks.size(), 2u);
    EXPECT_EQ(toc.tracks[1].startLba, dataStart);
    EXPECT_EQ(toc.tracks[1].session, 2);
    EXPECT_EQ(toc.lastSessionStart, dataStart);
    // The 40 data sectors follow the start, so the lead-out is 40 past it.
    EXPECT_EQ(toc.leadOutLba, dataStart + 40);
    unsigned char sector[2352];
    struct Read {
        std::uint32_t lba;
        bool cooked;
        LONG expected;
    };
    // readSector checks for a gap before it checks for damage, so sector 35, listed as damaged but
    // lying in the gap, still reports not found rather than a CRC error.
    const Read reads[] = {
        {0, true, ERROR_INVALID_FUNCTION},        // audio is never read as data
        {0, false, ERROR_SUCCESS},                // ... but whole
        {100, false, ERROR_SECTOR_NOT_FOUND},     // the gap between sessions
        {dataStart - 1, true, ERROR_SUCCESS},     // the data track's pregap
        {dataStart + 5, true, ERROR_SUCCESS},
        {dataStart + 5, false, ERROR_SUCCESS},    // raw from a 2048-byte image
        {35, false, ERROR_SECTOR_NOT_FOUND},      // damage listed in the gap changes nothing
        {dataStart + 40, true, ERROR_SECTOR_NOT_FOUND},
    };
    for (const auto& r : reads) {
        // Raw reads ask for CD-DA below sector 30, where the audio track lies, and XA form 2
        // elsewhere.
        LONG rc = r.cooked ? drive->readCooked(r.lba, sector)
                           : drive->readRaw(r.lba, r.lba < 30 ? RawMode::Cdda : RawMode::XaForm2, sector);
        EXPECT_EQ(rc, r.expected) << r.lba;
    }
    // Asking for CD-DA on a data sector is refused as well.
    EXPECT_EQ(drive->readRaw(dataStart, RawMode::Cdda, sector), ERROR_INVALID_FUNCTION);
    // This damage is a range of two sectors inside the data track; the sector just before it still
    // reads.
    auto damagedDrive = openImageDrive(twoSessionDisc(std::to_string(dataStart + 3) + "-" + std::to_string(dataStart + 4)), &error);
    ASSERT_TRUE(damagedDrive) << error;
    EXPECT_EQ(damagedDrive->readCooked(dataStart + 2, sector), ERROR_SUCCESS);
    EXPECT_EQ(damagedDrive->readCooked(dataStart + 3, sector), ERROR_CRC);
    EXPECT_EQ(damagedDrive->readRaw(dataStart + 4, RawMode::XaForm2, sector), ERROR_CRC);
}

// A run of sectors read in one piece equals the sectors read one by one, on
// 2048-byte and raw Mode 1 images; damage, a track's end and audio fall back
// to single sectors with their errors.
TEST(CdDrive, RunsOfSectorsReadAsSingleSectorsDo) {
    std::string error;
    const std::uint32_t dataStart = 30 + kSessionGap + 150;
    // Sector dataStart + 30 is damaged, so any run covering it must fail just as the single reads
    // do.
    auto iso = openImageDrive(twoSessionDisc(std::to_string(dataStart + 30)), &error);
    ASSERT_TRUE(iso) << error;
    const fs::path raw = testsupport::scratch() / "raw";
    fs::create_directories(raw);
    std::string bin;
    // Each of the 40 raw Mode 1 sectors carries user data filled with lba * 7 cut to a byte,
    // wrapped by encodeMode1Sector in sync, header and EDC/ECC.
    for (std::uint32_t lba = 0; lba < 40; ++lba) {
        std::array<std::uint8_t, kUserDataSize> data;
        data.fill(static_cast<std::uint8_t>(lba * 7));
        std::array<std::uint8_t, kRawSectorSize> sector{};
        encodeMode1Sector(lba, data, sector);
        bin.append(reinterpret_cast<const char*>(sector.data()), sector.size());
    }
    testsupport::writeFile(raw / "d.bin", bin);
    testsupport::writeFile(raw / "d.cue", "FILE \"d.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n");
    auto rawDrive = openImageDrive(raw / "d.cue", &error);
    ASSERT_TRUE(rawDrive) << error;

    // The third case ends 5 sectors past the lead-out at dataStart + 40; the second covers the
    // damaged sector at dataStart + 30.
    struct Case {
        CdDrive* drive;
        std::uint32_t lba, count;
        LONG expected;
    } cases[] = {
        {iso.get(), dataStart, 30, ERROR_SUCCESS},
        {iso.get(), dataStart + 20, 15, ERROR_CRC},                  // damage inside the run
        {iso.get(), dataStart + 35, 10, ERROR_SECTOR_NOT_FOUND},     // past the track's end
        {iso.get(), 20, 5, ERROR_INVALID_FUNCTION},                  // audio
        {rawDrive.get(), 3, 37, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        // Both buffers start as 0xEE, so any bytes a read leaves unwritten still take part in the
        // comparison.
        std::vector<unsigned char> run(std::size_t{c.count} * 2048, 0xEE), single(run.size(), 0xEE);
        EXPECT_EQ(c.drive->readCookedRun(c.lba, c.count, run.data()), c.expected) << c.lba;
        LONG first = ERROR_SUCCESS;
        // The single reads stop at the first error, which must equal the result of the run.
        for (std::uint32_t i = 0; i < c.count && first == ERROR_SUCCESS; ++i)
            first = c.drive->readCooked(c.lba + i, single.data() + std::size_t{i} * 2048);
        EXPECT_EQ(first, c.expected) << c.lba;
        if (c.expected == ERROR_SUCCESS) {
            EXPECT_TRUE(run == single) << c.lba;
        }
    }
}

TEST(CdDrive, MalformedSidecarsAndSessionsAreRefusedNamingTheLine) {
    std::string error;
    EXPECT_FALSE(openImageDrive(twoSessionDisc("10\n20-5\n"), &error));
    EXPECT_NE(error.find("disc.cue.damaged:2:"), std::string::npos) << error;
    EXPECT_FALSE(openImageDrive(twoSessionDisc("ten\n"), &error));
    EXPECT_NE(error.find(":1:"), std::string::npos) << error;
    // A sheet that opens in session 2, a session declared after the last track, and a session that
    // is not a number are each refused with a message naming SESSION.
    for (const char* text : {"REM SESSION 02\nFILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
                             "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nREM SESSION 03\n",
                             "REM SESSION x\n"}) {
        CueError cueError;
        EXPECT_FALSE(parseCueSheet(text, &cueError)) << text;
        EXPECT_NE(cueError.message.find("SESSION"), std::string::npos) << cueError.message;
    }
}

TEST(CdDrive, SynthesisedRawSectorsEqualARealMode1Image) {
    if (!fs::exists(kPeerData)) GTEST_SKIP() << "peer data not found at " << kPeerData;
    // The peer's raw sectors, cut to user data, must come back byte for byte.
    auto raw = testsupport::readFile(kPeerData / "isofs-m1.bin");
    std::string cooked;
    // Each 2352-byte sector's user data sits after its 16 bytes of sync and header; a trailing
    // partial sector is dropped.
    for (std::size_t at = 0; at + 2352 <= raw.size(); at += 2352) cooked += raw.substr(at + 16, 2048);
    auto iso = testsupport::scratch() / "cooked.iso";
    testsupport::writeFile(iso, cooked);
    std::string error;
    auto drive = openImageDrive(iso, &error);
    ASSERT_TRUE(drive) << error;
    unsigned char sector[2352];
    // The first and last sectors, and sectors 16 and 17, where ISO 9660 keeps its volume
    // descriptors.
    for (std::uint32_t lba : {0u, 16u, 17u, static_cast<std::uint32_t>(raw.size() / 2352 - 1)}) {
        ASSERT_EQ(drive->readRaw(lba, RawMode::XaForm2, sector), ERROR_SUCCESS);
        EXPECT_EQ(std::memcmp(sector, raw.data() + std::size_t{lba} * 2352, 2352), 0) << lba;
        EXPECT_TRUE(sectorEdcMatches(std::span<const std::uint8_t, 2352>(sector, 2352)));
    }
    // Flipping one bit of user data must break the EDC check.
    sector[100] ^= 1;
    EXPECT_FALSE(sectorEdcMatches(std::span<const std::uint8_t, 2352>(sector, 2352)));
}

TEST(CdDrive, PeerIsoImagesOpenTheirFilesOrFailCleanly) {
    if (!fs::exists(kPeerData)) GTEST_SKIP() << "peer data not found at " << kPeerData;
    struct Case {
        const char* image;
        const char* path;
        LONG expected;
    };
    const Case cases[] = {
        {"copying.iso", "G:\\copying", ERROR_SUCCESS},
        {"joliet.iso", "G:\\nothere.txt", ERROR_FILE_NOT_FOUND},
        {"bad-dir.iso", "G:\\x", ERROR_FILE_NOT_FOUND},
        {"malformed.iso", "G:\\a", ERROR_UNRECOGNIZED_VOLUME},
    };
    for (const auto& c : cases) {
        // Drive G is reassigned for each image.
        Drives::remove('G');
        ASSERT_EQ(Drives::setRawTarget('G', kPeerData / c.image), ERROR_SUCCESS);
        LONG error = ERROR_SUCCESS;
        std::string message;
        // readCdFile goes through openDiscVolume, so the malformed image fails there with
        // ERROR_UNRECOGNIZED_VOLUME before any path lookup.
        auto data = readCdFile(c.path, &error, &message);
        EXPECT_EQ(error, c.expected) << c.image << ": " << message;
        if (c.expected == ERROR_SUCCESS) {
            EXPECT_NE(data->find("GNU GENERAL PUBLIC LICENSE"), std::string::npos);
        }
    }
}

TEST(CdDeviceServer, AnswersTheNtRequestsAndRefusesMalformedOnes) {
    std::string error;
    std::shared_ptr<CdDrive> drive = openImageDrive(twoSessionDisc(), &error);
    ASSERT_TRUE(drive) << error;
    LONG status = 0;
    // The server exposes the image drive as H:, which CreateFile then opens.
    auto server = CdDeviceServer::create('H', drive, &status);
    ASSERT_TRUE(server) << status;
    HANDLE h = CreateFile("\\\\.\\H:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    unsigned char address[8];
    DWORD got = 0;
    // The 8-byte answer carries kSourceCdPort at byte 4 and the drive index at byte 6, which is 7
    // for H.
    ASSERT_TRUE(DeviceIoControl(h, 0x00041018, nullptr, 0, address, 8, &got, nullptr));
    EXPECT_EQ(address[4], kSourceCdPort);
    EXPECT_EQ(address[6], 'H' - 'A');
    const std::uint32_t dataStart = 30 + kSessionGap + 150;
    std::vector<unsigned char> buffer(4 * 2048);
    // Reading 4 sectors from dataStart + 38 returns only the 2 before the lead-out at dataStart +
    // 40; buffer[0] is 38 because data sector i holds byte i.
    ASSERT_TRUE(ReadFileAt(h, std::uint64_t{dataStart + 38} * 2048, buffer.data(), 4 * 2048, &got));
    EXPECT_EQ(got, 2u * 2048);  // the disc ends after two sectors
    EXPECT_EQ(buffer[0], 38);
    EXPECT_FALSE(ReadFileAt(h, 0, buffer.data(), 2048, &got));  // an audio sector
    // The raw-read request gives sector 29, the last audio sector, as the byte offset 29 * 2048.
    auto info = encodeRawReadInfo({std::uint64_t{29} * 2048, 1, CDDA});
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_CDROM_RAW_READ, info.data(), 16, buffer.data(), 2352, &got, nullptr));
    EXPECT_EQ(got, 2352u);
    EXPECT_EQ(buffer[0], 0x11);
    // The same request with a mode value of 7 is refused with ERROR_INVALID_PARAMETER.
    info = encodeRawReadInfo({std::uint64_t{29} * 2048, 1, 7});
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_CDROM_RAW_READ, info.data(), 16, buffer.data(), 2352, &got, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A 7-byte input to the host read-file request is refused.
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_HOST_READ_FILE, "1234567", 7, buffer.data(), 2048, &got, nullptr));
    CloseHandle(h);
}

TEST(ScsiToc, LeadOutAndNibblesAsADriveAnswers) {
    Toc toc;
    toc.firstTrack = 1, toc.lastTrack = 2, toc.leadOutLba = 5000;
    // Track 2 is data (control 0x4) at LBA 4000, and the lead-out is at 5000.
    toc.tracks = {TocTrack{1, 0x0, 1, 0, 1}, TocTrack{2, 0x4, 1, 4000, 1}};
    auto lba = encodeScsiToc(toc, false);
    // The answer is a 4-byte header plus one 8-byte descriptor each for two tracks and the
    // lead-out; its length field counts the 26 bytes after itself.
    ASSERT_EQ(lba.size(), 4u + 3 * 8);
    EXPECT_EQ(static_cast<unsigned char>(lba[1]), 26u);  // the bytes after the length field
    // Byte 1 of a descriptor packs ADR in its high nibble and control in its low nibble: ADR 1 and
    // control 4 give 0x14.
    EXPECT_EQ(static_cast<unsigned char>(lba[4 + 8 + 1]), 0x14);  // ADR 1, data
    // The third descriptor is the lead-out, track number 0xAA.
    EXPECT_EQ(static_cast<unsigned char>(lba[4 + 16 + 2]), 0xAA);
    EXPECT_EQ(static_cast<unsigned char>(lba[4 + 16 + 6]), 5000 >> 8);
    auto msf = encodeScsiToc(toc, true);
    // MSF adds 150 frames: 5150 frames at 75 per second make 68 seconds and 50 frames, that is 1
    // minute, 8 seconds, 50 frames.
    EXPECT_EQ(msf[4 + 16 + 5], 1);   // 5150 frames = 01:08:50
    EXPECT_EQ(msf[4 + 16 + 6], 8);
    EXPECT_EQ(msf[4 + 16 + 7], 50);
}

// A CDROM_TOC answer (MSF addresses) reads back as the TOC it was made of;
// answers cut short, of an odd length or without a lead-out are refused.
TEST(ScsiToc, CdromTocAnswersDecodeAndMalformedOnesAreRefused) {
    Toc toc;
    toc.firstTrack = 1, toc.lastTrack = 2, toc.leadOutLba = 5000;
    toc.tracks = {TocTrack{1, 0x4, 1, 0, 1}, TocTrack{2, 0x0, 1, 4000, 1}};
    const std::string answer = encodeScsiToc(toc, true);
    auto bytesOf = [](const std::string& s) {
        return std::vector<std::uint8_t>(s.begin(), s.end());
    };
    const auto decoded = decodeCdromToc(bytesOf(answer));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->leadOutLba, 5000u);
    ASSERT_EQ(decoded->tracks.size(), 2u);
    EXPECT_TRUE(decoded->tracks[0].isData());
    EXPECT_FALSE(decoded->tracks[1].isData());
    EXPECT_EQ(decoded->tracks[1].startLba, 4000u);
    // Dropping the lead-out descriptor and fixing the length field to match must still fail.
    std::string noLeadOut = answer.substr(0, 4 + 16);
    noLeadOut[1] = static_cast<char>(noLeadOut.size() - 2);
    std::string oddLength = answer + "x";
    oddLength[1] = static_cast<char>(oddLength.size() - 2);
    // The bad answers are too short for a header, one byte short of the declared length, missing
    // the lead-out, and not a whole number of descriptors.
    for (const std::string& bad : {answer.substr(0, 3), answer.substr(0, answer.size() - 1), noLeadOut, oddLength})
        EXPECT_FALSE(decodeCdromToc(bytesOf(bad))) << bad.size() << " bytes";
}

}  // namespace
}  // namespace host::cd
