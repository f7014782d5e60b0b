#include "host/win/windows.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/base/device_events.h"
#include "host/win/process.h"
#include "tests/test_support.h"

namespace host {
namespace {

constexpr UINT kAddContainer = 0x663;
constexpr const char* kChildRootVariable = "SOLVANE_WINDOW_OWNER_ROOT";

// The handler the owner process runs: 0x663 answers 2*wParam + lParam and
// remembers its thread; WM_CLOSE ends the owner.
std::atomic<bool> g_closed{false};

LRESULT ownerHandler(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kAddContainer) return static_cast<LRESULT>(2 * wParam) + lParam;
    if (message == WM_CLOSE) {
        g_closed = true;
        return 0;
    }
    return -1;
}

// Not a test of its own: the body of the window-owning child process that the
// cross-process tests start (this same program, with the variable set).
TEST(WindowOwnerProcess, Serve) {
    const char* root = std::getenv(kChildRootVariable);
    if (!root) GTEST_SKIP() << "runs only as the child of the cross-process window tests";
    setenv("SOLVANE_ROOT", root, 1);
    MessageQueue queue;
    LONG error = ERROR_SUCCESS;
    auto window = TopLevelWindow::create("Solvane", ownerHandler, &queue, &error);
    ASSERT_TRUE(window) << "error " << error;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!g_closed && std::chrono::steady_clock::now() < deadline) queue.pumpFor(100);
}

std::filesystem::path selfPath() { return std::filesystem::read_symlink("/proc/self/exe"); }

Process startOwner() {
    StartOptions options;
    options.environment = {std::string(kChildRootVariable) + "=" + testsupport::root().string(),
                           // the child's own per-test folder lands inside ours and goes with it
                           "TMPDIR=" + testsupport::scratch().string()};
    LONG error = ERROR_SUCCESS;
    auto process = Process::start({selfPath().string(), "--gtest_filter=WindowOwnerProcess.Serve"}, options, &error);
    EXPECT_TRUE(process) << "error " << error;
    return std::move(*process);
}

HWND waitForWindow(const char* title) {
    for (int i = 0; i < 1000; ++i) {
        if (HWND hwnd = FindWindow(nullptr, title)) return hwnd;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

TEST(Windows, SendMessageAcrossProcessesReturnsTheHandlersResult) {
    Process owner = startOwner();
    HWND hwnd = waitForWindow("solvane");  // titles compare without regard to case
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(SendMessage(hwnd, kAddContainer, 20, 2), 42);
    EXPECT_EQ(SendMessage(hwnd, kAddContainer, 1000, -1), 1999);
    EXPECT_TRUE(PostMessage(hwnd, WM_USER + 1, 0, 0));
    EXPECT_EQ(SendMessage(hwnd, WM_CLOSE, 0, 0), 0);  // sent: handled before it returns
    EXPECT_EQ(owner.wait(std::chrono::seconds(20)), 0);
    EXPECT_EQ(FindWindow(nullptr, "Solvane"), nullptr);
}

TEST(Windows, WindowOfAKilledOwnerIsGone) {
    Process owner = startOwner();
    HWND hwnd = waitForWindow("Solvane");
    ASSERT_NE(hwnd, nullptr);
    ASSERT_TRUE(owner.kill(SIGKILL));
    EXPECT_EQ(owner.wait(std::chrono::seconds(20)), 128 + SIGKILL);
    // The socket file is still there; it is not a window.
    EXPECT_TRUE(std::filesystem::exists(testsupport::root() / "sockets" / "win-solvane.sock"));
    EXPECT_EQ(FindWindow(nullptr, "Solvane"), nullptr);
    EXPECT_EQ(SendMessage(hwnd, kAddContainer, 1, 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(IsWindow(hwnd));

    // The title is free again, and the old HWND does not reach the new window.
    LONG error = ERROR_SUCCESS;
    auto again = TopLevelWindow::create("Solvane", ownerHandler, nullptr, &error);
    ASSERT_TRUE(again) << "error " << error;
    EXPECT_EQ(SendMessage(hwnd, kAddContainer, 1, 1), 0);
    EXPECT_EQ(SendMessage(FindWindow(nullptr, "Solvane"), kAddContainer, 1, 1), 3);
}

TEST(Windows, HandlerRunsOnTheOwnersDispatchThread) {
    MessageQueue queue;
    std::thread::id handlerThread;
    std::atomic<int> posted{0};
    auto handler = [&](UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        handlerThread = std::this_thread::get_id();
        if (message == WM_SYSCOMMAND && wParam == SC_RESTORE) return 7;
        if (message == WM_USER) ++posted;
        return 0;
    };
    LONG error = ERROR_SUCCESS;
    auto window = TopLevelWindow::create("solplay", handler, &queue, &error);
    ASSERT_TRUE(window);
    // A second live window may not take the title.
    EXPECT_FALSE(TopLevelWindow::create("SOLPLAY", handler, nullptr, &error));
    EXPECT_EQ(error, ERROR_ALREADY_EXISTS);

    HWND hwnd = FindWindow(nullptr, "solplay");
    ASSERT_EQ(hwnd, window->hwnd());
    std::atomic<LRESULT> result{0};  // written by the sender, polled here
    std::thread sender([&] { result = SendMessage(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0); });
    while (result == 0) queue.pumpFor(10);
    sender.join();
    EXPECT_EQ(result.load(), 7);
    EXPECT_EQ(handlerThread, std::this_thread::get_id());

    // Posted messages wait for the pump; a send from the dispatch thread itself
    // is a direct call (no deadlock).
    ASSERT_TRUE(PostMessage(hwnd, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0), 7);
    for (int i = 0; i < 500 && posted == 0; ++i) queue.pumpFor(10);
    EXPECT_EQ(posted, 1);
}

TEST(Windows, FindWindowOfAnUnknownTitleIsNull) {
    EXPECT_EQ(FindWindow(nullptr, "no such window"), nullptr);
    EXPECT_EQ(FindWindow("SomeClass", nullptr), nullptr);
    EXPECT_EQ(SendMessage(reinterpret_cast<HWND>(0x1234), WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

}  // namespace
}  // namespace host
