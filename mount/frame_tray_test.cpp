/*
 * Checks FrameTray against a TrayPort that records every addIcon and removeIcon call as text, so
 * each test can assert the exact sequence of icon changes. The tray tests cover minimising in tray
 * mode, mapping icon notifications to actions, switching to task-bar mode and a desktop whose tray
 * refuses the icon. One test checks the menus and toolbar built for major versions 3 and 4.
 */
#include "mount/frame_tray.h"

#include <gtest/gtest.h>

#include "mount/command_state.h"
#include "mount/commands.h"
#include "mount/menus.h"

using namespace mount;

namespace {

// Writes each call as "add <id> <tip>" or "remove <id>"; available is what addIcon reports, so a
// test can make the tray refuse the icon.
class RecordingTray : public TrayPort {
public:
    bool addIcon(host::UINT id, const std::string& tip) override {
        calls.push_back("add " + std::to_string(id) + " " + tip);
        // A false return makes FrameTray treat the icon as absent and keep the window shown.
        return available;
    }
    void removeIcon(host::UINT id) override { calls.push_back("remove " + std::to_string(id)); }
    std::vector<std::string> calls;
    bool available = true;
};

TEST(FrameTray, MinimisingInTrayModeAddsTheIconOnceAndHidesTheWindow) {
    RecordingTray port;
    FrameTray tray(port, ID_TRAY_MODE);
    EXPECT_TRUE(tray.CloseMinimises());
    EXPECT_TRUE(tray.OnMinimised());
    // The vector holding a single add proves the second minimise did not call addIcon again.
    EXPECT_TRUE(tray.OnMinimised());  // minimised again: still hidden, no second icon
    EXPECT_EQ(port.calls, (std::vector<std::string>{"add 128 Solvane"}));
    // Left button restores; right button and the context-menu key show the menu; any other
    // notification, such as 0x0200, maps to None.
    EXPECT_EQ(tray.OnIconCallback(WM_LBUTTONDOWN), FrameTray::IconAction::Restore);
    EXPECT_EQ(tray.OnIconCallback(WM_RBUTTONDOWN), FrameTray::IconAction::ShowMenu);
    EXPECT_EQ(tray.OnIconCallback(WM_CONTEXTMENU), FrameTray::IconAction::ShowMenu);
    EXPECT_EQ(tray.OnIconCallback(0x0200), FrameTray::IconAction::None);  // mouse move
    EXPECT_TRUE(tray.IconPresent());  // a restore keeps the icon
    // Closing from the tray takes the icon away, so the last recorded call must be the remove.
    tray.OnTrayClose();
    EXPECT_FALSE(tray.IconPresent());
    EXPECT_EQ(port.calls.back(), "remove 128");
}

TEST(FrameTray, TaskBarModeRemovesThePresentIconAndMinimisesAndClosesPlainly) {
    RecordingTray port;
    FrameTray tray(port, ID_TRAY_MODE);
    ASSERT_TRUE(tray.OnMinimised());
    // Leaving tray mode while the icon is shown removes it at once.
    tray.SetMode(ID_TASKBAR_MODE);
    EXPECT_EQ(port.calls, (std::vector<std::string>{"add 128 Solvane", "remove 128"}));
    EXPECT_FALSE(tray.OnMinimised());
    EXPECT_FALSE(tray.CloseMinimises());
    // SetMode accepts only the two tray-mode command ids.
    tray.SetMode(ID_DETAILS);  // not a tray mode: ignored
    EXPECT_EQ(tray.Mode(), ID_TASKBAR_MODE);
}

TEST(FrameTray, WithoutATrayTheWindowIsNotHiddenWhereNothingCouldBringItBack) {
    RecordingTray port;
    // addIcon now fails, so OnMinimised must return false and leave the window visible.
    port.available = false;
    FrameTray tray(port, ID_TRAY_MODE);
    EXPECT_FALSE(tray.OnMinimised());
    EXPECT_FALSE(tray.IconPresent());
}

TEST(FrameMenus, TheViewMenuKeepsTrayItemsFromVersionFourAndTheEditMenuHasNoNetworkSearch) {
    auto hasItem = [](const Menu& menu, host::UINT id) {
        return std::find(menu.items.begin(), menu.items.end(), id) != menu.items.end();
    };
    // Version 3 menus lack both tray items and version 4 has them; every other checked item is the
    // same for both.
    for (host::DWORD major : {3u, 4u}) {
        const auto menus = MainMenus(major);
        ASSERT_EQ(menus.size(), 4u);
        EXPECT_EQ(menus[0].title, "&File");
        EXPECT_EQ(menus[2].title, "&View");
        EXPECT_EQ(hasItem(menus[2], ID_TRAY_MODE), major >= 4);
        EXPECT_EQ(hasItem(menus[2], ID_TASKBAR_MODE), major >= 4);
        EXPECT_TRUE(hasItem(menus[2], ID_AUTO_ARRANGE));
        EXPECT_FALSE(hasItem(menus[1], ID_SEARCH_NETWORK));
        EXPECT_FALSE(hasItem(menus[1], ID_STOP_SEARCH_NETWORK));
    }
    EXPECT_EQ(ToolbarButtons().size(), 13u);
    // 13 entries with 4 separators leave 9 buttons.
    EXPECT_EQ(std::count(ToolbarButtons().begin(), ToolbarButtons().end(), kSeparator), 4);
    EXPECT_STREQ(TextOf(ID_TRAY_MODE).menuText, "Minimize to Tool T&ray");
    EXPECT_STREQ(TextOf(ID_BUILD_IMAGE).menuText, "&Build Image...");
}

TEST(FrameTray, WithoutATrayTrayModeActsAsTaskBarModeAndKeepsTheChoice) {
    RecordingTray port;
    FrameTray tray(port, ID_TRAY_MODE);
    // Mode keeps the user's choice while EffectiveMode falls back to task-bar mode; no port call
    // is made because no icon was ever added.
    tray.SetTrayAvailable(false);
    EXPECT_EQ(tray.Mode(), ID_TRAY_MODE) << "the choice stays for a desktop with a tray";
    EXPECT_EQ(tray.EffectiveMode(), ID_TASKBAR_MODE);
    EXPECT_FALSE(tray.InTrayMode());
    EXPECT_FALSE(tray.CloseMinimises()) << "the close box closes";
    EXPECT_FALSE(tray.OnMinimised()) << "the window is not hidden";
    EXPECT_TRUE(port.calls.empty());
}

}  // namespace
