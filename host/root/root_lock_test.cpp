#include "host/root/root_lock.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <thread>

#include "host/root/root.h"
#include "tests/test_support.h"

namespace {

void append(const std::filesystem::path& file, const std::string& line) { std::ofstream(file, std::ios::app) << line << "\n"; }

// Another process (flock(1) on the same file) and another thread of this one
// get the lock only after its holder lets go; the holding thread may nest it.
TEST(RootLock, OtherProcessesAndThreadsWaitWhileTheHolderMayNest) {
    const auto order = testsupport::scratch() / "order";
    std::thread other, thread;
    {
        host::RootLock lock("catalogue");
        ASSERT_TRUE(lock.held()) << lock.error();
        other = std::thread([&] {
            auto r = testsupport::runCommand({"flock", (host::runPath() / "catalogue.lock").string(), "-c",
                                              "echo process >> '" + order.string() + "'"});
            EXPECT_EQ(r.exitCode, 0) << r.err;
        });
        thread = std::thread([&] {
            host::RootLock second("catalogue");
            EXPECT_TRUE(second.held());
            append(order, "thread");
        });
        {
            host::RootLock nested("catalogue");  // would deadlock if it were not recursive
            EXPECT_TRUE(nested.held());
        }
        std::this_thread::yield();
        append(order, "holder");
    }
    other.join();
    thread.join();
    const std::string text = testsupport::readFile(order);
    EXPECT_EQ(text.substr(0, 7), "holder\n") << text;
    EXPECT_TRUE(text == "holder\nthread\nprocess\n" || text == "holder\nprocess\nthread\n") << text;
}

TEST(RootLock, AnUnusableRootGivesAnUnheldLockNamingTheFile) {
    testsupport::writeFile(host::rootPath() / "run", "a file where the folder should be");
    host::RootLock lock("catalogue");
    EXPECT_FALSE(lock.held());
    EXPECT_NE(lock.error().find("catalogue.lock"), std::string::npos) << lock.error();
}

}  // namespace
