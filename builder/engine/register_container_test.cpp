// Registering a built container in the catalogue list and telling the mount
// manager's window.
#include "builder/engine/register_container.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "common/product_key.h"
#include "common/window_messages.h"
#include "host/registry/registry.h"
#include "host/win/windows.h"
#include "tests/test_support.h"

namespace builder::engine {
namespace {

// Writes the list directly and creates the product key if needed, so each case starts from a known
// value.
void setIndex(const std::string& text) {
    host::RegKey::create(host::HKEY_LOCAL_MACHINE, common::kProductKey).setString(common::kContainerIndex, text);
}

// A top-level window carrying the mount manager's title, so NotifyMountManager finds it; it counts
// the reload messages it receives.
struct MountManagerWindow {
    std::atomic<int> reloads{0};
    std::unique_ptr<host::TopLevelWindow> window;
    MountManagerWindow() {
        host::LONG error = 0;
        window = host::TopLevelWindow::create(
            common::kMountManagerTitle,
            [this](host::UINT message, host::WPARAM, host::LPARAM) -> host::LRESULT {
                if (message == common::WM_MOUNT_RELOAD) ++reloads;
                return 0;
            },
            nullptr, &error);
        // error holds the code from create when no window could be made.
        EXPECT_TRUE(window) << error;
    }
};

TEST(RegisterContainer, AppendsOnceAndNotifiesTheMountManager) {
    MountManagerWindow manager;
    struct Case {
        std::string before, path, after;
        bool added;
    } cases[] = {
        {"", "C:\\IMAGES\\A.TWK", "C:\\IMAGES\\A.TWK", true},
        {"C:\\X.TWK", "C:\\IMAGES\\A.TWK", "C:\\X.TWK;C:\\IMAGES\\A.TWK", true},
        {"C:\\X.TWK;", "D:\\A.TWK", "C:\\X.TWK;D:\\A.TWK", true},
        {"C:\\IMAGES\\A.TWK;C:\\X.TWK", "c:\\images\\a.twk", "C:\\IMAGES\\A.TWK;C:\\X.TWK", false},
        // A path inside another entry is still another container.
        {"C:\\IMAGES\\GAMES.TWK", "C:\\IMAGES\\GAME", "C:\\IMAGES\\GAMES.TWK;C:\\IMAGES\\GAME", true},
    };
    // Reloads accumulate across cases: only a case that adds a path may raise the count, and a
    // duplicate must send nothing.
    int expectedReloads = 0;
    for (const Case& c : cases) {
        setIndex(c.before);
        EXPECT_EQ(RegisterContainer(c.path), c.added) << c.before << " + " << c.path;
        EXPECT_EQ(common::readProductString(common::kContainerIndex), c.after);
        expectedReloads += c.added ? 1 : 0;
        EXPECT_EQ(manager.reloads, expectedReloads);
    }
}

TEST(RegisterContainer, ALongListIsStillExtended) {
    std::string index;
    while (index.size() < 3000) index += "C:\\IMAGES\\DISC" + std::to_string(index.size()) + ".TWK;";
    setIndex(index);
    EXPECT_TRUE(RegisterContainer("C:\\NEW.TWK"));
    EXPECT_EQ(common::readProductString(common::kContainerIndex), index + "C:\\NEW.TWK");
}

// Run as a helper process (see below): registers the paths named in
// SOLVANE_REGISTER_PATHS in the host root SOLVANE_REGISTER_ROOT.
TEST(RegisterContainer, HelperProcessRegistersItsPaths) {
    const char* root = std::getenv("SOLVANE_REGISTER_ROOT");
    const char* paths = std::getenv("SOLVANE_REGISTER_PATHS");
    // Without both variables this run is the ordinary suite rather than the helper, and the test
    // does nothing.
    if (!root || !paths) GTEST_SKIP() << "runs only as the helper of SimultaneousBuildsInSeveralProcessesAreAllKept";
    setenv("SOLVANE_ROOT", root, 1);
    // The registry is closed after SOLVANE_ROOT is switched to the parent's root, so that
    // RegisterContainer below works on the parent test's list.
    host::closeRegistry();
    // Paths are registered one call at a time, so the helper processes compete for the lock on
    // every path.
    for (const std::string& path : common::splitPathList(paths)) EXPECT_TRUE(RegisterContainer(path)) << path;
}

// Builds finishing at once in several processes each read, extend and write
// the list; none of their paths may be lost.
TEST(RegisterContainer, SimultaneousBuildsInSeveralProcessesAreAllKept) {
    setIndex("");
    std::set<std::string> all;
    std::vector<std::thread> processes;  // each thread waits for its own process
    for (int p = 0; p < 4; ++p) {
        std::string paths;
        // There are 4 processes with 150 distinct paths each, 600 in all, and the final list must
        // hold exactly these.
        for (int i = 0; i < 150; ++i) {
            const std::string path = "C:\\DISC" + std::to_string(p) + "_" + std::to_string(i) + ".TWK";
            all.insert(path);
            paths += path + ";";
        }
        // The helper is this same test binary, found through /proc/self/exe and limited by
        // --gtest_filter to the helper test; /usr/bin/env passes it the root and the paths.
        processes.emplace_back([paths] {
            auto run = testsupport::runCommand(
                {"/usr/bin/env", "SOLVANE_REGISTER_ROOT=" + std::string(std::getenv("SOLVANE_ROOT")),
                 "SOLVANE_REGISTER_PATHS=" + paths, std::filesystem::read_symlink("/proc/self/exe").string(),
                 "--gtest_filter=RegisterContainer.HelperProcessRegistersItsPaths"});
            EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        });
    }
    // Every helper has ended before the list is read.
    for (auto& process : processes) process.join();
    const auto listed = common::splitPathList(common::readProductString(common::kContainerIndex));
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), all);
    // The set comparison catches a lost path; the size comparison catches a path written twice.
    EXPECT_EQ(listed.size(), all.size());
}

TEST(RegisterContainer, NothingWithoutAList) {
    // No list is set in this test, so RegisterContainer returns false and the value still reads
    // empty.
    EXPECT_FALSE(RegisterContainer("C:\\NEW.TWK"));
    EXPECT_EQ(common::readProductString(common::kContainerIndex), "");
    NotifyMountManager();  // no window: nothing to tell, nothing breaks
}

}  // namespace
}  // namespace builder::engine
