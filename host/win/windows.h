#pragma once
// Top-level windows as named endpoints: FindWindow, SendMessage, PostMessage
// across processes.
//
// Design: a process registers a window by title (TopLevelWindow); that claims
// the endpoint "win"/title (host/ipc/endpoint.h), so the registration lives exactly
// as long as the process holds it: a socket left by a killed owner refuses
// connections and is not a window. Each registration carries a random
// identity; an HWND found earlier stops working when its window is gone, even
// if another window with the same title appears later.
//
// SendMessage is synchronous: the owner's server thread receives the message,
// hands the handler call to the owner's MessageDispatcher (for example a
// MessageQueue pumped by the owner's main thread, or the Qt event loop) and
// answers with the handler's result. A SendMessage from the dispatching thread
// to its own window calls the handler directly, as Windows does. PostMessage
// queues the call and returns at once. Messages carry integers only.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "host/base/win_types.h"

namespace host {

class FrameServer;
struct HWND__;
using HWND = HWND__*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr WPARAM SC_RESTORE = 0xF120;

// Runs handler calls on the thread the window's owner chose.
class MessageDispatcher {
public:
    virtual ~MessageDispatcher() = default;
    // Arranges for `call` to run on the owner's thread (not necessarily before returning).
    virtual void dispatch(std::function<void()> call) = 0;
    // True when the calling thread is the one that runs dispatched calls.
    virtual bool onDispatchThread() const = 0;
};

// A dispatcher pumped by hand: the thread that creates it runs the calls
// whenever it calls pump() or pumpFor().
class MessageQueue : public MessageDispatcher {
public:
    MessageQueue() : m_owner(std::this_thread::get_id()) {}
    void dispatch(std::function<void()> call) override;
    bool onDispatchThread() const override { return std::this_thread::get_id() == m_owner; }
    // Runs every queued call; returns how many ran.
    std::size_t pump();
    // Waits up to `milliseconds` for a call to arrive, then runs all queued.
    std::size_t pumpFor(int milliseconds);

private:
    std::thread::id m_owner;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<std::function<void()>> m_calls;
};

using MessageHandler = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;

class TopLevelWindow {
public:
    // Registers a window titled `title` whose messages go to `handler`,
    // called through `dispatcher` (which must outlive the window), or on the
    // window's own server thread when dispatcher is null. nullptr with *error:
    // ERROR_ALREADY_EXISTS while a live window has the title (titles compare
    // without regard to case), ERROR_FILENAME_EXCED_RANGE, ERROR_ACCESS_DENIED.
    static std::unique_ptr<TopLevelWindow> create(std::string_view title, MessageHandler handler,
                                                  MessageDispatcher* dispatcher, LONG* error);
    // Unregisters; a SendMessage waiting for this window returns 0.
    ~TopLevelWindow();
    HWND hwnd() const { return m_hwnd; }

    struct State;

private:
    TopLevelWindow() = default;
    std::shared_ptr<State> m_state;
    std::unique_ptr<FrameServer> m_server;
    HWND m_hwnd = nullptr;
};

// The window titled `windowName` (compared without regard to case), or null.
// `className` is accepted for the callers' sake and not compared.
HWND FindWindow(const char* className, const char* windowName);
// True while the window behind `hwnd` is alive.
BOOL IsWindow(HWND hwnd);
// Sends and waits for the handler's result. 0 with ERROR_INVALID_WINDOW_HANDLE
// when the window is gone (or never was).
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Queues the message for the window's handler; FALSE with
// ERROR_INVALID_WINDOW_HANDLE when the window is gone.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The process that owns the window: its id into *processId (0 when the
// window is gone). Answered without the owner's message loop, so it works for
// an owner that no longer answers messages. Returns the same id (there are
// no per-thread window owners here), or 0 when the window is gone.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

}  // namespace host
