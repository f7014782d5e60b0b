// The page sequence: every page's Next and Back, the modes of Managing
// Images, the queue's limit, and the edge cases of adding and removing jobs.
#include "builder/wizard/page_sequence.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/product_key.h"
#include "host/registry/registry.h"

namespace builder::wizard {
namespace {

using P = Page;

// One step of a walk: the page the sequence must show, what the page does
// to the job or the queue, and how it ends.
struct Step {
    // This is the page that enter must return at this step. The first mismatch ends the walk with
    // a recorded failure.
    Page page;
    int result;
    // This may be left empty, in which case the page ends without touching the job or the queue.
    std::function<void(PageSequence&)> act = {};
};

// A job as the source page leaves it: a mixed-mode disc in G:.
void pickMixedDisc(PageSequence& s) {
    // The current job is dereferenced without a check, so this is only called while a job is
    // current, on the pages from source to build options.
    engine::BuildJob& j = *s.job();
    // The drive is a number counted from A as 1, so 'G' - 0x40 gives 7.
    j.disc.driveNumber = 'G' - 0x40;
    j.disc.volumeLabel = "MIXED";
    // With both counts above zero, neither the data nor the audio options page is skipped on the
    // way forward.
    j.dataTrackCount = 1;
    j.audioTrackCount = 2;
}

// Drives the sequence the way a runner does: enter, then the step's action, then finished with the
// step's result. The step index in the message tells which step showed the wrong page.
void walk(PageSequence& s, const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        ASSERT_EQ(s.enter(), steps[i].page) << "step " << i;
        if (steps[i].act) steps[i].act(s);
        s.finished(steps[i].result);
    }
}


class PageSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        common::readBuilderDword("CacheQuickHelp");  // creates the key with the defaults
    }
    // Each test gets a fresh sequence, whose first enter starts from the welcome state.
    PageSequence s;
};

TEST_F(PageSequenceTest, ForwardThroughEveryPageAndBackOnEach) {
    // Each page is left once with Back and then with Next. This shows that Back returns exactly
    // one page and that Next resumes from there. Back on the progress page returns to Managing
    // Images.
    walk(s, {
                {P::Welcome, kNext},
                {P::Source, kNext, pickMixedDisc},
                {P::Destination, kBack},
                {P::Source, kNext},
                {P::Destination, kNext, [](PageSequence& q) { q.job()->containerPath = "C:\\X.TWK"; }},
                {P::ImageOptions, kBack},
                {P::Destination, kNext},
                {P::ImageOptions, kNext},
                {P::DataOptions, kBack},
                {P::ImageOptions, kNext},
                {P::DataOptions, kNext},
                {P::AudioOptions, kBack},
                {P::DataOptions, kNext},
                {P::AudioOptions, kNext},
                {P::BuildOptions, kBack},
                {P::AudioOptions, kNext},
                {P::BuildOptions, kNext},
                {P::Managing, kNext, [](PageSequence& q) { q.finish(); }},
                {P::Progress, kBack},
                {P::Managing, kNext, [](PageSequence& q) { q.finish(); }},
                {P::Progress, kNext},
            });
    EXPECT_EQ(s.enter(), P::End);
    EXPECT_TRUE(s.built());
    EXPECT_EQ(s.queue().at(0).description, "MIXED") << "an empty description takes the volume label";
}

TEST_F(PageSequenceTest, BackSkipsThePagesOfWhatIsNotBuilt) {
    // data and audio are the build boxes set on the image options page. forward lists the pages
    // expected after it, before Managing Images.
    struct Case {
        bool data, audio;
        std::vector<Page> forward;  // after the image options page
        Page backFromBuildOptions;
    } cases[] = {
        {true, true, {P::DataOptions, P::AudioOptions, P::BuildOptions}, P::AudioOptions},
        {true, false, {P::DataOptions, P::BuildOptions}, P::DataOptions},
        {false, true, {P::AudioOptions, P::BuildOptions}, P::AudioOptions},
    };
    // The case with neither box set has its own test, since that path goes straight to Managing
    // Images.
    for (const Case& c : cases) {
        PageSequence q;
        walk(q, {{P::Welcome, kNext}, {P::Source, kNext, pickMixedDisc}, {P::Destination, kNext}});
        ASSERT_EQ(q.enter(), P::ImageOptions);
        q.job()->buildData = c.data;
        q.job()->buildAudio = c.audio;
        q.finished(kNext);
        for (Page p : c.forward) {
            ASSERT_EQ(q.enter(), p) << c.data << c.audio;
            q.finished(kNext);
        }
        EXPECT_EQ(q.enter(), P::Managing) << "the build options page ends in Managing Images";
        // Modify walks the job's pages again from source, so Back from build options is tested on
        // a job already queued.
        q.modify(0);
        q.finished(kNext);
        walk(q, {{P::Source, kNext}, {P::Destination, kNext}, {P::ImageOptions, kNext}});
        // This stops one page short of build options, which the next assertion enters itself.
        for (std::size_t i = 0; i + 1 < c.forward.size(); ++i) {
            ASSERT_EQ(q.enter(), c.forward[i]);
            q.finished(kNext);
        }
        ASSERT_EQ(q.enter(), P::BuildOptions);
        q.finished(kBack);
        EXPECT_EQ(q.enter(), c.backFromBuildOptions) << c.data << c.audio;
        q.finished(kBack);
        // The second Back passes the skipped page. Data only goes build options, data options,
        // image options; audio only goes audio options, image options; both go audio options, data
        // options.
        EXPECT_EQ(q.enter(), c.data && c.audio ? P::DataOptions : P::ImageOptions) << c.data << c.audio;
    }
}

