#include "mount/frame_core.h"

#include <gtest/gtest.h>

#include <chrono>

#include "host/win/process.h"
#include "mount/test_fixture.h"

using namespace mount;
using namespace mount::testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kGame = "C:\\IMAGES\\GAME.TWK";

// Pumps the window's queue until `done` or the time-out; the time it took.
template <typename Done>
std::chrono::milliseconds pumpUntil(host::MessageQueue& queue, Done done, std::chrono::milliseconds timeout) {
    const auto start = Clock::now();
    while (!done() && Clock::now() - start < timeout) queue.pumpFor(2);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Another process rewrites a product value, as another program would.
void rewriteElsewhere(std::string_view name, const std::string& text) {
    auto result = testsupport::runProgram(
        "solhost", {"reg", "add", "HKLM\\Software\\Brannock\\Solvane", "/v", std::string(name), "/d", text, "/f"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

TEST(FrameCore, AnotherProcessRewritingContainerFilesIsAdopted) {
    VirtualDrives drives(kNt, "DE");
    makeContainer(kGame, "Game disc");
    host::ScriptedMessageBox box;
    CMountDoc doc(box, kNt);
    doc.OnNewDocument();
    host::MessageQueue queue;
    FrameCore frame(doc, queue);
    ASSERT_TRUE(frame.Valid());
    EXPECT_TRUE(doc.DrivesUsable());

    rewriteElsewhere(common::kContainerFiles, std::string(";") + kGame + ";");
    // How soon depends on the load; the notification's latency is measured in registry_bench.
    pumpUntil(queue, [&] { return doc.EntryInUnit(1) != nullptr; }, std::chrono::seconds(5));
    ASSERT_NE(doc.EntryInUnit(1), nullptr);
    EXPECT_EQ(doc.EntryInUnit(1)->m_description, "Game disc");
    EXPECT_TRUE(drives.rescans().empty());  // the writer asks for its own rescan
    EXPECT_TRUE(box.shown().empty());
}

TEST(FrameCore, Windows95ComparesContainerFilesPeriodically) {
    VirtualDrives drives(k95, "DE");
    makeContainer(kGame);
    host::ScriptedMessageBox box;
    CMountDoc doc(box, k95);
    doc.OnNewDocument();
    host::MessageQueue queue;
    FrameCore frame(doc, queue, {}, std::chrono::milliseconds(50));
    ASSERT_TRUE(frame.Valid());
    setProduct(common::kContainerFiles, std::string(kGame) + ";;");
    pumpUntil(queue, [&] { return doc.EntryInUnit(0) != nullptr; }, std::chrono::seconds(5));
    EXPECT_NE(doc.EntryInUnit(0), nullptr);
}

TEST(FrameCore, TheBuildersMessageReloadsTheCatalogueAndASecondFrameCannotStart) {
    VirtualDrives drives(kNt, "D");
    makeContainer(kGame);
    host::ScriptedMessageBox box;
    CMountDoc doc(box, kNt);
    doc.OnNewDocument();
    host::MessageQueue queue;
    int restores = 0;
    FrameCore frame(doc, queue, {[&] { ++restores; }, {}});
    ASSERT_TRUE(frame.Valid());
    FrameCore second(doc, queue);
    EXPECT_FALSE(second.Valid());

    setProduct(common::kContainerIndex, kGame);
    std::thread builder([] {
        host::HWND window = host::FindWindow(nullptr, "Solvane");
        host::SendMessage(window, WM_MOUNT_RELOAD, 0, 0);
        host::SendMessage(window, host::WM_SYSCOMMAND, host::SC_RESTORE, 0);
    });
    pumpUntil(queue, [&] { return restores == 1; }, std::chrono::seconds(5));
    builder.join();
    ASSERT_EQ(doc.EntryCount(), 1);
    EXPECT_EQ(doc.Entry(0)->m_path, kGame);
    EXPECT_EQ(restores, 1);
    bool handled = false;
    EXPECT_EQ(HandleDocumentMessage(doc, WM_MOUNT_RELOAD, &handled), 0);  // known already: nothing added
    EXPECT_TRUE(handled);
    EXPECT_EQ(doc.EntryCount(), 1);
}

// Views that count their refreshes; the container view shows the report,
// whose drive column follows every assignment.
struct CountedViews {
    struct Drives : DriveListView {
        void Refresh() override { ++refreshes; }
        int refreshes = 0;
    } drives;
    struct Containers : ContainerListView {
        void Refresh() override { ++refreshes; }
        bool ShowsDetails() const override { return true; }
        int refreshes = 0;
    } containers;
};

// Outside changes (0x664) handled within one turn of the event loop are each
// adopted at once, but the views refresh once for all of them, after the
// turn; a later change gets its own refresh, an unchanged value none.
TEST(FrameCore, OutsideChangesWithinOneTurnRefreshTheViewsOnce) {
    VirtualDrives drives(kNt, "DEF");
    constexpr const char* kDemo = "C:\\IMAGES\\DEMO.TWK";
    makeContainer(kGame, "Game disc");
    makeContainer(kDemo, "Demo disc");
    setProduct(common::kContainerIndex, std::string(kGame) + ";" + kDemo);
    host::ScriptedMessageBox box;
    CMountDoc doc(box, kNt);
    CountedViews views;
    doc.SetDriveView(&views.drives);
    doc.SetContainerView(&views.containers);
    doc.OnNewDocument();
    host::MessageQueue queue;
    FrameCore frame(doc, queue);
    ASSERT_TRUE(frame.Valid());
    queue.pump();
    views.drives.refreshes = views.containers.refreshes = 0;

    struct Turn {
        std::vector<std::string> layouts;  // ContainerFiles before each 0x664 of the turn
        std::string game, demo;            // where the two discs are after it
        int refreshes;                     // of each view after the turn
    };
    const std::string g = kGame, d = kDemo;
    const Turn turns[] = {
        {{";" + g + ";;", ";" + g + ";" + d + ";", d + ";;" + g + ";"}, "F", "D", 1},
        {{g + ";;;"}, "D", "", 2},
        {{g + ";;;", g + ";;;"}, "D", "", 2},
    };
    auto letterOf = [&](const char* path) {
        const int index = doc.FindEntry(path);
        const int unit = index < 0 ? -1 : doc.Entry(index)->m_unit;
        return unit < 0 ? std::string() : std::string(1, doc.Drives().letterOf(unit));
    };
    for (const Turn& turn : turns) {
        SCOPED_TRACE(turn.layouts.back());
        const int before = views.drives.refreshes;
        for (const auto& layout : turn.layouts) {
            setProduct(common::kContainerFiles, layout);
            EXPECT_EQ(frame.OnWindowMessage(WM_MOUNT_RESYNC, 0, 0), 0);
        }
        EXPECT_EQ(letterOf(kGame), turn.game);
        EXPECT_EQ(letterOf(kDemo), turn.demo);
        EXPECT_EQ(views.drives.refreshes, before) << "no refresh within the turn";
        queue.pump();  // the next turn (and the watcher's reports of the same writes)
        EXPECT_EQ(views.drives.refreshes, turn.refreshes);
        EXPECT_EQ(views.containers.refreshes, turn.refreshes);
    }
    EXPECT_TRUE(box.shown().empty());
}

TEST(RegistryWatcher, EndsWhenTheProductKeyIsMissing) {
    host::LONG error = 0;
    auto window = host::TopLevelWindow::create("Solvane", [](host::UINT, host::WPARAM, host::LPARAM) { return 0; },
                                               nullptr, &error);
    ASSERT_TRUE(window);
    RegistryWatcher watcher(window->hwnd(), kNt);
    for (int i = 0; i < 500 && watcher.Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(watcher.Running());
}

}  // namespace
