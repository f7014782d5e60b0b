#pragma once
// The host ports the main window needs, on Qt: a message dispatcher that
// runs window messages (0x663, 0x664, SC_RESTORE, WM_CLOSE) in the Qt event
// loop, and the tray port as a QSystemTrayIcon.

#include <QObject>
#include <functional>
#include <memory>

#include "host/win/windows.h"
#include "mount/frame_tray.h"

class QSystemTrayIcon;

namespace mount::gui {

class QtDispatcher : public host::MessageDispatcher {
public:
    void dispatch(std::function<void()> call) override;
    bool onDispatchThread() const override;
};

class QtTray : public TrayPort {
public:
    // `callback` receives the icon's mouse messages (WM_LBUTTONDOWN for a
    // click, WM_RBUTTONDOWN for the context request), as the tray callback
    // 0x401 carries them.
    explicit QtTray(std::function<void(host::LPARAM)> callback);
    ~QtTray() override;
    bool addIcon(host::UINT id, const std::string& tip) override;
    void removeIcon(host::UINT id) override;
    void setCallback(std::function<void(host::LPARAM)> callback) { m_callback = std::move(callback); }

private:
    std::function<void(host::LPARAM)> m_callback;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

}  // namespace mount::gui
