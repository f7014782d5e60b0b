#pragma once
// The player's tray: its icon's constants and menu, shown through the host's
// tray port (host/win/tray.h). The Qt adapter (player/gui) shows a real tray
// icon; tests script it.

#include <string>
#include <vector>

#include "host/win/tray.h"
#include "host/base/win_types.h"

namespace player {

inline constexpr host::UINT kTrayIconId = 128;
inline constexpr host::UINT WM_TRAYNOTIFY = 0x0401;  // WM_USER + 1
inline constexpr host::UINT WM_COMMAND = 0x0111;
inline constexpr host::UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr host::UINT WM_CONTEXTMENU = 0x007B;
inline constexpr host::UINT SC_CLOSE = 0xF060;
inline constexpr host::UINT ID_STOP_PLAYER = 32782;
inline constexpr host::UINT ID_CLOSE_PLAYER = 32783;
inline constexpr std::size_t kTipChars = host::kTrayTipChars;

using host::TrayMenuItem;
using host::TrayPort;

// The menu resource "TOOL_TRAY" (139), its first submenu.
inline std::vector<TrayMenuItem> trayMenu() {
    return {{"&Stop Player", ID_STOP_PLAYER}, {"&Close Player", ID_CLOSE_PLAYER}};
}

}  // namespace player
