// The log's rate limit on like messages, driven by a test clock, and the
// rotation of the log file at its size bound.

#include "driver/log_limiter.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "driver/log.h"
#include "tests/test_support.h"

namespace driver {
namespace {

using namespace std::chrono_literals;

TEST(LogLimiter, LikeMessagesAreCutToAFewThenSummedUp) {
    LogLimiter limiter(3, 10s);
    const LogLimiter::Clock::time_point t0{};
    std::vector<std::string> written;
    auto admit = [&](const std::string& text, LogLimiter::Clock::duration at) {
        for (auto& line : limiter.admit(text, t0 + at)) written.push_back(line);
    };
    for (int i = 0; i < 1000; ++i) admit("NBD read: sector " + std::to_string(i) + " is not stored", 1ms * i);
    admit("another kind of message", 1s);
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[0], "NBD read: sector 0 is not stored");
    EXPECT_EQ(written[2], "NBD read: sector 2 is not stored");
    EXPECT_EQ(written[3], "another kind of message");
    // The window is over: the summary comes first, then the message itself.
    admit("NBD read: sector 5000 is not stored", 11s);
    ASSERT_EQ(written.size(), 6u);
    EXPECT_EQ(written[4], "NBD read: sector 999 is not stored … repeated 997 times");
    EXPECT_EQ(written[5], "NBD read: sector 5000 is not stored");
    EXPECT_TRUE(limiter.flush(t0 + 12s, true).empty()) << "nothing left to sum up";
}

TEST(LogFile, RotatesAtItsBoundAndKeepsOneOldFile) {
    const auto log = testsupport::scratch() / "soldrive.log";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // In a child: the log takes over standard error.
        if (!setLogFile(log, 16 * 1024)) std::_Exit(2);
        for (char a = 'a'; a <= 'z'; ++a)
            for (char b = 'a'; b <= 'z'; ++b) logLine(std::string("distinct message ") + a + b + std::string(40, 'x'));
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto rotated = log.string() + ".1";
    ASSERT_TRUE(std::filesystem::exists(rotated));
    EXPECT_LE(std::filesystem::file_size(log), 16u * 1024 + 200);
    EXPECT_LE(std::filesystem::file_size(rotated), 16u * 1024 + 200);
    EXPECT_NE(testsupport::readFile(log).find("distinct message zz"), std::string::npos);
}

}  // namespace
}  // namespace driver
