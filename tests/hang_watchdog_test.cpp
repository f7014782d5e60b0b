// The watchdog turns a hung test into a report with stacks and an abort,
// instead of a bare timeout.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/test_support.h"

namespace {

// Run only by the test below, in a child process: blocks on a pipe nobody writes.
TEST(HangWatchdog, DISABLED_BlocksForever) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    char byte;
    [[maybe_unused]] auto n = ::read(fds[0], &byte, 1);
}

TEST(HangWatchdog, AHungTestIsReportedWithItsStacksAndAborted) {
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    auto run = testsupport::runCommand({"env", "SOLVANE_TEST_WATCHDOG_SECONDS=1", self, "--gtest_also_run_disabled_tests",
                                        "--gtest_filter=HangWatchdog.DISABLED_BlocksForever"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("watchdog: HangWatchdog.DISABLED_BlocksForever has run for 1 s"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("== process " ), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" state S wchan "), std::string::npos) << run.err;
}

}  // namespace
