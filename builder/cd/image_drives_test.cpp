/*
 * Checks that an attached image keeps its letter on a second attach, gets its own Windows 95
 * device, is not a folder drive, and reads the same table of contents on both system paths as the
 * same cue sheet attached as G:. A second test fills D: to Y: with folder drives and expects
 * attaching to fail with the message naming the file.
 */
#include "builder/cd/image_drives.h"

#include <gtest/gtest.h>

#include "builder/cd/cd_access.h"
#include "builder/cd/cd_test_support.h"
#include "common/driver_requests.h"
#include "host/drives/drives.h"
#include "host/registry/system.h"
#include "tests/test_support.h"

namespace builder::cd {
namespace {

// Answers yes to every message box, so CdAccess never waits on one.
class Quiet : public host::MessageBoxPort {
public:
    int show(std::string_view, std::string_view, host::UINT) override { return host::IDYES; }
};

// The table of contents of the disc in `letter`, as the build reads it.
DiscDescription tocOf(char letter) {
    Quiet quiet;
    FastClock clock;
    CdAccess access(quiet, clock);
    DiscDescription disc;
    // The inverse of DiscDescription::letter(): G gives drive number 7.
    disc.driveNumber = static_cast<std::uint8_t>(letter - 0x40);
    EXPECT_EQ(access.ReadToc(letter, disc), TocResult::Ok);
    return disc;
}

TEST(ImageDrives, AnImageReadsAsTheSameImageAttachedAsADriveOnBothPaths) {
    host::Drives::ensureDefaults();
    const auto cue = testing::makeDisc("cd-extra", {"--audio-tracks", "2", "--track-seconds", "1"});
    std::string error;
    const char letter = AttachImage(cue, &error);
    ASSERT_NE(letter, 0) << error;
    EXPECT_EQ(AttachedImage(letter), cue);
    EXPECT_EQ(AttachImage(cue, &error), letter) << "the same file keeps its drive";
    EXPECT_NE(Win95CdDevice(letter), std::string(common::kWin95Device));
    EXPECT_EQ(Win95CdDevice('G'), std::string(common::kWin95Device));
    EXPECT_FALSE(host::Drives::find(letter)->folder);

    // The same cue sheet attached the usual way gives G: as the reference drive.
    testing::attach('G', cue);
    for (bool nt : {false, true}) {
        SCOPED_TRACE(nt ? "nt" : "win95");
        // The path switch is set per loop pass, so both tocOf calls read through the same system
        // path.
        testing::SystemPath path(nt, 'G');
        const DiscDescription drive = tocOf('G'), file = tocOf(letter);
        EXPECT_EQ(file.trackCount, drive.trackCount);
        EXPECT_EQ(file.firstTrack, drive.firstTrack);
        EXPECT_EQ(file.lastTrack, drive.lastTrack);
        EXPECT_EQ(file.leadOut, drive.leadOut);
        for (int t = 0; t < drive.trackCount; ++t) {
            EXPECT_EQ(file.tracks[t].start, drive.tracks[t].start) << t;
            EXPECT_EQ(file.tracks[t].end, drive.tracks[t].end) << t;
            EXPECT_EQ(file.tracks[t].type, drive.tracks[t].type) << t;
        }
    }
}

TEST(ImageDrives, WithEveryLetterTakenTheImageIsRefusedByName) {
    host::Drives::ensureDefaults();
    const auto folder = testsupport::scratch() / "folder";
    std::filesystem::create_directories(folder);
    // Every letter attach tries becomes a folder drive, so none is free for the image.
    for (char letter = 'D'; letter <= 'Y'; ++letter) ASSERT_EQ(host::Drives::setFolder(letter, folder), host::ERROR_SUCCESS);
    const auto cue = testing::makeDisc("data");
    std::string error;
    EXPECT_EQ(AttachImage(cue, &error), 0);
    EXPECT_EQ(error, cue.string() + ": no free drive letter to read the image from (D: to Y: are all taken)");
}

}  // namespace
}  // namespace builder::cd
