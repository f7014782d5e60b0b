#pragma once
// Where the desktop has no tray (GNOME by default), the player shows itself
// in a small window instead of the tray icon: the player's text "Solvane
// Audio Player." and the tray menu's two commands as buttons, "&Stop Player"
// and "&Close Player". A button reaches the player's window "solplay" as the
// tray menu's command would (WM_COMMAND with the command id), so both go
// through the same code; closing the small window is "&Close Player" too,
// which asks first (message 109).

#include <memory>

#include "player/tray.h"

class QWidget;

namespace player {

class QtPlayerWindow : public TrayPort {
public:
    QtPlayerWindow();
    ~QtPlayerWindow() override;

    // Shows the window (the icon's tip is its title); removeIcon closes it.
    bool addIcon(host::UINT id, const std::string& tip) override;
    void removeIcon(host::UINT id) override;
    // A window has no tray menu: the player never asks for it.
    void cursorPos(int* x, int* y) override;
    host::UINT trackMenu(const std::vector<TrayMenuItem>& items, int x, int y) override;

    // The window while shown (tests, screenshots), else null.
    QWidget* window() const;

private:
    std::unique_ptr<QWidget> m_window;
};

}  // namespace player
