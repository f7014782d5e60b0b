/*
 * Checks the start-up gates through the host layer's registry and windows and a scripted message
 * box, which answers in order and records each message shown. It covers read-ahead already off,
 * missing or different under each answer sequence, a pending restart on both system kinds, a
 * second start, and help routing.
 */
#include "mount/startup.h"

#include <gtest/gtest.h>

#include <atomic>

#include "common/product_key.h"
#include "host/win/process.h"
#include "host/registry/registry.h"
#include "host/registry/system.h"
#include "host/win/windows.h"

using namespace mount;

namespace {

host::RegKey cdfs() { return host::RegKey::create(host::HKEY_LOCAL_MACHINE, kCdfsKey); }
host::RegKey product() { return host::RegKey::create(host::HKEY_LOCAL_MACHINE, common::kProductKey); }

// Counts restart requests instead of restarting anything.
struct RestartCounter {
    RestartCounter() {
        // The hook stands in for the real restart for this object's lifetime; the destructor puts
        // the previous hook back, so later cases and tests are unaffected.
        previous = host::setRestartHook([this] {
            ++restarts;
            return true;
        });
    }
    ~RestartCounter() { host::setRestartHook(previous); }
    host::RestartHook previous;
    int restarts = 0;
};

TEST(Startup, ReadAheadAlreadyOffGoesOnWithoutAQuestion) {
    cdfs().setBinary("Prefetch", std::string_view("\x80\0\0\0", 4));
    host::ScriptedMessageBox box;
    EXPECT_TRUE(CheckWindows95(box, host::VER_PLATFORM_WIN32_WINDOWS));
    EXPECT_TRUE(box.shown().empty());
}

TEST(Startup, ReadAheadOnAsksAndEndsStartUpWhateverTheAnswer) {
    struct Case {
        const char* name;
        std::optional<std::string> prefetch;
        std::vector<int> answers;
        // written means both values hold the four off bytes and NeedReboot is 1; restarts is how
        // often ExitWindowsEx was reached.
        bool written;
        int restarts;
    } cases[] = {
        {"no value, No", std::nullopt, {host::IDNO}, false, 0},
        {"other value, Yes then No", std::string("\x40\0\0\0", 4), {host::IDYES, host::IDNO}, true, 0},
        {"Yes then Yes restarts", std::string("\x80\0\0", 3), {host::IDYES, host::IDYES}, true, 1},
    };
    for (const Case& c : cases) {
        // Each case starts from no CDFS key and NeedReboot 0, so one case's writes cannot satisfy
        // the next case's checks.
        host::RegDeleteTree(host::HKEY_LOCAL_MACHINE, kCdfsKey);
        product().setDword(common::kNeedReboot, 0);
        // Without a prefetch value, the bare cdfs() call only creates the key, so ReadAheadCheck
        // gets past its missing-key return to the question.
        if (c.prefetch) cdfs().setBinary("Prefetch", *c.prefetch);
        else cdfs();
        // Declared inside the loop, so the count and the hook are per case.
        RestartCounter restart;
        host::ScriptedMessageBox box;
        for (int a : c.answers) box.answer(a);
        EXPECT_FALSE(ReadAheadCheck(box)) << c.name;
        // One message per scripted answer: No ends after the question, and Yes leads on to the
        // restart question.
        ASSERT_EQ(box.shown().size(), c.answers.size()) << c.name;
        EXPECT_EQ(box.shown()[0].text,
                  "Your system has CD-ROM read-ahead caching enabled.  In order to use Solvane drives this must be "
                  "disabled.  Do you want to disable read-ahead caching now?");
        EXPECT_EQ(box.shown()[0].buttons(), host::MB_YESNO);
        if (c.answers.size() > 1) {
            EXPECT_EQ(box.shown()[1].text,
                      "You must restart your computer before the new settings will take effect.\nDo you want to "
                      "restart your computer now?");
        }
        const std::string off("\x80\0\0\0", 4);
        EXPECT_EQ(cdfs().binary("Prefetch") == off, c.written) << c.name;
        EXPECT_EQ(cdfs().binary("PrefetchTail") == off, c.written) << c.name;
        EXPECT_EQ(common::readProductDword(common::kNeedReboot), c.written ? 1u : 0u) << c.name;
        EXPECT_EQ(restart.restarts, c.restarts) << c.name;
    }
}

TEST(Startup, PendingRestartOrMissingCdfsKeyEndsStartUpOnWindows95Only) {
    host::ScriptedMessageBox box;
    // With no CDFS key and NeedReboot unset, ReadAheadCheck returns false without showing
    // anything.
    EXPECT_FALSE(CheckWindows95(box, host::VER_PLATFORM_WIN32_WINDOWS));  // no CDFS key: no message
    EXPECT_TRUE(box.shown().empty());
    product().setDword(common::kNeedReboot, 1);
    box.answer(host::IDOK);
    EXPECT_FALSE(CheckWindows95(box, host::VER_PLATFORM_WIN32_WINDOWS));
    ASSERT_EQ(box.shown().size(), 1u);
    // The expected text is IDS_NEED_REBOOT's text, a blank line, then IDS_REBOOT_HINT's text.
    EXPECT_EQ(box.shown()[0].text,
              "Your system settings have changed.  You must restart your computer before using Solvane drives."
              "\n\nOn this host, run 'solhost reboot' to restart the Solvane drive service in its place.");
    // NeedReboot is still 1 here; the NT kind returns true before reading it.
    EXPECT_TRUE(CheckWindows95(box, host::VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(box.shown().size(), 1u);
}

TEST(Startup, ASecondStartRestoresTheRunningInstance) {
    EXPECT_FALSE(RestoreRunningInstance());
    std::atomic<int> restores{0};
    host::LONG error = 0;
    // The title must equal kAppName, the title RestoreRunningInstance searches for.
    auto window = host::TopLevelWindow::create(
        "Solvane",
        [&](host::UINT message, host::WPARAM wParam, host::LPARAM) -> host::LRESULT {
            if (message == host::WM_SYSCOMMAND && wParam == host::SC_RESTORE) ++restores;
            return 0;
        },
        nullptr, &error);
    ASSERT_TRUE(window) << error;
    EXPECT_TRUE(RestoreRunningInstance());
    // This check right after the call relies on the message having been handled before
    // RestoreRunningInstance returns.
    EXPECT_EQ(restores, 1);
}

TEST(Startup, HelpGoesToItsContextOnlyFor507To509) {
    struct Case {
        host::UINT command;
        host::DWORD context;
        // 510 is just past the range; the last case shows that the command is replaced too, not
        // only the context.
        HelpRequest routed;
    } cases[] = {
        {HELP_CONTEXT, 507, {HELP_CONTEXT, 507}}, {HELP_CONTEXT, 508, {HELP_CONTEXT, 508}},
        {HELP_CONTEXT, 509, {HELP_CONTEXT, 509}}, {HELP_CONTEXT, 510, {HELP_FINDER, 0}},
        {HELP_CONTEXT, 0, {HELP_FINDER, 0}},      {0x0003, 12345, {HELP_FINDER, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(RouteHelp(c.command, c.context), c.routed) << c.context;
}

}  // namespace
