#pragma once
// A test that hangs is otherwise only a timeout in ctest's output with no
// clue where it stopped. When SOLVANE_TEST_WATCHDOG_SECONDS is set (the test
// script sets it just below ctest's timeout), a test running that long gets
// the stacks of its process and of every process it started printed (gdb),
// with the tail of the drive service's log, and is then aborted.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class HangWatchdog : public testing::EmptyTestEventListener {
public:
    explicit HangWatchdog(std::chrono::seconds limit);
    ~HangWatchdog() override;

    // The watchdog when the environment asks for one, else nullptr.
    static HangWatchdog* fromEnvironment();

private:
    void OnTestStart(const testing::TestInfo& info) override;
    void OnTestEnd(const testing::TestInfo& info) override;
    void OnTestProgramEnd(const testing::UnitTest& test) override;
    void watch();
    [[noreturn]] void report(const std::string& test);

    std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_test;  // empty between tests
    std::chrono::steady_clock::time_point m_started;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace testsupport
