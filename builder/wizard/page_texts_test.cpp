// The option pages' texts and stored values, and the data options page's
// compression estimate on image-backed discs.
#include "builder/wizard/page_texts.h"

#include <gtest/gtest.h>

#include "builder/cd/cd_test_support.h"
#include "builder/cd/disc_analysis.h"
#include "builder/wizard/compression_estimate.h"
#include "host/drives/drives.h"

namespace builder::wizard {
namespace {

TEST(DestinationShownText, WithoutTheExtensionAndTheFolderTheWizardMade) {
    // A job from NewJob starts with an empty container path, so nothing is shown.
    engine::BuildJob job = engine::NewJob(false);
    EXPECT_EQ(DestinationShownText(job), "");
    job.containerPath = "C:\\IMAGES\\GAMES.TWK";
    EXPECT_EQ(DestinationShownText(job), "C:\\IMAGES\\GAMES");
    // A lowercase extension is removed too, and the rest keeps its case.
    job.containerPath = "D:\\games.twk";
    EXPECT_EQ(DestinationShownText(job), "D:\\games");
    job.createFolder = 1;
    // With create folder on, the folder named after the file is dropped as well as the file name.
    job.containerPath = "C:\\IMAGES\\GAMES\\GAMES.TWK";
    EXPECT_EQ(DestinationShownText(job), "C:\\IMAGES\\GAMES") << "reopening shows what was typed";
}

TEST(OptionTexts, SizesInMegabytes) {
    engine::BuildJob job;
    job.dataSectors = 300000, job.sectorSize = 2048;
    job.audioSectors = 75 * 60, job.bytesPerCdFrame = 2352;
    job.buildData = job.buildAudio = true;
    EXPECT_EQ(TotalSizeText(job), " 597 MB");  // 614,400,000 + 10,584,000 bytes
    job.buildData = false;
    // 10,584,000 bytes is 10 MiB and a little more, so it rounds up to 11.
    EXPECT_EQ(TotalSizeText(job), "  11 MB");
    job.buildAudio = false;
    EXPECT_EQ(TotalSizeText(job), "   0 MB");
    job.buildData = true, job.dataSectors = 511;  // just below 1 MiB
    // 511 x 2048 = 1,046,528 bytes, which is under 1,048,576, so the text is 0.
    EXPECT_EQ(TotalSizeText(job), "   0 MB");
    job.dataSectors = 512;
    // 512 x 2048 is exactly 1 MiB, which is not below the limit, so the result is 1 + 1 = 2.
    EXPECT_EQ(TotalSizeText(job), "   2 MB");
    EXPECT_EQ(ActualDataSizeText(job), "2 MB");
    EXPECT_EQ(EstimateText(42), "  42 MB");
    EXPECT_EQ(MinuteText(5), "05");
}

TEST(BuildOptionsPage, DelayedPresetIsTwoMinutesAheadAndImmediateStoresZeros) {
    std::tm now{};
    now.tm_year = 98, now.tm_mon = 1, now.tm_mday = 28;  // Saturday, 28 February 1998
    now.tm_hour = 23, now.tm_min = 59, now.tm_isdst = -1;
    std::mktime(&now);
    ASSERT_EQ(now.tm_wday, 6);
    engine::BuildOptions options;
    // Adding two minutes to 23:59 carries over midnight into the next weekday.
    PresetDelayedStart(options, now);
    EXPECT_EQ(options.hour, 0);
    EXPECT_EQ(options.minute, 1);
    EXPECT_EQ(options.day, 1) << "past midnight on Saturday: Sunday";
    StoreStartTime(options, false, 7, 30, 3);
    EXPECT_FALSE(options.has(engine::kStartImmediately));
    EXPECT_EQ(options.day, 3);
    StoreStartTime(options, true, 7, 30, 3);
    EXPECT_TRUE(options.has(engine::kStartImmediately));
    // The three values are summed so that one check covers all three zeros.
    EXPECT_EQ(options.hour + options.minute + options.day, 0);
}

// The estimate reads samples through the NT path's drive device of G:.
class EstimateTest : public ::testing::Test {
protected:
    void SetUp() override { host::Drives::ensureDefaults(); }
    // Attaches the cue image as G:, analyses the disc and counts its tracks, leaving the job as
    // the image options page would find it.
    engine::BuildJob analysed(const std::filesystem::path& cue) {
        cd::testing::attach('G', cue);
        engine::BuildJob job = engine::NewJob(false);
        job.disc.driveNumber = 'G' - 0x40;
        cd::RecordingProgress progress;
        EXPECT_EQ(cd::AnalyseDisc(access, job.disc, progress), cd::AnalysisResult::Done);
        engine::CountTracks(job);
        return job;
    }
    cd::testing::SystemPath path{true, 'G'};
    host::ScriptedMessageBox messages;
    cd::FastClock clock;
    cd::CdAccess access{messages, clock};
};

TEST_F(EstimateTest, ZerosCompressToAlmostNothingAndAShortTrackHasNoEstimate) {
    engine::BuildJob job = analysed(cd::testing::makeDisc("data", {"--filler-mib", "8"}));
    const EstimateOutcome outcome = EstimateCompressedSize(access, job);
    ASSERT_TRUE(outcome.megabytes);
    EXPECT_FALSE(outcome.cancelled);
    // The data size in MB, computed the same way ActualDataSizeText does.
    const std::uint32_t dataMb = job.dataSectors * 2048 / 1048576 + 1;
    EXPECT_LT(*outcome.megabytes, dataMb) << "the disc's filler compresses";
    EXPECT_TRUE(messages.shown().empty());

    // Cutting the track down to 31 sectors leaves the outcome without an estimate.
    job.dataSectors = 31;
    job.disc.tracks[0].end = 31;
    EXPECT_FALSE(EstimateCompressedSize(access, job).megabytes);
}

TEST_F(EstimateTest, AReadErrorAsksRetryAndCancelEndsTheWizard) {
    engine::BuildJob job = analysed(cd::testing::makeDisc("data", {"--damaged", "16"}));
    // Retry answers the first error and Cancel the second, so two boxes are shown.
    messages.answer({host::IDRETRY, host::IDCANCEL});
    const EstimateOutcome outcome = EstimateCompressedSize(access, job);
    EXPECT_TRUE(outcome.cancelled);
    ASSERT_EQ(messages.shown().size(), 2u);
    EXPECT_EQ(messages.shown()[0].text, "Error reading from drive G:.");
    EXPECT_EQ(messages.shown()[0].buttons(), host::MB_RETRYCANCEL);
}

}  // namespace
}  // namespace builder::wizard
