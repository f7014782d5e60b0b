#pragma once
// The mount manager's menus, toolbar and context menus as data: which
// commands they hold, in which order, with which texts. The GUI builds its
// widgets from these tables.

#include <string>
#include <vector>

#include "host/base/win_types.h"

namespace mount {

inline constexpr host::UINT kSeparator = 0;

struct CommandText {
    host::UINT id = 0;
    const char* menuText = "";   // with '&' before the access key
    const char* tip = "";        // tooltip (toolbar) and short name
    const char* prompt = "";     // the status bar's fly-by help
};

// Texts of every command the window offers; an empty entry for unknown ids.
const CommandText& TextOf(host::UINT id);

struct Menu {
    std::string title;
    std::vector<host::UINT> items;  // kSeparator between groups
};

// Menu 128 as the window shows it: File, Edit (without the network search
// items), the View menu for `majorVersion` (tray items from version 4 on), Help.
std::vector<Menu> MainMenus(host::DWORD majorVersion);

// The toolbar's 13 positions (kSeparator for the gaps).
const std::vector<host::UINT>& ToolbarButtons();
// Context menus: the container list's (menu 102) and the drive list's (103).
const std::vector<host::UINT>& ContainerContextMenu();
const std::vector<host::UINT>& DriveContextMenu();
// The tray menu "TOOL_TRAY" (139): Restore and Close.
const std::vector<host::UINT>& TrayMenu();

}  // namespace mount
