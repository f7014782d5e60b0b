// The source page's drive list over the drive map: image-backed CD-ROM
// drives with their labels, the missing-disc messages, the selection and
// what Next takes from the chosen entry.
#include "builder/wizard/source_drives.h"

#include <gtest/gtest.h>

#include "builder/cd/cd_test_support.h"
#include "host/drives/drives.h"
#include "tests/test_support.h"

namespace builder::wizard {
namespace {

class SourceDrivesTest : public ::testing::Test {
protected:
    void SetUp() override { host::Drives::ensureDefaults(); }
};

TEST_F(SourceDrivesTest, ListsImageBackedCdDrivesWithTheirLabels) {
    cd::testing::attach('G', cd::testing::makeDisc("mixed", {"--label", "GAMES_CD"}));
    cd::testing::attach('K', cd::testing::makeDisc("data", {"--label", "OFFICE"}, "2"));
    const SourceScan scan = ScanSourceDrives();
    EXPECT_TRUE(scan.anyCdDrive);
    ASSERT_EQ(scan.entries.size(), 2u) << "folder drives C: and Z: are no sources";
    EXPECT_EQ(scan.entries[0].text, "GAMES_CD (G:)");
    EXPECT_EQ(scan.entries[0].letter, 'G');
    EXPECT_EQ(scan.entries[1].text, "OFFICE (K:)");
    host::ScriptedMessageBox messages;
    const auto chosen = ChooseSourceDrives(messages);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->size(), 2u);
    EXPECT_TRUE(messages.shown().empty());
}

TEST_F(SourceDrivesTest, AnAudioCdIsOfferedThoughItHasNoFileSystem) {
    cd::testing::attach('G', cd::testing::makeDisc("audio", {"--audio-tracks", "2", "--track-seconds", "1"}));
    const SourceScan scan = ScanSourceDrives();
    ASSERT_EQ(scan.entries.size(), 1u);
    EXPECT_EQ(scan.entries[0].letter, 'G');
    EXPECT_EQ(scan.entries[0].text, " (G:)") << "an audio CD has no label";
    engine::BuildJob job;
    ApplySource(job, scan.entries[0].text, false);
    EXPECT_EQ(job.letter(), 'G');
    EXPECT_EQ(job.disc.volumeLabel, "");
}

TEST_F(SourceDrivesTest, NoCdDriveOrNoDiscAsksToRetry) {
    host::ScriptedMessageBox messages;
    messages.answer(host::IDCANCEL);
    EXPECT_FALSE(ChooseSourceDrives(messages));
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text, "No CD drives are currently configured.");
    EXPECT_EQ(messages.shown()[0].buttons(), host::MB_RETRYCANCEL);

    // A CD-ROM drive whose disc was taken out, then one put in before Retry.
    const auto cue = cd::testing::makeDisc("data", {"--label", "LATER"});
    cd::testing::attach('G', cue);
    std::filesystem::rename(cue, cue.string() + ".away");
    messages.answer({host::IDRETRY, host::IDCANCEL});
    EXPECT_FALSE(ChooseSourceDrives(messages));
    ASSERT_EQ(messages.shown().size(), 3u);
    EXPECT_EQ(messages.shown()[1].text,
              "There are no CD drives containing data discs. \nInsert a data disc and click Retry.");
    std::filesystem::rename(cue.string() + ".away", cue);
    EXPECT_TRUE(ScanSourceDrives().entries.size() == 1);
}

TEST_F(SourceDrivesTest, SelectionAndNext) {
    const std::vector<SourceEntry> entries{{'G', "GAMES", "GAMES (G:)"}, {'H', "", " (H:)"}};
    engine::BuildJob job = engine::NewJob(true);
    EXPECT_EQ(SourceSelection(entries, job), 0) << "a new job takes the first";
    EXPECT_EQ(SourceSelection({}, job), -1);

    ApplySource(job, "GAMES (G:)", true);
    EXPECT_EQ(job.letter(), 'G');
    EXPECT_EQ(job.disc.volumeLabel, "GAMES");
    EXPECT_TRUE(job.binarySearch());
    EXPECT_EQ(SourceSelection(entries, job), 0);

    job.containerPath = "C:\\GAMES.TWK";
    job.buildAudio = false;
    ApplySource(job, "GAMES (G:)", false);
    EXPECT_EQ(job.containerPath, "C:\\GAMES.TWK") << "the same drive keeps the destination";
    EXPECT_FALSE(job.buildAudio);
    EXPECT_FALSE(job.binarySearch());

    ApplySource(job, " (H:)", false);
    EXPECT_EQ(job.letter(), 'H');
    EXPECT_EQ(job.disc.volumeLabel, "");
    EXPECT_EQ(job.containerPath, "") << "a new drive: the destination page analyses the new disc";
    EXPECT_TRUE(job.buildData && job.buildAudio);
    EXPECT_EQ(SourceSelection(entries, job), 1);
}

}  // namespace
}  // namespace builder::wizard
