/*
 * Runs the player's never-shown main window. OnInitDialog creates the window, adds a tray icon
 * when there is no command line, and starts the PlayerService. WindowProc routes close, tray,
 * menu-command and state-query messages. WM_CLOSE only removes the icon and marks the dialog
 * ended. RunPlayer pumps the queue until then and calls Shutdown afterwards; the destructor calls
 * it again, and that second call returns at once because the service runs its shutdown only once.
 */
#include "player/player_dlg.h"

#include <cstdio>

#include "host/registry/system.h"
#include "player/running_player.h"
#include "player/strings.h"

namespace player {

CPlayerDlg::CPlayerDlg(PlayerOptions options, host::MessageDispatcher* dispatcher)
    : m_options(std::move(options)), m_dispatcher(dispatcher) {
    // A kind of 0 asks the host for the system kind, which decides the service's request path; any
    // other value is kept as given.
    if (m_options.kind == 0) m_options.kind = host::System::kind();
}

CPlayerDlg::~CPlayerDlg() {
    Shutdown();
    if (m_iconAdded && m_options.tray) m_options.tray->removeIcon(kTrayIconId);
}

bool CPlayerDlg::OnInitDialog(std::string* error) {
    host::LONG status = host::ERROR_SUCCESS;
    m_window = host::TopLevelWindow::create(
        kPlayerTitle, [this](host::UINT m, host::WPARAM w, host::LPARAM l) { return WindowProc(m, w, l); },
        m_dispatcher, &status);
    // Nothing else exists yet when the window fails, so returning false leaves no icon or threads
    // to undo. ERROR_ALREADY_EXISTS means another process holds the title, and the text then
    // describes that running player.
    if (!m_window) {
        if (error)
            *error = status == host::ERROR_ALREADY_EXISTS
                         ? describeRunningPlayer()
                         : std::string("cannot register the window \"") + kPlayerTitle + "\" (error " +
                               std::to_string(status) + ")";
        return false;
    }
    if (m_options.commandLine.empty() && m_options.tray)
        m_iconAdded = m_options.tray->addIcon(kTrayIconId, std::string(kPlayerTitle).substr(0, kTipChars));
    m_service = std::make_unique<PlayerService>(PlayerConfig{m_options.kind, m_options.openSound, m_options.messages});
    // Without its events the player serves no requests but stays (in the tray) until closed.
    m_service->Start();
    return true;
}

host::LRESULT CPlayerDlg::WindowProc(host::UINT message, host::WPARAM wParam, host::LPARAM lParam) {
    switch (message) {
    case host::WM_CLOSE:
        // The flag is cleared so the destructor does not remove the icon a second time.
        if (m_iconAdded && m_options.tray) m_options.tray->removeIcon(kTrayIconId);
        m_iconAdded = false;
        m_ended = true;
        return 0;
    case host::WM_SYSCOMMAND:
        // A close from the system menu minimises, which hides: the window stays.
        return 0;
    case WM_TRAYNOTIFY:
        OnTrayNotify(wParam, lParam);
        return 0;
    case WM_COMMAND:
        OnCommand(static_cast<host::UINT>(wParam & 0xFFFF));
        return 0;
    case WM_PLAYER_STATE:
        // A second start asks: it tells the person what this one is doing.
        if (!m_service || !m_service->requestThreadRunning()) return static_cast<host::LRESULT>(PlayerState::NotServing);
        return static_cast<host::LRESULT>(m_service->waitingForService() ? PlayerState::WaitingForService
                                                                          : PlayerState::Serving);
    default:
        return 0;
    }
}

void CPlayerDlg::OnTrayNotify(host::WPARAM id, host::LPARAM message) {
    if (id != kTrayIconId || !m_options.tray) return;
    if (message != WM_RBUTTONDOWN && message != WM_CONTEXTMENU) return;
    int x = 0, y = 0;
    m_options.tray->cursorPos(&x, &y);
    // The menu opens 5 pixels right of and below the cursor, so a cursor at 100,200 puts it at
    // 105,205.
    const host::UINT command = m_options.tray->trackMenu(trayMenu(), x + 5, y + 5);
    // Lets the menu be dismissed properly; nothing handles the message.
    if (m_window) host::PostMessage(m_window->hwnd(), host::WM_USER, 0, 0);
    // A command of 0 means the menu was dismissed without a choice.
    if (command) OnCommand(command);
}

void CPlayerDlg::OnCommand(host::UINT id) {
    if (id == ID_STOP_PLAYER) {
        if (m_service) m_service->SignalKill();
    } else if (id == ID_CLOSE_PLAYER) {
        // Without a message box port the answer counts as Cancel, so the menu never closes a
        // player that cannot ask first.
        const int answer = m_options.messages ? m_options.messages->show(kStrings.format(IDS_CLOSE_PLAYER, {kPlayerTitle}),
                                                                         kPlayerTitle, host::MB_OKCANCEL)
                                              : host::IDCANCEL;
        if (answer != host::IDOK) return;
        if (m_iconAdded && m_options.tray) m_options.tray->removeIcon(kTrayIconId);
        m_iconAdded = false;
        // WM_CLOSE through the window's own procedure is what marks the dialog ended.
        if (m_window) host::SendMessage(m_window->hwnd(), host::WM_CLOSE, 0, 0);
    }
}

void CPlayerDlg::Shutdown() {
    if (m_service) m_service->Shutdown();
}

int RunPlayer(const PlayerOptions& options, host::MessageQueue& queue, const std::function<void()>& idle) {
    CPlayerDlg dlg(options, &queue);
    std::string error;
    if (!dlg.OnInitDialog(&error)) {
        // On a desktop the person started it from a menu and sees no terminal.
        if (options.messages) options.messages->show(error, kPlayerTitle, host::MB_OK | host::MB_ICONINFORMATION);
        else std::fprintf(stderr, "solplay: %s\n", error.c_str());
        return 1;
    }
    while (!dlg.Ended()) {
        // With an idle callback the pumps are shorter, so the callback is called more often.
        queue.pumpFor(idle ? 20 : 200);
        if (idle) idle();
    }
    dlg.Shutdown();
    return 0;
}

}  // namespace player
