// The progress page's display rules: the percentage title, the estimate
// texts at their boundaries, when the display recomputes, the track time
// display's modes and the level meters' frames; and the delayed start's wait.
#include "builder/wizard/progress_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "builder/audio/audio_converter.h"
#include "builder/audio/conversion_progress.h"
#include "builder/cd/cd_access.h"
#include "builder/engine/build_engine.h"

namespace builder::wizard {
namespace {

// A single-track data disc of 1000 sectors in G:.
engine::BuildJob dataJob() {
    engine::BuildJob job;
    job.disc.driveNumber = 'G' - 0x40;
    job.disc.trackCount = 1;
    job.disc.totalSectors = 1000;
    job.disc.tracks[0] = {};
    job.disc.tracks[0].start = 16;
    job.disc.tracks[0].end = 1000;
    job.disc.tracks[0].type = 0x44;
    job.buildAudio = false;
    return job;
}

// Track 1 data, tracks 2 and 3 audio of 200 and 100 seconds, types as during a build.
cd::DiscDescription mixedDisc() {
    cd::DiscDescription disc;
    disc.trackCount = 3;
    disc.tracks[0].start = 0, disc.tracks[0].end = 4500, disc.tracks[0].type = 1;
    disc.tracks[1].start = 4500, disc.tracks[1].end = 4500 + 200 * 75, disc.tracks[1].type = 2;
    disc.tracks[2].start = disc.tracks[1].end, disc.tracks[2].end = disc.tracks[1].end + 100 * 75 + 74;
    disc.tracks[2].type = 2;
    return disc;
}

TEST(ProgressDisplay, EstimateTextsAtTheirBoundaries) {
    struct Case {
        std::uint32_t read, elapsed;
        const char* status;
        const char* title;
    } cases[] = {
        {500, 130, "3 Minutes Remaining", "Solvane G:[50%]"},  // 130 s left
        {500, 60, "2 Minutes Remaining", "Solvane G:[50%]"},   // exactly a minute
        {500, 59, "60 Seconds Remaining", "Solvane G:[50%]"},
        {500, 34, "40 Seconds Remaining", "Solvane G:[50%]"},
        {999, 1, "10 Seconds Remaining", "Solvane G:[99%]"},   // 0 s left
        {0, 0, "2 Minutes Remaining", "Solvane G:[0%]"},       // nothing read: 99 s at 1 %
    };
    for (const Case& c : cases) {
        engine::BuildJob job = dataJob();
        ProgressDisplay display;
        display.startJob(job);
        job.sectorsRead = c.read;
        const auto view = display.show(job, false, {c.elapsed, 0, 0});
        ASSERT_TRUE(view) << c.read;
        EXPECT_EQ(view->title, c.title);
        EXPECT_EQ(view->status, c.status) << c.read << " sectors in " << c.elapsed << " s";
        EXPECT_EQ(view->bar, std::max(1u, c.read / 10));
    }
}

TEST(ProgressDisplay, CompleteStaysUntilTheNextJob) {
    engine::BuildJob job = dataJob();
    ProgressDisplay display;
    display.startJob(job);
    job.sectorsRead = 984;  // a single track stops short of its total
    ASSERT_TRUE(display.show(job, false, {5, 0, 0}));
    EXPECT_EQ(display.complete(job).title, "Solvane G:[100%]");
    // The page's refresh and a forced one (after a pause) change nothing now.
    EXPECT_FALSE(display.show(job, false, {6, 0, 0}));
    EXPECT_FALSE(display.show(job, true, {7, 0, 0}));
    job.sectorsRead = 60;
    EXPECT_FALSE(display.show(job, false, {8, 0, 0}));
    display.startJob(job);
    const auto next = display.show(job, false, {1, 0, 0});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->title, "Solvane G:[6%]");
}

TEST(ProgressDisplay, RecomputesOnANewPercentageOrWhenForced) {
    engine::BuildJob job = dataJob();
    ProgressDisplay display;
    display.startJob(job);
    job.sectorsRead = 420;
    ASSERT_TRUE(display.show(job, false, {10, 0, 0}));
    job.sectorsRead = 425;
    EXPECT_FALSE(display.show(job, false, {11, 0, 0})) << "still 42 %";
    EXPECT_TRUE(display.show(job, true, {11, 0, 0}));
    job.sectorsRead = 1000;
    const auto done = display.show(job, false, {12, 0, 0});
    ASSERT_TRUE(done);
    EXPECT_EQ(done->title, "Solvane G:[100%]");
    EXPECT_EQ(done->status, "Complete");
    // The first 16 sectors of a single-track disc are never read: 99 % until Complete.
    job.sectorsRead = 984;
    display.startJob(job);
    EXPECT_EQ(display.show(job, false, {12, 0, 0})->title, "Solvane G:[98%]");
    EXPECT_EQ(display.complete(job).status, "Complete");
}

TEST(ProgressDisplay, TheAudioPhaseEstimatesFromTheAudioRate) {
    engine::BuildJob job;
    job.disc = mixedDisc();
    job.disc.tracks[0].type = 0x44, job.disc.tracks[1].type = 0, job.disc.tracks[2].type = 0;
    job.disc.driveNumber = 'G' - 0x40;
    job.disc.totalSectors = 4501 + 15001 + 7575;
    ProgressDisplay display;
    display.startJob(job);
    // Before the audio: the data rate plus the audio at 75 sectors a second.
    job.sectorsRead = 2250;
    EXPECT_EQ(display.show(job, false, {10, 0, 0})->status, "6 Minutes Remaining");  // 10 + 301 s
    job.sectorsRead = 4501;
    display.startAudioPhase(job);
    // 150 sectors a second so far: (22576 - 7500) / 150 = 100 s.
    job.sectorsRead = 4501 + 7500 + 40;
    const auto view = display.show(job, false, {60, 50, 250});
    ASSERT_TRUE(view);
    EXPECT_EQ(view->status, "2 Minutes Remaining");
    EXPECT_FALSE(display.show(job, false, {61, 51, 250}));
    EXPECT_TRUE(display.show(job, false, {61, 51, 249})) << "the track time display's remaining time changed";
}

TEST(TrackTimeDisplay, ThreeModesAndClicksCycle) {
    TrackTimeDisplay display;
    EXPECT_TRUE(display.hidden());
    EXPECT_EQ(display.text(), "");
    display.start(mixedDisc(), 1);
    EXPECT_EQ(display.text(), "[02] 00:00");
    display.addSeconds(65);
    EXPECT_EQ(display.text(), "[02] 01:05");
    display.nextMode();
    EXPECT_EQ(display.text(), "[02] 02:15");
    display.nextMode();
    EXPECT_EQ(display.text(), "[--] 03:55") << "300 s of audio in the job, 65 done";
    display.nextMode();
    EXPECT_EQ(display.mode(), 0) << "three clicks return to mode 0";
    display.start(mixedDisc(), 2);
    display.nextMode();
    display.addSeconds(100);
    EXPECT_EQ(display.text(), "[03] 00:00");
    display.addSeconds(1);
    EXPECT_EQ(display.text(), "") << "past the track's end nothing is shown";
    display.nextMode();
    display.setSecondsDone(100);
    EXPECT_EQ(display.text(), "[--] 00:00") << "200 + 100 - 200 before - 100 done";
    display.reset();
    EXPECT_EQ(display.text(), "");
}

// The test dialogues' "done / length": the length truncates the track's
// sectors to whole seconds, while the seconds done are counted up once a
// second for as long as the test file plays, which lasts into the next
// second; the time done stops at the length.
TEST(TestTimeText, TheTimeDoneNeverPassesTheTracksLength) {
    struct Case {
        std::uint32_t start, end;  // the track's table entry (end: its last sector)
        std::uint32_t done;
        const char* text;
    };
    const Case cases[] = {
        {0, 299, 0, "00:00 / 00:03"},      // 300 sectors: the next track starts at 300
        {0, 299, 3, "00:03 / 00:03"},
        {0, 299, 4, "00:03 / 00:03"},      // played to its end: never "00:04 / 00:03"
        {185, 485, 4, "00:04 / 00:04"},    // the disc's last track ends at the lead-out
        {0, 75 * 754, 754, "12:34 / 12:34"},
        {0, 75 * 754, 9999, "12:34 / 12:34"},
        {100, 100, 1, "00:00 / 00:00"},    // an empty entry
    };
    for (const Case& c : cases) {
        container::TrackEntry t{};
        t.start = c.start, t.end = c.end;
        EXPECT_EQ(TestTimeText(c.done, TrackSeconds(t)), c.text) << c.start << "-" << c.end << " after " << c.done;
    }
}

TEST(LevelMeter, FramesOf1310) {
    EXPECT_EQ(LevelFrame(0), 0);
    EXPECT_EQ(LevelFrame(1309), 0);
    EXPECT_EQ(LevelFrame(1310), 1);
    EXPECT_EQ(LevelFrame(31439), 23);
    EXPECT_EQ(LevelFrame(32767), 24);
    EXPECT_EQ(LevelFrame(-5), 0);
}

// The page's title shows the delayed start; a start time one minute before
// now waits six days, 23 hours and 59 minutes (on the test clock).
class TitlePage : public engine::BuildPagePort {
public:
    void pumpMessages() override { ++pumps; }
    void startJob(const engine::BuildJob&) override {}
    void setDataStatus(std::string_view) override {}
    void setAudioStatus(std::string_view) override {}
    void showProgress(const engine::BuildJob&, bool) override {}
    void showComplete(const engine::BuildJob&) override {}
    void startTrack(const engine::BuildJob&, std::size_t, int) override {}
    void setTitle(std::string_view title) override { titles.emplace_back(title); }
    void showSummary(const engine::SummaryRecord&) override {}
    std::vector<std::string> titles;
    long pumps = 0;
};

TEST(DelayedStart, OneMinuteBeforeNowWaitsAlmostAWeek) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (local.tm_sec >= 58) {  // keep the minute from turning while the test runs
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const std::time_t later = std::time(nullptr);
        localtime_r(&later, &local);
    }
    std::tm before = local;
    before.tm_min -= 1;
    before.tm_isdst = -1;
    std::mktime(&before);
    engine::BuildOptions options;
    options.flags = engine::kAppendToLog;  // delayed
    options.day = before.tm_wday + 1, options.hour = before.tm_hour, options.minute = before.tm_min;

    host::ScriptedMessageBox messages;
    cd::FastClock clock;
    cd::CdAccess access(messages, clock);
    audio::ScriptedConversionProgress conversion;
    audio::CAudioConverter converter(messages, conversion);
    TitlePage page;
    engine::JobQueue queue;
    engine::BuildEngine engine({queue, options, access, converter, page, messages, clock, "."});
    EXPECT_EQ(engine.BuildAll(), engine::PageResult::Finished);
    EXPECT_EQ(clock.slept(), std::chrono::minutes(6 * 1440 + 23 * 60 + 59));
    ASSERT_FALSE(page.titles.empty());
    EXPECT_EQ(page.titles.front(), engine::DelayedTitle(options));
    EXPECT_EQ(page.titles.back(), "Solvane");
}

}  // namespace
}  // namespace builder::wizard
