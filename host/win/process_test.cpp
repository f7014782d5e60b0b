/*
 * Tests Process and the free functions of process.h from the outside. Each test starts real
 * programs under /bin/sh and reads back the files they write, so what a child saw (its arguments,
 * folder and open descriptors) is checked from its own output. Scratch folders come from the test
 * support helpers. The restart test swaps the restart hook and restores it before checking the
 * default hook.
 */
#include "host/win/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "host/root/root.h"
#include "tests/test_support.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// Waits until `path` exists with content ending in a newline (the child is done).
std::string waitForFile(const fs::path& path) {
    // Polls up to 1000 times at 10 ms, about ten seconds in all; the trailing newline tells a
    // finished write from a partly written file.
    for (int i = 0; i < 1000; ++i) {
        auto text = testsupport::readFile(path);
        if (!text.empty() && text.back() == '\n') return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Empty on timeout, which the caller asserts against.
    return {};
}

TEST(Process, ArgumentsReachTheProgramVerbatimWithoutAShell) {
    auto dir = testsupport::scratch();
    auto out = dir / "args.txt";
    // The program itself is a shell script here; its arguments are never parsed by one.
    std::vector<std::string> argv = {"/bin/sh", "-c", "printf '%s\\n' \"$@\" > \"$0\"", out.string(),
                                     "two words", "$(touch " + (dir / "pwned").string() + ")", "a;b|c", ""};
    // Under sh -c, $0 is the output path and "$@" holds the four remaining arguments; printf puts
    // each on its own line, so the empty last argument gives the final blank line.
    auto process = Process::start(argv);
    ASSERT_TRUE(process);
    EXPECT_EQ(process->wait(std::chrono::seconds(10)), 0);
    EXPECT_EQ(testsupport::readFile(out), "two words\n$(touch " + (dir / "pwned").string() + ")\na;b|c\n\n");
    // Had any shell expanded $(touch …), this file would exist.
    EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(Process, DetachedChildGetsItsFolderAndNoInheritedDescriptors) {
    auto dir = testsupport::scratch();
    auto work = dir / "work folder";
    fs::create_directories(work);
    // A descriptor the parent leaves open without close-on-exec.
    int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    // Descriptor 77 is a copy without close-on-exec, so only the start itself can keep it out of
    // the child.
    ASSERT_EQ(::dup2(leaked, 77), 77);
    StartOptions options;
    options.workingFolder = work;
    pid_t pid = 0;
    ASSERT_EQ(Process::startDetached({"/bin/sh", "-c", "{ pwd; ls /proc/$$/fd | tr '\\n' ' '; echo; } > out.txt"},
                                     options, &pid),
              ERROR_SUCCESS);
    EXPECT_GT(pid, 0);
    // The script writes pwd first and lists its own /proc fd folder on the next line; the blank in
    // the folder name checks that the working folder is passed whole.
    auto text = waitForFile(work / "out.txt");
    ::close(77);
    ::close(leaked);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.substr(0, text.find('\n')), work.string());
    auto fds = text.substr(text.find('\n') + 1);
    EXPECT_EQ(fds.find("77"), std::string::npos) << fds;
}

TEST(Process, StartFailuresAreReported) {
    LONG error = ERROR_SUCCESS;
    EXPECT_FALSE(Process::start({"/nonexistent/program"}, {}, &error));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(Process::start({}, {}, &error));
    EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
    StartOptions options;
    options.workingFolder = testsupport::scratch() / "missing";
    // The detached start reports the missing folder as its return value rather than through an
    // out-parameter.
    EXPECT_EQ(Process::startDetached({"/bin/true"}, options), ERROR_DIRECTORY);
}

TEST(Process, CommandFormatBecomesAnArgumentVector) {
    struct Case {
        const char* format;
        std::vector<std::string> arguments;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"%s -y %s", {"C:\\Program Files\\uninst.exe", "x y"}, {"C:\\Program Files\\uninst.exe", "-y", "x y"}},
        {"%s -y %s", {"prog", "\"quoted\" & rm -rf /"}, {"prog", "-y", "\"quoted\" & rm -rf /"}},
        {"%s -y %s", {"prog"}, {"prog", "-y"}},
        {"  run  --in=%s.txt ", {"a b"}, {"run", "--in=a b.txt"}},
    };
    // In the third case the missing second argument leaves the word "%s" empty, so it is dropped;
    // in the last case the blank inside "a b" stays within its word.
    for (const auto& c : cases) EXPECT_EQ(argvFromFormat(c.format, c.arguments), c.expected) << c.format;
}

TEST(Process, RebootCallsTheRestartHook) {
    int calls = 0;
    auto previous = setRestartHook([&] {
        ++calls;
        return true;
    });
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
    // Extra flags beside EWX_REBOOT still reach the hook, while EWX_SHUTDOWN leaves the count at
    // 2.
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0));
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(ExitWindowsEx(EWX_SHUTDOWN, 0));
    EXPECT_EQ(calls, 2);
    // Restoring the earlier hook lets the next check reach the default one, which writes
    // restart-requested under runPath().
    setRestartHook(previous);
    // The default hook leaves the request for the drive service in the host root.
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
    EXPECT_TRUE(fs::exists(runPath() / "restart-requested"));
}

}  // namespace
}  // namespace host
