/*
 * Watches a gtest run for hangs. The test-event callbacks record the running test's name and start
 * time under the mutex and wake a background thread. That thread waits until the limit passes; if
 * the same test is still running, it dumps every process below this one (thread states, gdb
 * backtraces, the drive service log's tail) and aborts. The destructor stops and joins the thread.
 * fromEnvironment enables the watchdog only when the environment variable holds a positive number
 * of seconds.
 */
#include "tests/hang_watchdog.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace testsupport {

namespace {

// A file that cannot be opened gives an empty string.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The parent of `pid` from /proc/PID/stat (the field after the command's closing parenthesis).
long parentOf(const std::string& pid) {
    const std::string stat = readText("/proc/" + pid + "/stat");
    // The last ')' is searched because the command name itself may contain ')' or spaces; the
    // fields after it are the state and then the parent id.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long parent = -1;
    rest >> state >> parent;
    return parent;
}

// This process and every process below it.
std::set<long> processTree() {
    std::set<long> tree{static_cast<long>(::getpid())};
    // Passes repeat until no process joins, because a child may be listed before its parent has
    // entered the set.
    for (bool grew = true; grew;) {
        grew = false;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            // Only numeric /proc entries are processes.
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const long pid = std::stol(name);
            if (!tree.count(pid) && tree.count(parentOf(name))) grew = tree.insert(pid).second || grew;
        }
    }
    return tree;
}

// Each thread's state and kernel wait channel: shows a thread stuck in the
// kernel (a file system request, a lock) even where gdb cannot attach.
void printThreads(long pid) {
    std::error_code ec;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        const std::string stat = readText(task.path() / "stat");
        const auto close = stat.rfind(')');
        // The state letter comes two characters after ')', past one space.
        const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
        std::fprintf(stderr, "  thread %s state %c wchan %s\n", task.path().filename().c_str(), state,
                     readText(task.path() / "wchan").c_str());
    }
}

}  // namespace

HangWatchdog::HangWatchdog(std::chrono::seconds limit) : m_limit(limit), m_thread([this] { watch(); }) {}

HangWatchdog::~HangWatchdog() {
    {
        std::lock_guard lock(m_mutex);
        // The flag is set under the lock so that watch cannot miss it between its check and its
        // wait.
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

HangWatchdog* HangWatchdog::fromEnvironment() {
    const char* value = std::getenv("SOLVANE_TEST_WATCHDOG_SECONDS");
    const long seconds = value ? std::strtol(value, nullptr, 10) : 0;
    // An unset, non-numeric, zero or negative value gives nullptr, and no watchdog is made.
    return seconds > 0 ? new HangWatchdog(std::chrono::seconds(seconds)) : nullptr;
}

void HangWatchdog::OnTestStart(const testing::TestInfo& info) {
    std::lock_guard lock(m_mutex);
    m_test = std::string(info.test_suite_name()) + "." + info.name();
    m_started = std::chrono::steady_clock::now();
    m_changed.notify_all();
}

void HangWatchdog::OnTestEnd(const testing::TestInfo&) {
    std::lock_guard lock(m_mutex);
    m_test.clear();
    m_changed.notify_all();
}

// The program's end (fixtures' static clean-up, leak checks) is watched too.
void HangWatchdog::OnTestProgramEnd(const testing::UnitTest&) {
    std::lock_guard lock(m_mutex);
    m_test = "the end of the test program";
    m_started = std::chrono::steady_clock::now();
    m_changed.notify_all();
}

void HangWatchdog::watch() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // No test is running, so the thread sleeps until a callback wakes it.
        if (m_test.empty()) {
            m_changed.wait(lock);
            continue;
        }
        const auto deadline = m_started + m_limit;
        const std::string test = m_test;
        // The predicate is true when the test ended, another test started, or the watchdog is
        // stopping; the loop then starts over with the new state.
        if (m_changed.wait_until(lock, deadline, [&] { return m_stopping || m_test != test; })) continue;
        // The clock is checked again before reporting.
        if (std::chrono::steady_clock::now() >= deadline) report(test);
    }
}

void HangWatchdog::report(const std::string& test) {
    std::fprintf(stderr, "\nwatchdog: %s has run for %lld s; the stacks of its processes follow\n", test.c_str(),
                 static_cast<long long>(m_limit.count()));
    for (long pid : processTree()) {
        std::string command = readText("/proc/" + std::to_string(pid) + "/cmdline");
        for (char& c : command)
            if (c == '\0') c = ' ';
        std::fprintf(stderr, "== process %ld: %s\n", pid, command.c_str());
        printThreads(pid);
        std::fflush(stderr);
        // timeout bounds gdb itself. gdb's output goes to this process's stderr and its own errors
        // are discarded.
        const std::string gdb = "timeout 120 gdb -nx -batch -p " + std::to_string(pid) +
                                " -ex 'thread apply all bt' 1>&2 2>/dev/null";
        // The result is ignored, so a missing gdb only leaves the stacks out.
        [[maybe_unused]] const int rc = std::system(gdb.c_str());
    }
    if (const char* root = std::getenv("SOLVANE_ROOT")) {
        // The log is read from the scratch folder beside the root, and only its last 4000 bytes
        // are printed.
        const std::string log = readText(std::filesystem::path(root).parent_path() / "scratch" / "soldrive.log");
        std::fprintf(stderr, "== drive service log (last 4000 bytes):\n%s\n",
                     log.substr(log.size() > 4000 ? log.size() - 4000 : 0).c_str());
    }
    std::fflush(stderr);
    // report never returns: the hung run is ended here.
    std::abort();
}

}  // namespace testsupport