TEST_F(PageSequenceTest, ClearingBothBuildBoxesReturnsToManagingImages) {
    // With both boxes cleared there is nothing to build, so the option pages are passed over while
    // the job stays in the queue.
    walk(s, {{P::Welcome, kNext}, {P::Source, kNext, pickMixedDisc}, {P::Destination, kNext},
             {P::ImageOptions, kNext, [](PageSequence& q) { q.job()->buildData = q.job()->buildAudio = false; }}});
    EXPECT_EQ(s.enter(), P::Managing);
    EXPECT_EQ(s.queue().size(), 1u);
}

TEST_F(PageSequenceTest, BackOnTheSourcePageOfANewJobRemovesIt) {
    // The only job: it goes, and the welcome page comes back.
    walk(s, {{P::Welcome, kNext}, {P::Source, kBack}});
    // Back on the source page of a new job has taken that job out of the queue.
    EXPECT_TRUE(s.queue().empty());
    EXPECT_EQ(s.enter(), P::Welcome);
    s.finished(kNext);
    // A second job added from Managing Images: it goes, the first stays.
    walk(s, {{P::Source, kNext, pickMixedDisc}, {P::Destination, kNext}, {P::ImageOptions, kNext},
             {P::DataOptions, kNext}, {P::AudioOptions, kNext}, {P::BuildOptions, kNext},
             {P::Managing, kNext, [](PageSequence& q) { ASSERT_TRUE(q.add()); }}, {P::Source, kBack}});
    // Only the added job was removed; the remaining job still holds the disc picked in the first
    // walk.
    EXPECT_EQ(s.queue().size(), 1u);
    EXPECT_EQ(s.queue().at(0).disc.volumeLabel, "MIXED");
    EXPECT_EQ(s.enter(), P::Managing);
    // Back while modifying keeps the job.
    s.modify(0);
    s.finished(kNext);
    walk(s, {{P::Source, kBack}});
    EXPECT_EQ(s.queue().size(), 1u);
    EXPECT_EQ(s.enter(), P::Managing);
}

TEST_F(PageSequenceTest, WelcomeSwitchedOffGoesStraightToTheSourcePage) {
    // Writing 1 switches the welcome page off, so the first enter passes it and opens a new job in
    // Add mode.
    ASSERT_TRUE(common::writeProductDword("CacheQuickHelp", 1));
    EXPECT_EQ(s.enter(), P::Source);
    EXPECT_EQ(s.mode(), Mode::Add);
    // The answer follows the stored value on each call, and flips without another enter.
    EXPECT_FALSE(s.canGoBackFromManaging());
    ASSERT_TRUE(common::writeProductDword("CacheQuickHelp", 0));
    EXPECT_TRUE(s.canGoBackFromManaging());
}

TEST_F(PageSequenceTest, ManagingImagesSelectsTheJobLastTouchedAndRemoves) {
    // Add works without any page being entered: each call appends a job and makes it current.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.add());
    EXPECT_EQ(s.lastTouched(), 2u);
    s.modify(1);
    EXPECT_EQ(s.mode(), Mode::Modify);
    EXPECT_EQ(s.lastTouched(), 1u);
    // Removing a row above the selection moves the selection with its job, from 1 to 0.
    EXPECT_TRUE(s.remove(0));
    EXPECT_EQ(s.lastTouched(), 0u) << "the selection follows its job";
    // Removing the selected job itself clears the selection.
    EXPECT_TRUE(s.remove(0));
    EXPECT_EQ(s.lastTouched(), std::nullopt);
    // An index past the end is refused and leaves the queue as it was.
    EXPECT_FALSE(s.remove(5));
    EXPECT_EQ(s.queue().size(), 1u);
}

