#pragma once
// The registry watcher thread: notices changes of the product key made by
// any program and reports them to the main window with message 0x664
// (SendMessage, so the catalogue is only ever touched on the window's own
// thread). It reads the registry and nothing else.
//
// NT kind: a change notification on the key's values, renewed after each
// report; a failing notification (the key deleted or never there) ends the
// thread silently. Windows 95 kind: ContainerFiles is compared with the last
// copy every 7 seconds.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/window_messages.h"
#include "host/registry/registry.h"
#include "host/win/windows.h"

namespace mount {

using common::WM_MOUNT_RELOAD;
using common::WM_MOUNT_RESYNC;

class RegistryWatcher {
public:
    static constexpr std::chrono::milliseconds kWindows95Interval{7000};

    // Starts watching for `frame`. `interval` is the Windows 95 comparison period.
    RegistryWatcher(host::HWND frame, host::DWORD systemKind,
                    std::chrono::milliseconds interval = kWindows95Interval);
    // Stops the thread and waits for it. A report in progress ends when the
    // frame's window goes away, so the window is destroyed before this.
    ~RegistryWatcher();
    RegistryWatcher(const RegistryWatcher&) = delete;
    RegistryWatcher& operator=(const RegistryWatcher&) = delete;

    // Signals the stop event; the thread ends at its next wait.
    void Stop();
    // False once the thread has left its loop (a failed notification, or stopped).
    bool Running() const { return m_running; }

private:
    void watchNt();
    void watch95(std::string copy);
    bool waitForStop(std::chrono::milliseconds timeout);

    host::HWND m_frame;
    std::chrono::milliseconds m_interval;
    std::unique_ptr<host::RegChangeWatcher> m_notification;
    std::mutex m_mutex;
    std::condition_variable m_stopSignal;
    bool m_stop = false;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

}  // namespace mount
