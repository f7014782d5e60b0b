// The log's rate limit on like messages, driven by a test clock, and the
// rotation of the log file at its size bound.

#include "driver/log_limiter.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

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

// Messages whose values vary in any form are one kind: a flood of them is cut
// to the allowance and summed up.
TEST(LogLimiter, ValuesOfAnyFormMakeNoNewKind) {
    const std::vector<std::function<std::string(int)>> floods = {
        [](int i) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08X", 0x22C1F4u + 977u * static_cast<unsigned>(i));
            return std::string("unknown request ") + code + " on \\\\.\\solmount";
        },
        [](int i) { return "no virtual drive \"" + std::string(1 + i % 7, static_cast<char>('a' + i % 26)) + "\""; },
    };
    for (const auto& make : floods) {
        LogLimiter limiter(3, 10s);
        const LogLimiter::Clock::time_point t0{};
        std::size_t written = 0;
        for (int i = 0; i < 1000; ++i) written += limiter.admit(make(i), t0 + 1ms * i).size();
        EXPECT_EQ(written, 3u) << make(0);
        const auto summary = limiter.flush(t0 + 11s);
        ASSERT_EQ(summary.size(), 1u) << make(0);
        EXPECT_NE(summary[0].find("repeated 997 times"), std::string::npos) << summary[0];
    }
}

// A peer's lines of every kind share one allowance; what it lost is summed up
// by kind, and another peer (and the service's own lines) are not held back.
TEST(LogLimiter, EachPeerHasAnAllowanceOfItsOwn) {
    LogLimiter limiter(3, 10s, 20);
    const LogLimiter::Clock::time_point t0{};
    std::vector<std::string> written;
    auto admit = [&](const std::string& text, const std::string& peer, LogLimiter::Clock::duration at) {
        for (auto& line : limiter.admit(text, t0 + at, peer)) written.push_back(line);
    };
    for (int i = 0; i < 200; ++i)
        admit(std::string("NBD over TLS: fault ") + static_cast<char>('a' + i % 26) + static_cast<char>('a' + i / 26),
              "192.0.2.7", 1ms * i);
    EXPECT_EQ(written.size(), 20u);
    admit("NBD over TLS: fault zz", "198.51.100.1", 300ms);
    admit("drive E: files of \"GAME\" at media/E", "", 301ms);
    EXPECT_EQ(written.size(), 22u);
    const auto summary = limiter.flush(t0 + 11s);
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].rfind("… 180 more lines about 192.0.2.7 dropped: ", 0), 0u) << summary[0];
    EXPECT_NE(summary[0].find("others"), std::string::npos) << summary[0];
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
