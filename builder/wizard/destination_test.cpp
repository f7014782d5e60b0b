#include "builder/wizard/destination.h"

#include <gtest/gtest.h>

#include "builder/wizard/wizard_strings.h"
#include "host/drives/dos_path.h"
#include "host/drives/drives.h"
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
        // A refused folder keeps the path it was looked for by, so a batch
        // message can name the Linux folder; other refusals have none.
        const bool folderRefused = r.id == 145 || r.id == 146;
        EXPECT_EQ(result.path.empty(), !folderRefused);
    }
    EXPECT_FALSE(fs::exists(c / "MISSING"));
    // No drive in the list to put a bare name on.
    EXPECT_EQ(CheckDestination("GAMES", 0, false).messageId, 119u);
    EXPECT_EQ(CheckDestination("C:\\IMAGES\\GAMES", 0, false).path, "C:\\IMAGES\\GAMES.TWK");
}

TEST_F(DestinationTest, NamesTheBuildCannotWriteAreRefusedBeforeAnyFolderIsMade) {
    // The scratch file system holds names of 255 characters; the build's
    // longest name beside NAME.TWK is ".NAME_99.WAV.solbuild-PID.tmp", 25 longer.
    const std::string fits(226, 'N'), tooLong(227, 'N'), long240(240, 'N');
    struct Case {
        std::string typed;
        bool createFolder;
        int longest;  // 0: accepted
    } cases[] = {
        {"C:\\" + fits, false, 0},
        {"C:\\" + tooLong, false, 230},
        {"C:\\IMAGES\\" + long240, false, 230},
        {"C:\\IMAGES\\" + long240 + ".twk", false, 230},
        // The folder of its own name: the path holds the name twice, in 259 characters.
        {"C:\\IMAGES\\" + std::string(122, 'F'), true, 0},
        {"C:\\IMAGES\\" + std::string(123, 'G'), true, 126},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed.size());
        const DestinationResult r = CheckDestination(k.typed, 'D', k.createFolder);
        if (k.longest == 0) {
            EXPECT_TRUE(r.ok()) << r.message;
            EXPECT_LE(r.path.size(), 259u);
            continue;
        }
        EXPECT_EQ(r.messageId, 904u);
        EXPECT_EQ(r.message, "The image's name is too long for the files the build writes on this drive.\n\n"
                             "Choose a name of at most " +
                                 std::to_string(k.longest) + " characters.");
    }
    EXPECT_TRUE(fs::is_directory(c / "IMAGES" / std::string(122, 'F')));
    EXPECT_FALSE(fs::exists(c / "IMAGES" / std::string(123, 'G'))) << "a refused name makes no folder";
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

namespace builder::wizard {
namespace {

// A mixed disc: a data track, then two audio tracks (control bytes as the
// analysis leaves them).
engine::BuildJob mixedJob(const std::string& container) {
    engine::BuildJob job = engine::NewJob(false);
    job.disc.trackCount = 3;
    job.disc.tracks[0].type = 0x44;
    job.disc.tracks[1].type = 0x00;
    job.disc.tracks[2].type = 0x00;
    job.containerPath = container;
    return job;
}

struct ReplaceCase {
    const char* name;
    std::vector<const char*> existing;  // under C:\COL
    bool buildAudio;
    std::vector<int> answers;
    const char* named;  // what the one box names, or nullptr: no box
    bool accepted;
};

TEST_F(DestinationTest, NextAsksBeforeReplacingAnyFileTheBuildWrites) {
    const ReplaceCase cases[] = {
        {"nothing there", {}, true, {}, nullptr, true},
        {"a file of another name", {"GAME_4.WAV", "OTHER.TWK"}, true, {}, nullptr, true},
        // GAME.V1 was built here: GAME.V2 wants the same track files.
        {"another image's audio, No", {"GAME.V1", "GAME_2.WAV"}, true, {host::IDNO}, "C:\\COL\\GAME_2.WAV", false},
        {"another image's audio, Yes", {"GAME.V1", "game_3.wav"}, true, {host::IDYES}, "C:\\COL\\GAME_3.WAV", true},
        {"the image itself", {"GAME.V2"}, true, {host::IDNO}, "C:\\COL\\GAME.V2", false},
        {"audio not built", {"GAME_2.WAV"}, false, {}, nullptr, true},
    };
    for (const ReplaceCase& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove_all(c / "COL");
        fs::create_directories(c / "COL");
        for (const char* file : k.existing) testsupport::writeFile(c / "COL" / file, "keep");
        engine::BuildJob job = mixedJob("C:\\COL\\GAME.V2");
        job.buildAudio = k.buildAudio;
        host::ScriptedMessageBox boxes;
        for (int answer : k.answers) boxes.answer(answer);

        EXPECT_EQ(ConfirmReplace(job, boxes), k.accepted);

        ASSERT_EQ(boxes.shown().size(), k.named ? 1u : 0u);
        if (k.named) {
            EXPECT_NE(boxes.shown()[0].text.find(k.named), std::string::npos) << boxes.shown()[0].text;
            EXPECT_EQ(boxes.shown()[0].type & host::MB_TYPEMASK, host::MB_YESNO);
        }
        for (const char* file : k.existing)
            EXPECT_EQ(testsupport::readFile(c / "COL" / file), "keep") << "no file is touched";
    }
}

// Next refuses a destination whose image or audio track files another job
// queued in the same session writes (as batch builds refuse the later job);
// the job's own place in the queue does not count.
TEST_F(DestinationTest, NextRefusesAFileAnotherQueuedJobWrites) {
    engine::JobQueue queue;
    ASSERT_TRUE(queue.add(mixedJob("C:\\COL\\GAME.V1")));
    engine::BuildJob dataOnly = mixedJob("D:\\DATA.TWK");
    dataOnly.disc.trackCount = 1;
    ASSERT_TRUE(queue.add(dataOnly));
    struct Case {
        const char* name;
        const char* path;
        bool buildAudio;
        std::optional<std::size_t> self;
        const char* named;  // the file the refusal names, or nullptr: accepted
    };
    const Case cases[] = {
        {"another image", "c:\\col\\game.v1", true, std::nullopt, "c:\\col\\game.v1"},
        // GAME.V1 and GAME.V2 both make GAME_2.WAV.
        {"another image's audio", "C:\\COL\\GAME.V2", true, std::nullopt, "C:\\COL\\GAME_2.WAV"},
        {"its audio not built", "C:\\COL\\GAME.V2", false, std::nullopt, nullptr},
        {"a data disc's image", "D:\\DATA.TWK", true, 0, "D:\\DATA.TWK"},
        {"the job itself, modified", "C:\\COL\\GAME.V1", true, 0, nullptr},
        {"a free name", "C:\\COL\\OTHER.TWK", true, std::nullopt, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        engine::BuildJob job = mixedJob(k.path);
        job.buildAudio = k.buildAudio;
        const DestinationResult r = CheckQueuedTargets(job, queue, k.self);
        if (!k.named) {
            EXPECT_TRUE(r.ok()) << r.message;
            EXPECT_EQ(r.path, k.path);
            continue;
        }
        EXPECT_EQ(r.messageId, 903u);
        EXPECT_EQ(r.message, kWizardStrings.format(903, {k.named}));
        EXPECT_NE(r.message.find(k.named), std::string::npos) << r.message;
    }
}

}  // namespace
}  // namespace builder::wizard