TEST_F(PageSequenceTest, TheQueueHoldsAtMost23JobsAndAddRefusesMore) {
    for (std::size_t i = 0; i < engine::kMaxJobs; ++i) ASSERT_TRUE(s.add()) << i;
    EXPECT_FALSE(s.canAdd());
    // Modify comes first so the refused Add can be shown to keep both the mode and the current
    // job.
    s.modify(4);
    EXPECT_FALSE(s.add());
    EXPECT_EQ(s.queue().size(), engine::kMaxJobs);
    EXPECT_EQ(s.mode(), Mode::Modify) << "a refused Add changes nothing";
    EXPECT_EQ(s.jobIndex(), 4u);
}

TEST_F(PageSequenceTest, NewJobsTakeTheCreateFolderSetting) {
    ASSERT_TRUE(s.add());
    // With no CreateFolder value written yet, a new job takes 1.
    EXPECT_EQ(s.job()->createFolder, 1u);
    // The setting is read again at each Add.
    ASSERT_TRUE(common::writeProductDword("CreateFolder", 0));
    ASSERT_TRUE(s.add());
    EXPECT_EQ(s.job()->createFolder, 0u);
    EXPECT_TRUE(s.job()->buildData && s.job()->buildAudio);
    EXPECT_EQ(s.job()->disc.driveNumber, 0);
}

TEST_F(PageSequenceTest, TheDestinationAnalysesANewDiscOrAChangedBinarySearchOption) {
    walk(s, {{P::Welcome, kNext}});
    ASSERT_EQ(s.enter(), P::Source);
    pickMixedDisc(s);
    s.finished(kNext);
    // The first drive picked counts as a change, because the sequence starts with drive 0.
    EXPECT_TRUE(s.driveChanged());
    ASSERT_EQ(s.enter(), P::Destination);
    EXPECT_TRUE(s.destinationAnalyses()) << "no container path yet";
    s.job()->containerPath = "C:\\X.TWK";
    EXPECT_FALSE(s.destinationAnalyses());
    // Going back to the source page records the binary search option as it stands when that page
    // opens.
    s.finished(kBack);
    ASSERT_EQ(s.enter(), P::Source);
    s.job()->disc.binarySearch = true;
    s.finished(kNext);
    // The drive is the same as before, so no change is reported.
    EXPECT_FALSE(s.driveChanged());
    ASSERT_EQ(s.enter(), P::Destination);
    EXPECT_TRUE(s.destinationAnalyses()) << "the binary search option changed";
}

TEST_F(PageSequenceTest, AnUnavailablePageIsPassedInTheDirectionOfTravel) {
    walk(s, {{P::Welcome, kNext}, {P::Source, kNext, pickMixedDisc}, {P::Destination, kNext},
             {P::ImageOptions, kNext}, {P::DataOptions, kNext}});
    ASSERT_EQ(s.enter(), P::AudioOptions);
    // Coming forward, passThrough gives kNext, so the audio page is passed on to build options.
    s.finished(s.passThrough());
    ASSERT_EQ(s.enter(), P::BuildOptions);
    s.finished(kBack);
    ASSERT_EQ(s.enter(), P::AudioOptions);
    // Coming back, passThrough gives kBack, so the audio page is passed back to data options.
    s.finished(s.passThrough());
    EXPECT_EQ(s.enter(), P::DataOptions);
}

TEST_F(PageSequenceTest, CancelOnAnyPageEndsWithoutBuilding) {
    // Each run cancels on one of these pages, and every step after that page is dropped.
    for (Page at : {P::Welcome, P::Source, P::Destination, P::ImageOptions, P::Managing, P::Progress}) {
        PageSequence q;
        std::vector<Step> steps{{P::Welcome, kNext}, {P::Source, kNext, pickMixedDisc}, {P::Destination, kNext},
                                {P::ImageOptions, kNext}, {P::DataOptions, kNext}, {P::AudioOptions, kNext},
                                {P::BuildOptions, kNext}, {P::Managing, kNext, [](PageSequence& x) { x.finish(); }},
                                {P::Progress, kNext}};
        for (Step& step : steps) {
            if (step.page == at) {
                step.result = kCancel;
                // The size is the matching step's index plus one, which keeps the steps up to and
                // including the cancel.
                steps.resize(static_cast<std::size_t>(&step - steps.data()) + 1);
                break;
            }
        }
        walk(q, steps);
        EXPECT_EQ(q.enter(), P::End);
        EXPECT_FALSE(q.built());
    }
}

}  // namespace
}  // namespace builder::wizard
