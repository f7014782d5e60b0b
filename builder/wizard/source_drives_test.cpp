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
    // Runs before each test so the drive map holds its default entries, which the first test
    // expects to yield no sources.
    void SetUp() override { host::Drives::ensureDefaults(); }
};

TEST_F(SourceDrivesTest, ListsImageBackedCdDrivesWithTheirLabels) {
    // Two labelled images on G: and K:, expected back in letter order.
    cd::testing::attach('G', cd::testing::makeDisc("mixed", {"--label", "GAMES_CD"}));
    cd::testing::attach('K', cd::testing::makeDisc("data", {"--label", "OFFICE"}, "2"));
    const SourceScan scan = ScanSourceDrives();
    EXPECT_TRUE(scan.anyCdDrive);
    ASSERT_EQ(scan.entries.size(), 2u) << "folder drives C: and Z: are no sources";
    EXPECT_EQ(scan.entries[0].text, "GAMES_CD (G:)");
    EXPECT_EQ(scan.entries[0].letter, 'G');
    EXPECT_EQ(scan.entries[1].text, "OFFICE (K:)");
    host::ScriptedMessageBox messages;
    // With entries already present, the loop returns on its first scan, so no message is shown.
    const auto chosen = ChooseSourceDrives(messages);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->size(), 2u);
    EXPECT_TRUE(messages.shown().empty());
}

TEST_F(SourceDrivesTest, AnAudioCdIsOfferedThoughItHasNoFileSystem) {
    // An audio-only disc has no free space to report, so its entry exists through the audio-track
    // check alone.
    cd::testing::attach('G', cd::testing::makeDisc("audio", {"--audio-tracks", "2", "--track-seconds", "1"}));
    const SourceScan scan = ScanSourceDrives();
    ASSERT_EQ(scan.entries.size(), 1u);
    EXPECT_EQ(scan.entries[0].letter, 'G');
    // The empty label leaves just the five-character tail, so ApplySource takes an empty label.
    EXPECT_EQ(scan.entries[0].text, " (G:)") << "an audio CD has no label";
    engine::BuildJob job;
    ApplySource(job, scan.entries[0].text, false);
    EXPECT_EQ(job.letter(), 'G');
    EXPECT_EQ(job.disc.volumeLabel, "");
}

TEST_F(SourceDrivesTest, NoCdDriveOrNoDiscAsksToRetry) {
    host::ScriptedMessageBox messages;
    // Cancel ends the loop after one message. With no CD-ROM drive mapped, that message is 138.
    messages.answer(host::IDCANCEL);
    EXPECT_FALSE(ChooseSourceDrives(messages));
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text, "No CD drives are currently configured.");
    EXPECT_EQ(messages.shown()[0].buttons(), host::MB_RETRYCANCEL);

    // A CD-ROM drive whose disc was taken out, then one put in before Retry.
    const auto cue = cd::testing::makeDisc("data", {"--label", "LATER"});
    cd::testing::attach('G', cue);
    // Moving the image away leaves G: a CD-ROM drive without a readable disc, which switches the
    // message to 139.
    std::filesystem::rename(cue, cue.string() + ".away");
    // Retry and then Cancel add two more messages, three in all.
    messages.answer({host::IDRETRY, host::IDCANCEL});
    EXPECT_FALSE(ChooseSourceDrives(messages));
    ASSERT_EQ(messages.shown().size(), 3u);
    EXPECT_EQ(messages.shown()[1].text,
              "There are no CD drives containing data discs. \nInsert a data disc and click Retry.");
    // With the image back in place, the scan finds its disc again.
    std::filesystem::rename(cue.string() + ".away", cue);
    EXPECT_TRUE(ScanSourceDrives().entries.size() == 1);
}

