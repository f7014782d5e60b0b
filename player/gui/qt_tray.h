#pragma once
// The tray port on Qt: a QSystemTrayIcon whose context request reaches the
// player's window as its tray callback message (0x401 with icon 128 and
// WM_CONTEXTMENU), and a QMenu for the popup. Also a message-box port that
// shows boxes on the GUI thread when a worker thread (the playback) asks.

#include <memory>

#include "host/win/message_box.h"
#include "host/win/windows.h"
#include "player/tray.h"

class QSystemTrayIcon;

namespace player {

class QtTray : public TrayPort {
public:
    QtTray();
    ~QtTray() override;
    // True when the desktop has a tray (QSystemTrayIcon::isSystemTrayAvailable).
    static bool available();

    bool addIcon(host::UINT id, const std::string& tip) override;
    void removeIcon(host::UINT id) override;
    void cursorPos(int* x, int* y) override;
    host::UINT trackMenu(const std::vector<TrayMenuItem>& items, int x, int y) override;

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

// Shows every box through `inner` on the thread that pumps `queue`. A caller
// on another thread waits for the answer of a question; an OK-only box has
// one answer, so that caller (the playback, with message 107 or the missing
// sound device) goes on at once. Every text also goes to the log (stderr,
// the session's journal for a program started from the desktop).
class GuiThreadMessageBox : public host::MessageBoxPort {
public:
    GuiThreadMessageBox(host::MessageBoxPort& inner, host::MessageQueue& queue) : m_inner(inner), m_queue(queue) {}
    int show(std::string_view text, std::string_view caption, host::UINT type) override;

private:
    host::MessageBoxPort& m_inner;
    host::MessageQueue& m_queue;
};

}  // namespace player
