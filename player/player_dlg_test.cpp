// The main window and tray through the ports: the icon only without a
// command line, the menu at the cursor, "&Close Player" with message 109,
// the system menu's close, WM_CLOSE from another process's point of view.

#include <gtest/gtest.h>

#include <thread>

#include "host/registry/system.h"
#include "player/player_dlg.h"
#include "player/strings.h"

namespace player {
namespace {

// Records every tray call as a line of text, puts the cursor at 100,200 and returns `choice` from
// the menu. Tests can then check the order of icon and menu actions.
class ScriptedTray : public TrayPort {
public:
    bool addIcon(host::UINT id, const std::string& tip) override {
        events.push_back("add " + std::to_string(id) + " " + tip);
        return true;
    }
    void removeIcon(host::UINT id) override { events.push_back("remove " + std::to_string(id)); }
    void cursorPos(int* x, int* y) override {
        *x = 100;
        *y = 200;
    }
    host::UINT trackMenu(const std::vector<TrayMenuItem>& items, int x, int y) override {
        std::string text = "menu at " + std::to_string(x) + "," + std::to_string(y) + ":";
        for (const auto& i : items) text += " " + i.text + "=" + std::to_string(i.command);
        events.push_back(text);
        return choice;
    }
    std::vector<std::string> events;
    host::UINT choice = 0;
};

PlayerOptions options(ScriptedTray& tray, host::MessageBoxPort& boxes, std::string commandLine = {}) {
    PlayerOptions o;
    o.commandLine = std::move(commandLine);
    o.tray = &tray;
    o.messages = &boxes;
    o.kind = host::VER_PLATFORM_WIN32_WINDOWS;  // no drive service: the poller waits for one until the shutdown
    return o;
}

TEST(PlayerDlg, TrayMenuCloseAsksAndCancelKeepsRunning) {
    ScriptedTray tray;
    host::ScriptedMessageBox boxes;
    host::MessageQueue queue;
    CPlayerDlg dlg(options(tray, boxes), &queue);
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(tray.events, (std::vector<std::string>{"add 128 solplay"}));
    dlg.OnTrayNotify(kTrayIconId, 0x0201);  // a left click shows nothing
    EXPECT_EQ(tray.events.size(), 1u);
    tray.choice = ID_CLOSE_PLAYER;
    boxes.answer(host::IDCANCEL);
    // A right click opens the menu, and Close is chosen. The box is answered Cancel, so the player
    // keeps running with its icon.
    dlg.WindowProc(WM_TRAYNOTIFY, kTrayIconId, WM_RBUTTONDOWN);
    ASSERT_EQ(tray.events.size(), 2u);
    EXPECT_EQ(tray.events[1], "menu at 105,205: &Stop Player=32782 &Close Player=32783");
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text,
              "You have chosen to close solplay.\n\nYou will be unable to play the audio tracks of Solvanes, and the "
              "icon will be removed from the tool tray.\n\nStop solplay now?");
    EXPECT_EQ(boxes.shown()[0].buttons(), host::MB_OKCANCEL);
    EXPECT_FALSE(dlg.Ended());
    EXPECT_TRUE(dlg.TrayIconShown());

    // The system menu's close never ends the player.
    dlg.WindowProc(host::WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(dlg.Ended());

    // OK: the icon goes before the shutdown starts.
    boxes.answer(host::IDOK);
    // WM_CONTEXTMENU opens the same menu with Close still chosen. This time OK removes the icon
    // and sends WM_CLOSE, which ends the dialog. After the shutdown the service's request thread
    // has finished.
    dlg.WindowProc(WM_TRAYNOTIFY, kTrayIconId, WM_CONTEXTMENU);
    EXPECT_TRUE(dlg.Ended());
    EXPECT_EQ(tray.events.back(), "remove 128");
    dlg.Shutdown();
    EXPECT_FALSE(dlg.Service().requestThreadRunning());
}

// RunPlayer runs on its own thread with its own queue. The test reaches it only through the window
// found by its title, the way another process would.
TEST(PlayerDlg, WithACommandLineThereIsNoIconAndOnlyWmCloseEndsIt) {
    ScriptedTray tray;
    host::ScriptedMessageBox boxes;
    host::MessageQueue queue;
    std::atomic<int> status{-1};
    std::thread player([&] {
        host::MessageQueue own;
        status = RunPlayer(options(tray, boxes, "quiet"), own);
    });
    host::HWND window = nullptr;
    // Polls for the window for up to 500 tries of 5 ms while the player thread starts.
    for (int i = 0; i < 500 && !window; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        window = host::FindWindow(nullptr, "solplay");
    }
    ASSERT_NE(window, nullptr);
    host::SendMessage(window, host::WM_SYSCOMMAND, SC_CLOSE, 0);
    // The pause gives RunPlayer time to return had the system-menu close ended it. While it runs,
    // the status stays -1.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(status.load(), -1) << "a system-menu close ended the player";
    host::SendMessage(window, host::WM_CLOSE, 0, 0);
    // WM_CLOSE ends the pump loop, and RunPlayer shuts down and returns 0. By then the window can
    // no longer be found.
    player.join();
    EXPECT_EQ(status.load(), 0);
    // The "quiet" command line means no icon is added, so the tray saw no call at all. front() is
    // printed only when the check fails.
    EXPECT_TRUE(tray.events.empty()) << tray.events.front();
    EXPECT_EQ(host::FindWindow(nullptr, "solplay"), nullptr);
}

}  // namespace
}  // namespace player
