/*
 * Builds the player's Qt ports: tray icon or fallback window, plus message boxes routed through
 * the queue.
 */
#include "player/gui/gui_ports.h"

#include "player/gui/qt_player_window.h"

namespace player {

GuiPorts makeGuiPorts(host::MessageQueue& queue) {
    GuiPorts ports;
    if (QtTray::available()) ports.tray = std::make_unique<QtTray>();
    else ports.tray = std::make_unique<QtPlayerWindow>();
    ports.box = std::make_unique<host::QtMessageBox>();
    // It refers to box; declared after it, it is destroyed first.
    ports.messages = std::make_unique<GuiThreadMessageBox>(*ports.box, queue);
    return ports;
}

}  // namespace player
