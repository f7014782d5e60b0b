// The progress page on its own: closing the window during the data copy asks
// message 125 and cancels (the container goes, the job stays queued); the
// engine's boxes open over the page, and a changed disc found on Resume is
// asked for by its label.

#include "builder/gui/progress_page.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <ctime>
#include <map>

#include "builder/cd/cd_test_support.h"
#include "builder/cd/disc_analysis.h"
#include "builder/gui/gui_test_support.h"
#include "builder/gui/progress_widgets.h"
#include "host/drives/dos_path.h"
#include "host/drives/drives.h"
#include "tests/test_support.h"

namespace builder::gui {
namespace {

namespace fs = std::filesystem;

class ProgressPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::Drives::ensureDefaults();
        c = testsupport::scratch() / "c";
        fs::create_directories(c / "IMAGES");
        ASSERT_EQ(host::Drives::setFolder('C', c), host::ERROR_SUCCESS);
        cue = cd::testing::makeDisc("data", {"--label", "FIRST", "--filler-mib", "4"});
        cd::testing::attach('G', cue);
    }
    // The job the wizard queues for the disc in G:.
    void queueJob(engine::AudioMethod method = engine::AudioMethod::Digital) {
        engine::BuildJob job = testing::analysedJob('G', "C:\\IMAGES\\FIRST.TWK");
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(job.disc.volumeLabel, "FIRST");
        job.compression = 1;
        job.audioMethod = method;
        queue.add(job);
    }
    fs::path c, cue;
    cd::testing::SystemPath path{false, 'G'};
    testing::TestApp app;
    testing::BoxAnswerer boxes;
    engine::JobQueue queue;
};

TEST_F(ProgressPageTest, ClosingTheWindowAsksAndCancelsTheBuild) {
    queueJob();
    CBuildProgressPage page(queue, {}, testsupport::scratch());
    bool closed = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (closed || page.engine().audioState() != 1) return;
        closed = true;
        boxes.answer("Cancel");  // first: keep building
        QCloseEvent keep;
        QCoreApplication::sendEvent(&page, &keep);
        EXPECT_FALSE(page.engine().cancelled());
        boxes.answer("OK");
        QCloseEvent close;
        QCoreApplication::sendEvent(&page, &close);
        EXPECT_TRUE(page.engine().cancelled());
        EXPECT_FALSE(page.isVisible()) << "the page answers at once";
    });
    closer.start(0);
    std::optional<QPoint> position;
    EXPECT_EQ(page.run(position), 255);
    EXPECT_TRUE(closed);
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Click OK to confirm cancelling the cache operation.",
                                                       "Click OK to confirm cancelling the cache operation."}));
    EXPECT_FALSE(fs::exists(c / "IMAGES" / "FIRST.TWK")) << "a cancelled build leaves no container";
    ASSERT_EQ(queue.size(), 1u) << "the job stays queued";
    EXPECT_EQ(queue.front().disc.tracks[0].type, 0x40) << "restored so it can be built again";
}

TEST_F(ProgressPageTest, ADiscChangedDuringAPauseIsAskedForByItsLabel) {
    queueJob();
    CBuildProgressPage page(queue, {}, testsupport::scratch());
    bool swapped = false;
    QTimer pauser;
    QObject::connect(&pauser, &QTimer::timeout, [&] {
        if (swapped || page.engine().audioState() != 1) return;
        swapped = true;
        QTest::mouseClick(page.pauseButton(), Qt::LeftButton);
        cd::testing::attach('G', cd::testing::makeDisc("data", {"--label", "OTHER"}, "2"));
        boxes.answer("Cancel");
        QTest::mouseClick(page.pauseButton(), Qt::LeftButton);
    });
    pauser.start(0);
    std::optional<QPoint> position;
    EXPECT_EQ(page.run(position), 255);
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_EQ(boxes.texts()[0], "Please insert the CD labeled FIRST into drive G:.");
    EXPECT_EQ(queue.size(), 1u);
}

// While a delayed build waits for its start, before its first job began,
// the page shows only what that job builds: a data-only disc no audio group
// and no meters; the meters only for analog capture.
TEST_F(ProgressPageTest, BeforeTheFirstJobStartsThePageShowsOnlyWhatItBuilds) {
    struct Case {
        const char* kind;
        engine::AudioMethod method;
        bool audioGroup, meters;
    };
    const Case cases[] = {
        {"data", engine::AudioMethod::Digital, false, false},
        {"data", engine::AudioMethod::Analog, false, false},
        {"mixed", engine::AudioMethod::Digital, true, false},
        {"mixed", engine::AudioMethod::Analog, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.method == engine::AudioMethod::Analog ? " analog" : " digital"));
        cd::testing::attach('G', cd::testing::makeDisc(c.kind, {"--label", "FIRST"}, c.kind));
        queue = {};
        queueJob(c.method);
        engine::BuildOptions options;
        options.flags &= ~engine::kStartImmediately;
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        options.day = (local.tm_wday + 3) % 7 + 1;  // three days on
        CBuildProgressPage page(queue, options, testsupport::scratch());
        std::map<std::string, bool> groups;
        bool meters = true, seen = false;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (seen || !page.windowTitle().startsWith("Build delayed till")) return;
            seen = true;
            for (QGroupBox* group : page.findChildren<QGroupBox*>()) groups[group->title().toStdString()] = group->isVisible();
            meters = page.leftMeter()->isVisible() || page.rightMeter()->isVisible();
            testing::saveScreenshot(page, std::string("progress_waiting_") + c.kind +
                                              (c.method == engine::AudioMethod::Analog ? "_analog" : "_digital"));
            boxes.answer("OK");
            QTest::mouseClick(page.cancelButton(), Qt::LeftButton);
        });
        look.start(0);
        std::optional<QPoint> position;
        EXPECT_EQ(page.run(position), 255);
        ASSERT_TRUE(seen);
        EXPECT_EQ(groups, (std::map<std::string, bool>{{"Data Track Information", true},
                                                   {"Audio Track Information", c.audioGroup}}));
        EXPECT_EQ(meters, c.meters);
    }
    EXPECT_EQ(boxes.unexpected(), std::vector<std::string>{});
}

}  // namespace
}  // namespace builder::gui
