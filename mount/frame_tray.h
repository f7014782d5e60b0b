#pragma once
// The main window's tray behaviour: in tray mode minimising puts an icon in
// the desktop's notification area and hides the window, the close box
// minimises instead of closing, a left click on the icon restores the window
// and a right click opens the tray menu (Restore, Close). In task bar mode
// the window minimises and closes as any other. The icon itself is shown
// through the tray port (a real tray icon in the GUI, a recording one in tests).

#include <string>

#include "host/win/tray.h"
#include "host/win/windows.h"

namespace mount {

inline constexpr host::UINT kTrayIconId = 128;
inline constexpr host::UINT WM_TRAY_CALLBACK = 0x401;  // WM_USER + 1
inline constexpr host::LPARAM WM_LBUTTONDOWN = 0x0201;
inline constexpr host::LPARAM WM_RBUTTONDOWN = 0x0204;
inline constexpr host::LPARAM WM_CONTEXTMENU = 0x007B;
using host::kTrayTipChars;
using host::TrayPort;  // the window's own tray menu opens through CMainFrame, not the port

class FrameTray {
public:
    // `mode` is 32784 (tray) or 32785 (task bar).
    FrameTray(TrayPort& port, host::UINT mode);

    // The mode the user chose (kept in MountViewSize).
    host::UINT Mode() const { return m_mode; }
    // Whether the desktop has a notification area. Without one tray mode
    // behaves as task bar mode: a window hidden there could not come back.
    void SetTrayAvailable(bool available) { m_available = available; }
    bool TrayAvailable() const { return m_available; }
    // The mode in force: the chosen one, or task bar mode without a tray.
    host::UINT EffectiveMode() const;
    bool InTrayMode() const;
    bool IconPresent() const { return m_iconPresent; }

    // Commands 32784 and 32785; task bar mode also removes the icon.
    void SetMode(host::UINT mode);
    // The window was minimised. In tray mode adds the icon unless present and
    // returns true: the window is to be hidden.
    bool OnMinimised();
    // The close box (SC_CLOSE): true when the window is to minimise instead
    // of closing (tray mode).
    bool CloseMinimises() const { return InTrayMode(); }

    enum class IconAction { None, Restore, ShowMenu };
    // The icon's callback with the mouse message.
    IconAction OnIconCallback(host::LPARAM mouseMessage) const;
    // The tray menu's Close: removes the icon (the caller then closes).
    void OnTrayClose();

private:
    void removeIcon();

    TrayPort& m_port;
    host::UINT m_mode;
    bool m_iconPresent = false;
    bool m_available = true;
};

}  // namespace mount
