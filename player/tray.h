#pragma once
// The tray port: the player's notification-area icon and its menu, as the
// player core uses them (Shell_NotifyIcon and TrackPopupMenu). The Qt adapter
// (player/gui) shows a real tray icon; tests script it.

#include <string>
#include <vector>

#include "host/win_types.h"

namespace player {

inline constexpr host::UINT kTrayIconId = 128;
inline constexpr host::UINT WM_TRAYNOTIFY = 0x0401;  // WM_USER + 1
inline constexpr host::UINT WM_COMMAND = 0x0111;
inline constexpr host::UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr host::UINT WM_CONTEXTMENU = 0x007B;
inline constexpr host::UINT SC_CLOSE = 0xF060;
inline constexpr host::UINT ID_STOP_PLAYER = 32782;
inline constexpr host::UINT ID_CLOSE_PLAYER = 32783;
inline constexpr std::size_t kTipChars = 63;

struct TrayMenuItem {
    std::string text;  // with '&' marking the access key
    host::UINT command = 0;
};

class TrayPort {
public:
    virtual ~TrayPort() = default;
    // Adds the icon `id` with the tip (at most 63 characters). False when no
    // tray can show it.
    virtual bool addIcon(host::UINT id, const std::string& tip) = 0;
    virtual void removeIcon(host::UINT id) = 0;
    // The cursor position, where the menu opens.
    virtual void cursorPos(int* x, int* y) = 0;
    // Shows the popup menu at (x, y) and returns the command chosen, 0 for none.
    virtual host::UINT trackMenu(const std::vector<TrayMenuItem>& items, int x, int y) = 0;
};

// The menu resource "TOOL_TRAY" (139), its first submenu.
inline std::vector<TrayMenuItem> trayMenu() {
    return {{"&Stop Player", ID_STOP_PLAYER}, {"&Close Player", ID_CLOSE_PLAYER}};
}

}  // namespace player