TEST_F(SourceDrivesTest, SelectionAndNext) {
    const std::vector<SourceEntry> entries{{'G', "GAMES", "GAMES (G:)"}, {'H', "", " (H:)"}};
    engine::BuildJob job = engine::NewJob(true);
    // The first entry is expected whether the new job has no drive or one that is not in the list.
    EXPECT_EQ(SourceSelection(entries, job), 0) << "a new job takes the first";
    EXPECT_EQ(SourceSelection({}, job), -1);

    ApplySource(job, "GAMES (G:)", true);
    EXPECT_EQ(job.letter(), 'G');
    EXPECT_EQ(job.disc.volumeLabel, "GAMES");
    EXPECT_TRUE(job.binarySearch());
    EXPECT_EQ(SourceSelection(entries, job), 0);

    // A destination is set and audio is turned off to show what a Next on the same drive leaves
    // alone.
    job.containerPath = "C:\\GAMES.TWK";
    job.buildAudio = false;
    ApplySource(job, "GAMES (G:)", false);
    EXPECT_EQ(job.containerPath, "C:\\GAMES.TWK") << "the same drive keeps the destination";
    EXPECT_FALSE(job.buildAudio);
    EXPECT_FALSE(job.binarySearch());

    // Moving to H: clears the destination and turns data and audio back on. The selection then
    // finds " (H:)" at index 1.
    ApplySource(job, " (H:)", false);
    EXPECT_EQ(job.letter(), 'H');
    EXPECT_EQ(job.disc.volumeLabel, "");
    EXPECT_EQ(job.containerPath, "") << "a new drive: the destination page analyses the new disc";
    EXPECT_TRUE(job.buildData && job.buildAudio);
    EXPECT_EQ(SourceSelection(entries, job), 1);
}

}  // namespace
}  // namespace builder::wizard

namespace builder::wizard {
namespace {

TEST_F(SourceDrivesTest, AnImageFileBecomesADriveOfTheListAndIsChosen) {
    cd::testing::attach('G', cd::testing::makeDisc("data", {"--label", "IN_DRIVE"}));
    // These images are only made, not attached. ChooseImageFile does the attaching.
    const auto games = cd::testing::makeDisc("mixed", {"--label", "GAMES_CD", "--audio-tracks", "1"}, "games");
    const auto music = cd::testing::makeDisc("audio", {"--audio-tracks", "1", "--track-seconds", "1"}, "music");

    std::string error;
    const auto first = ChooseImageFile(games, &error);
    ASSERT_TRUE(first) << error;
    ASSERT_EQ(first->entries.size(), 2u);
    EXPECT_EQ(first->entries[0].text, "IN_DRIVE (G:)") << "the drives stay offered";
    const SourceEntry& chosen = first->entries[static_cast<std::size_t>(first->selected)];
    EXPECT_EQ(chosen.label, "GAMES_CD");
    // The image gets a drive of its own, and G:'s entry stays in the list.
    EXPECT_NE(chosen.letter, 'G');

    // A second image gets another drive, so the list grows to three entries.
    const auto second = ChooseImageFile(music, &error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(second->entries.size(), 3u);
    EXPECT_NE(second->entries[static_cast<std::size_t>(second->selected)].letter, chosen.letter);
    // The same file again is the same drive.
    const auto again = ChooseImageFile(games, &error);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->entries[static_cast<std::size_t>(again->selected)].letter, chosen.letter);
    EXPECT_EQ(again->entries.size(), 3u);

    // Next on the image's entry takes its drive as the job's source.
    engine::BuildJob job = engine::NewJob(true);
    ApplySource(job, chosen.text, false);
    EXPECT_EQ(job.letter(), chosen.letter);
    EXPECT_EQ(job.disc.volumeLabel, "GAMES_CD");

    // A missing file and a written .toc file must both fail, with each error naming the path.
    for (const char* bad : {"none.cue", "disc.toc"}) {
        const auto path = testsupport::scratch() / bad;
        if (std::string(bad) == "disc.toc") testsupport::writeFile(path, "CD_ROM\n");
        error.clear();
        EXPECT_FALSE(ChooseImageFile(path, &error)) << bad;
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace builder::wizard
