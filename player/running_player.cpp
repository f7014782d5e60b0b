/*
 * Builds the text for a second start that found the player's title taken. It finds the window,
 * names its owning process, and asks the player's state with WM_PLAYER_STATE on a detached thread,
 * so a hung owner costs at most `patience`. The answer picks the text, and texts for a live player
 * include how to end it.
 */
#include "player/running_player.h"

#include <future>
#include <memory>
#include <thread>

#include "player/strings.h"

namespace player {

std::string describeRunningPlayer(std::chrono::milliseconds patience) {
    const host::HWND window = host::FindWindow(nullptr, kPlayerTitle);
    host::DWORD pid = 0;
    // The process first: the owner's server thread tells it even when its message loop hangs.
    if (window) host::GetWindowThreadProcessId(window, &pid);
    // With pid 4321 these read "process 4321" and "kill 4321"; with pid 0, the process goes
    // unnamed and the command falls back to pkill by name.
    const std::string process = pid ? "process " + std::to_string(pid) : "a process that could not be named";
    const std::string kill = pid ? "kill " + std::to_string(pid) : "pkill -x solplay";
    // The title was taken when checked, so a missing window is read as that player having just
    // ended.
    if (!window) return "Another solplay has just ended; start solplay again.";

    // A hung owner never answers, so the question waits on a thread of its own
    // that the process leaves behind when it ends.
    auto answer = std::make_shared<std::promise<host::LRESULT>>();
    auto result = answer->get_future();
    // The shared promise keeps the result alive for the detached thread after this function
    // returns on a timeout.
    std::thread([window, answer] { answer->set_value(host::SendMessage(window, WM_PLAYER_STATE, 0, 0)); }).detach();
    if (result.wait_for(patience) != std::future_status::ready)
        return "solplay already runs (" + process + ") but does not answer: it is stuck. End it with \"" + kill +
               "\" (\"kill -9\" if it stays), then start solplay again.";
    const std::string close = "To start it anew, close the running one first (\"Close Player\" in its tray menu or "
                              "window, or \"" + kill + "\").";
    const host::LRESULT state = result.get();
    // A 0 answer is taken as the player ending while asked; PlayerState values start at 1.
    if (state == 0) return "Another solplay has just ended; start solplay again.";
    switch (static_cast<PlayerState>(state)) {
    case PlayerState::Serving:
        return "solplay already runs (" + process + ") and plays the audio tracks of the virtual drives. " + close;
    case PlayerState::WaitingForService:
        return "solplay already runs (" + process +
               ") and waits for the drive service, which is not running; it plays as soon as the service starts "
               "(solmount or solcd starts it, or run soldrive). " + close;
    // NotServing and any unknown answer land here.
    default:
        return "solplay already runs (" + process + ") but serves no requests. End it with \"" + kill +
               "\", then start solplay again.";
    }
}

}  // namespace player
