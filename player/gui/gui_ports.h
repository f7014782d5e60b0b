#pragma once
// solplay on a display: every message is a message box on screen, whether or
// not the desktop has a tray; the tray icon where there is a tray, else the
// player's small window with the same two commands.

#include <memory>

#include "host/gui/qt_message_box.h"
#include "host/win/windows.h"
#include "player/gui/qt_tray.h"

namespace player {

struct GuiPorts {
    std::unique_ptr<TrayPort> tray;  // QtTray or QtPlayerWindow
    std::unique_ptr<host::QtMessageBox> box;
    std::unique_ptr<GuiThreadMessageBox> messages;  // boxes on the thread that pumps the queue
};

// Needs the QApplication; `queue` is the one the player's window is pumped with.
GuiPorts makeGuiPorts(host::MessageQueue& queue);

}  // namespace player
