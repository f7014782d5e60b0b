#pragma once
// The tray port: a program's icon in the desktop's notification area
// (Shell_NotifyIcon) and the popup menu it opens there (TrackPopupMenu), as
// the product cores use them. The Qt adapters show a real tray icon and
// menu; tests record or script them; where no tray exists addIcon fails.

#include <cstddef>
#include <string>
#include <vector>

#include "host/base/win_types.h"

namespace host {

// A tip's longest text (NOTIFYICONDATA's szTip without its NUL).
inline constexpr std::size_t kTrayTipChars = 63;

struct TrayMenuItem {
    std::string text;  // with '&' marking the access key
    UINT command = 0;
};

class TrayPort {
public:
    virtual ~TrayPort() = default;
    // Adds the icon `id` with `tip` (at most kTrayTipChars characters).
    // False when no tray can show it.
    virtual bool addIcon(UINT id, const std::string& tip) = 0;
    virtual void removeIcon(UINT id) = 0;
    // The cursor position, where the menu opens; (0, 0) for a port that
    // opens no menus of its own.
    virtual void cursorPos(int* x, int* y) { *x = *y = 0; }
    // Shows the popup menu at (x, y) and returns the command chosen: 0 for
    // none, and always 0 for a port that opens no menus of its own.
    virtual UINT trackMenu(const std::vector<TrayMenuItem>& /*items*/, int /*x*/, int /*y*/) { return 0; }
};

}  // namespace host
