#pragma once
// CPlayerDlg: the player's never-visible main window titled "solplay", its
// tray icon and menu, and the start and end of the request side; CPlayerApp
// runs it as the program does.
//
// The window's messages run on the thread that pumps the MessageDispatcher
// (the main thread): WM_CLOSE removes the tray icon and ends the dialog, after
// which the shutdown sequence runs; a close from the system menu only hides
// (the window is never shown, so nothing changes).

#include <memory>
#include <string>

#include "host/win/windows.h"
#include "player/player_service.h"
#include "player/tray.h"

namespace player {

struct PlayerOptions {
    std::string commandLine;  // empty: with a tray icon
    TrayPort* tray = nullptr;  // null: no tray exists (the icon cannot be added)
    host::MessageBoxPort* messages = nullptr;
    SoundOpener openSound;
    host::DWORD kind = 0;      // 0: from GetVersionEx
};

class CPlayerDlg {
public:
    CPlayerDlg(PlayerOptions options, host::MessageDispatcher* dispatcher);
    ~CPlayerDlg();

    // Start-up: the window, the tray icon (empty command line), the events
    // and the request threads. False when the window cannot be registered
    // (another process holds the title); *error says why.
    bool OnInitDialog(std::string* error = nullptr);
    host::LRESULT WindowProc(host::UINT message, host::WPARAM wParam, host::LPARAM lParam);
    void OnTrayNotify(host::WPARAM id, host::LPARAM message);
    void OnCommand(host::UINT id);
    bool Ended() const { return m_ended; }
    bool TrayIconShown() const { return m_iconAdded; }
    // The shutdown sequence (after the dialog has ended).
    void Shutdown();
    PlayerService& Service() { return *m_service; }

private:
    PlayerOptions m_options;
    host::MessageDispatcher* m_dispatcher;
    std::unique_ptr<host::TopLevelWindow> m_window;
    std::unique_ptr<PlayerService> m_service;
    bool m_iconAdded = false;
    bool m_ended = false;
};

// The application: runs the dialog on the calling thread, pumping `queue`
// (and `idle` between pumps, e.g. a GUI toolkit's events) until it ends,
// then shuts down. Returns the exit status (1 when it could not start).
int RunPlayer(const PlayerOptions& options, host::MessageQueue& queue, const std::function<void()>& idle = {});

}  // namespace player
