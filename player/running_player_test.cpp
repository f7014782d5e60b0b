// A second start meets the first player through its window: what it says for
// a player that waits for the drive service and for one that hangs, each
// naming the running process.

#include "player/running_player.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "host/registry/system.h"
#include "player/player_dlg.h"

namespace player {
namespace {

using namespace std::chrono_literals;

TEST(RunningPlayer, ASecondStartSaysWhatTheFirstDoesAndHowToEndIt) {
    const std::string kill = "\"kill " + std::to_string(::getpid()) + "\"";
    EXPECT_EQ(describeRunningPlayer(), "Another solplay has just ended; start solplay again.");
    {
        // A player whose message loop never runs: it is stuck.
        host::MessageQueue neverPumped;
        host::LONG error = 0;
        auto window = host::TopLevelWindow::create(
            "solplay", [](host::UINT, host::WPARAM, host::LPARAM) { return host::LRESULT{1}; }, &neverPumped, &error);
        ASSERT_TRUE(window);
        const std::string text = describeRunningPlayer(300ms);
        EXPECT_NE(text.find("does not answer: it is stuck"), std::string::npos) << text;
        EXPECT_NE(text.find(kill), std::string::npos) << text;
    }
    // A player started with no drive service: it waits for one, and a second start is told so.
    std::atomic<int> status{-1};
    std::thread first([&] {
        PlayerOptions options;
        options.commandLine = "quiet";
        options.kind = host::VER_PLATFORM_WIN32_NT;
        host::MessageQueue queue;
        status = RunPlayer(options, queue);
    });
    host::HWND window = nullptr;
    for (int i = 0; i < 2000 && !window; ++i) {
        std::this_thread::sleep_for(5ms);
        window = host::FindWindow(nullptr, "solplay");
    }
    ASSERT_NE(window, nullptr);
    const std::string text = describeRunningPlayer();
    EXPECT_NE(text.find("waits for the drive service, which is not running"), std::string::npos) << text;
    EXPECT_NE(text.find(kill), std::string::npos) << text;
    // And the one that waits still ends at once when told to.
    host::SendMessage(window, host::WM_CLOSE, 0, 0);
    first.join();
    EXPECT_EQ(status.load(), 0);
}

}  // namespace
}  // namespace player
