// Builds with several compressing threads against the single-threaded build
// of the same disc: the container byte for byte, the boxes, the progress,
// pause and cancel, for every kind of disc the test discs come in.
#include <gtest/gtest.h>

#include <algorithm>

#include "builder/engine/engine_test_fixture.h"
#include "common/build_temps.h"
#include "host/win/process.h"

namespace builder::engine {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// What one build leaves behind, compared between worker counts.
struct Outcome {
    PageResult result{};
    std::string container;  // empty when no file is left
    // Texts of the boxes shown during this build only, in order.
    std::vector<std::string> boxes;
    // Sectors-read counts, one for each showProgress call of this build.
    std::vector<std::uint32_t> progress;
};

// Queues the scripted answers, runs every queued job with the given worker count, then collects
// the container and empties its folder and the queue. This lets the next build start from the same
// state and write the same names.
Outcome build(EngineFixture& f, const BuildJob& job, unsigned workers, const std::vector<int>& answers) {
    // shown() also holds boxes from the analysis and from earlier builds, so its size is
    // remembered to slice out this build's boxes.
    const std::size_t shownBefore = f.messages.scripted.shown().size();
    for (int a : answers) f.messages.scripted.answer(a);
    f.page.progress.clear();
    f.engine.setCompressionWorkers(workers);
    EXPECT_TRUE(f.queue.add(job));
    Outcome o;
    o.result = f.engine.BuildAll();
    // The track table names the WAV files after the container, so both
    // builds write the same name; each takes its files away after it.
    const fs::path file = f.hostPath(job.containerPath);
    if (fs::exists(file)) o.container = testsupport::readFile(file);
    // Everything in the folder goes, not only the container, since the WAV files named after it
    // lie beside it.
    for (const auto& entry : fs::directory_iterator(file.parent_path())) fs::remove(entry.path());
    for (std::size_t i = shownBefore; i < f.messages.scripted.shown().size(); ++i)
        o.boxes.push_back(f.messages.scripted.shown()[i].text);
    o.progress = f.page.progress;
    while (!f.queue.empty()) f.queue.removeFront();
    return o;
}

// One disc kind and how a damaged sector on it is answered.
struct Scenario {
    const char* name = "";
    std::string kind = {};
    std::vector<std::string> args = {};
    bool binarySearch = false;
    bool ignoreErrors = false;
    // -1 leaves the disc undamaged.
    int damagedFromStart = -1;  // an unreadable sector this far into the first track
    // Queued anew for each of the two builds, and used by the boxes in order.
    std::vector<int> answers = {};
    PageResult expected = PageResult::Finished;
};

class ParallelBuild : public ::testing::TestWithParam<Scenario> {};

TEST_P(ParallelBuild, FourWorkersBuildWhatOneBuilds) {
    const Scenario& s = GetParam();
    EngineFixture f(true, s.kind, s.args);
    // The analysis on the NT path asks whether to go on with an XA disc.
    if (s.kind == "cd-extra" || s.kind == "cdi-bridge") f.messages.scripted.answer(host::IDYES);
    BuildJob job = f.job(true, s.binarySearch);
    // ErrorBox offers Ignore only when this option is set.
    if (s.ignoreErrors) job.options = kIgnoreErrorsOption;
    // The damaged disc is attached after the job was analysed from the intact one, so the track
    // table is unchanged. For example, a first track at lba 0 makes sector 300 unreadable.
    if (s.damagedFromStart >= 0) {
        std::vector<std::string> args = s.args;
        args.insert(args.end(), {"--damaged", std::to_string(job.disc.tracks[0].start + s.damagedFromStart)});
        cd::testing::attach(kLetter, cd::testing::makeDisc(s.kind, args, "_damaged"));
    }

    // The same job, disc and answers, first with one worker and then with four.
    const Outcome one = build(f, job, 1, s.answers);
    const Outcome four = build(f, job, 4, s.answers);

    EXPECT_EQ(one.result, s.expected);
    EXPECT_EQ(four.result, s.expected);
    // Equal boxes show that the worker count changes neither which reads fail nor what is asked.
    EXPECT_EQ(four.boxes, one.boxes);
    EXPECT_EQ(four.container.size(), one.container.size());
    // Compared with == so that a mismatch does not print both containers.
    EXPECT_TRUE(four.container == one.container) << "the containers differ";
    if (s.expected == PageResult::Finished) {
        EXPECT_FALSE(one.container.empty());
        // As many updates, rising to the same count.
        EXPECT_EQ(four.progress.size(), one.progress.size());
        // Parallel workers must never make the reported progress go backwards.
        EXPECT_TRUE(std::is_sorted(four.progress.begin(), four.progress.end()));
        ASSERT_FALSE(four.progress.empty());
        EXPECT_EQ(four.progress.back(), one.progress.back());
    } else {
        EXPECT_TRUE(one.container.empty());
    }
}

// Without binary search, a damaged sector cuts the track silently. With it, Ignore zero-fills the
// sector, while Retry rereads the damaged sector, fails again, and the second box cancels.
INSTANTIATE_TEST_SUITE_P(
    EveryDiscKind, ParallelBuild,
    ::testing::Values(
        Scenario{.name = "data", .kind = "data", .args = {"--filler-mib", "1"}},
        Scenario{.name = "mixed", .kind = "mixed", .args = {"--track-seconds", "1"}},
        Scenario{.name = "audio", .kind = "audio", .args = {"--audio-tracks", "2", "--track-seconds", "1"}},
        Scenario{.name = "cd_extra", .kind = "cd-extra", .args = {"--track-seconds", "1"}},
        Scenario{.name = "cdi_bridge", .kind = "cdi-bridge"},
        Scenario{.name = "multi_data", .kind = "multi-data"},
        Scenario{.name = "cut_at_a_read_error", .kind = "data", .args = {"--filler-mib", "1"}, .damagedFromStart = 300},
        Scenario{.name = "ignored_read_error", .kind = "data", .args = {"--filler-mib", "1"}, .binarySearch = true,
                 .ignoreErrors = true, .damagedFromStart = 300, .answers = {host::IDIGNORE}},
        Scenario{.name = "retried_then_cancelled_read_error", .kind = "mixed",
                 .args = {"--filler-mib", "1", "--track-seconds", "1"}, .binarySearch = true, .damagedFromStart = 300,
                 .answers = {host::IDRETRY, host::IDCANCEL}, .expected = PageResult::Cancelled}),
    [](const ::testing::TestParamInfo<Scenario>& p) { return std::string(p.param.name); });

// The pause comes mid-build with another disc in the drive, and nothing may be written while
// paused. On resuming, the engine must check the disc and ask for PAUSED. The box puts the
// original back, so Retry goes on.
TEST(ParallelBuildControl, APauseWritesNothingUntilTheDiscIsCheckedAndResumed) {
    EngineFixture f(true, "data", {"--label", "PAUSED", "--filler-mib", "2"});
    const BuildJob job = f.job(true);
    const Outcome one = build(f, job, 1, {});
    const auto other = cd::testing::makeDisc("data", {"--label", "OTHER"}, "_other");
    // The container grows under its temporary name until it is complete.
    const fs::path file = common::tempPathFor(f.hostPath(job.containerPath));
    int pausedPumps = 0;
    std::uintmax_t sizeWhenPaused = 0;
    const int pumpsBefore = f.page.pumps;
    f.page.onPump = [&] {
        // Pumps are counted from pumpsBefore because the first build pumped as well.
        if (f.page.pumps == pumpsBefore + 40) {
            f.engine.Pause();
            cd::testing::attach(kLetter, other);
            sizeWhenPaused = fs::file_size(file);
        }
        if (!f.engine.paused()) return;
        EXPECT_EQ(fs::file_size(file), sizeWhenPaused) << "written while paused";
        if (++pausedPumps == 5) f.engine.Resume();
    };
    f.messages.onShow = [&] { cd::testing::attach(kLetter, f.cue); };

    const Outcome four = build(f, job, 4, {host::IDRETRY});

    EXPECT_EQ(pausedPumps, 5);
    // Shows the pause fell after some data had been written, not before the build began.
    EXPECT_GT(sizeWhenPaused, 512u);
    EXPECT_EQ(four.result, PageResult::Finished);
    EXPECT_EQ(four.boxes, std::vector<std::string>{"Please insert the CD labeled PAUSED into drive G:."});
    EXPECT_TRUE(four.container == one.container);
}

// Cancelling at pump 30 must remove the container and the audio track's WAV, and must put the job
// back with the track types its analysis gave. No pump may follow the cancel.
TEST(ParallelBuildControl, CancelDuringTheDataTrackDeletesTheContainerAndRestoresTheJob) {
    EngineFixture f(true, "mixed", {"--filler-mib", "2", "--track-seconds", "1"});
    f.engine.setCompressionWorkers(4);
    ASSERT_TRUE(f.queue.add(f.job(true)));
    int pumpsAfterCancel = 0;
    f.page.onPump = [&] {
        if (f.engine.cancelled()) ++pumpsAfterCancel;
        else if (f.page.pumps == 30) f.engine.Cancel();
    };

    EXPECT_EQ(f.engine.BuildAll(), PageResult::Cancelled);

    EXPECT_FALSE(fs::exists(f.hostPath("C:\\IMAGES\\X.TWK")));
    EXPECT_FALSE(fs::exists(f.hostPath("C:\\IMAGES\\X_2.WAV")));
    ASSERT_EQ(f.queue.size(), 1u);
    EXPECT_EQ(f.queue.front().disc.tracks[0].type, 0x40);
    EXPECT_EQ(f.queue.front().disc.tracks[1].type, 0);
    EXPECT_EQ(pumpsAfterCancel, 0) << "blocks were still read after the cancel";
}

}  // namespace
}  // namespace builder::engine
