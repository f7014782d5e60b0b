#include "builder/wizard/destination.h"

#include <gtest/gtest.h>

#include "builder/wizard/wizard_strings.h"
#include "host/dos_path.h"
#include "host/drives.h"
#include "tests/test_support.h"

namespace builder::wizard {
namespace {

namespace fs = std::filesystem;

// Drive C: and D: are folders of the scratch area; C: holds IMAGES and a
// file NOTES.TXT; E: is a CD-ROM drive; F: is removable.
class DestinationTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::Drives::ensureDefaults();
        c = testsupport::scratch() / "c";
        d = testsupport::scratch() / "d";
        fs::create_directories(c / "IMAGES");
        fs::create_directories(d / "IMAGES");
        testsupport::writeFile(c / "NOTES.TXT", "x");
        ASSERT_EQ(host::Drives::setFolder('C', c), host::ERROR_SUCCESS);
        ASSERT_EQ(host::Drives::setFolder('D', d), host::ERROR_SUCCESS);
        ASSERT_EQ(host::Drives::setFolder('E', d), host::ERROR_SUCCESS);
        ASSERT_EQ(host::Drives::setType('E', host::DRIVE_CDROM), host::ERROR_SUCCESS);
        ASSERT_EQ(host::Drives::setFolder('F', d), host::ERROR_SUCCESS);
        ASSERT_EQ(host::Drives::setType('F', host::DRIVE_REMOVABLE), host::ERROR_SUCCESS);
    }
    fs::path c, d;
};

struct Accepted {
    const char* typed;
    bool createFolder;
    const char* path;
};

TEST_F(DestinationTest, AcceptedPathsBecomeTheContainerPath) {
    const Accepted cases[] = {
        {"GAMES", false, "D:\\GAMES.TWK"},
        {"  GAMES\t", false, "D:\\GAMES.TWK"},
        {"games.twk", false, "D:\\games.twk"},
        {"Games.Twk", false, "D:\\Games.Twk"},
        {"C:\\IMAGES\\GAMES", false, "C:\\IMAGES\\GAMES.TWK"},
        {"c:\\images\\games.TWK", false, "c:\\images\\games.TWK"},
        {"C:GAMES", false, "C:\\GAMES.TWK"},
        {"IMAGES\\X", false, "D:\\IMAGES\\X.TWK"},
        {"C:\\IMAGES\\GAMES", true, "C:\\IMAGES\\GAMES\\GAMES.TWK"},
        {"C:\\IMAGES\\games.twk", true, "C:\\IMAGES\\games\\games.twk"},
        {"GAMES", true, "D:\\GAMES\\GAMES.TWK"},
    };
    for (const Accepted& a : cases) {
        SCOPED_TRACE(a.typed);
        const DestinationResult r = CheckDestination(a.typed, 'D', a.createFolder);
        EXPECT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(r.path, a.path);
    }
    // The folders made for the containers are real folders on their drives.
    EXPECT_TRUE(fs::is_directory(c / "IMAGES" / "GAMES"));
    // Names resolve without regard to case: "games" is the GAMES folder made before.
    EXPECT_FALSE(fs::exists(c / "IMAGES" / "games"));
    EXPECT_TRUE(fs::is_directory(d / "GAMES"));
    EXPECT_FALSE(fs::exists(c / "IMAGES" / "GAMES" / "GAMES.TWK"));
}

struct Refused {
    const char* typed;
    bool createFolder;
    unsigned id;
};

TEST_F(DestinationTest, RefusedPathsKeepThePageWithTheirMessage) {
    const Refused cases[] = {
        {"C:\\\\SERVER\\SHARE\\X", false, 204},
        {"\\\\SERVER\\SHARE:X", false, 204},
        {"E:\\GAMES", false, 205},   // CD-ROM
        {"F:\\GAMES", false, 205},   // removable
        {"Q:\\GAMES", false, 205},   // not in the map
        {"1:\\GAMES", false, 205},
        {"GAMES:X", false, 205},
        {"C:\\IMAGES\\A:B", false, 205},
        {"C:\\MISSING\\GAMES", false, 145},
        {"C:\\MISSING\\GAMES", true, 145},
        {"C:\\NOTES.TXT\\GAMES", false, 146},
    };
    for (const Refused& r : cases) {
        SCOPED_TRACE(r.typed);
        const DestinationResult result = CheckDestination(r.typed, 'D', r.createFolder);
        EXPECT_EQ(result.messageId, r.id);
        EXPECT_EQ(result.message, kWizardStrings.text(r.id));
        EXPECT_TRUE(result.path.empty());
    }
    EXPECT_FALSE(fs::exists(c / "MISSING"));
    // No drive in the list to put a bare name on.
    EXPECT_EQ(CheckDestination("GAMES", 0, false).messageId, 119u);
    EXPECT_EQ(CheckDestination("C:\\IMAGES\\GAMES", 0, false).path, "C:\\IMAGES\\GAMES.TWK");
}

TEST_F(DestinationTest, FolderThatCannotBeMadeIsNotValid) {
    // A file already has the folder's name.
    testsupport::writeFile(c / "IMAGES" / "GAMES", "x");
    const DestinationResult r = CheckDestination("C:\\IMAGES\\GAMES", 'D', true);
    EXPECT_EQ(r.messageId, 146u);
    EXPECT_EQ(r.message, "Directory specified is not valid");
}

TEST_F(DestinationTest, DriveThatRefusesFilesIsReadOnly) {
    // Nobody, not even root, creates files in /proc.
    ASSERT_EQ(host::Drives::setFolder('R', "/proc"), host::ERROR_SUCCESS);
    const DestinationResult r = CheckDestination("R:\\GAMES", 'D', false);
    EXPECT_EQ(r.messageId, 206u);
    EXPECT_EQ(r.message, "The destination drive is read-only!");
    EXPECT_FALSE(DriveAcceptsFile('R'));
    EXPECT_TRUE(DriveAcceptsFile('C'));
    // The probe leaves nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(c), fs::directory_iterator()), 2);
}

TEST_F(DestinationTest, DriveListHoldsTheDrivesThatTakeAContainer) {
    ASSERT_EQ(host::Drives::setFolder('R', "/proc"), host::ERROR_SUCCESS);
    const std::vector<char> drives = DestinationDrives();
    EXPECT_NE(std::find(drives.begin(), drives.end(), 'C'), drives.end());
    EXPECT_NE(std::find(drives.begin(), drives.end(), 'D'), drives.end());
    for (char refused : {'E', 'F', 'R'}) EXPECT_EQ(std::find(drives.begin(), drives.end(), refused), drives.end());
    EXPECT_TRUE(std::is_sorted(drives.begin(), drives.end()));
}

}  // namespace
}  // namespace builder::wizard
