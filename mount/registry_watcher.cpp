#include "mount/registry_watcher.h"

#include "common/product_key.h"
#include "host/registry/system.h"

namespace mount {

RegistryWatcher::RegistryWatcher(host::HWND frame, host::DWORD systemKind, std::chrono::milliseconds interval)
    : m_frame(frame), m_interval(interval) {
    if (systemKind == host::VER_PLATFORM_WIN32_WINDOWS) {
        // The copy is taken before the thread runs, so no change after construction is missed.
        m_thread = std::thread([this, copy = common::readProductString(common::kContainerFiles)]() mutable {
            watch95(std::move(copy));
        });
    } else {
        // Likewise the notification is set up before the thread runs.
        m_notification = std::make_unique<host::RegChangeWatcher>(host::HKEY_LOCAL_MACHINE,
                                                                  std::string(common::kProductKey));
        m_thread = std::thread([this] { watchNt(); });
    }
}

RegistryWatcher::~RegistryWatcher() {
    Stop();
    if (m_thread.joinable()) m_thread.join();
}

void RegistryWatcher::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_stopSignal.notify_all();
    if (m_notification) m_notification->cancel();
}

bool RegistryWatcher::waitForStop(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_stopSignal.wait_for(lock, timeout, [this] { return m_stop; });
}

void RegistryWatcher::watchNt() {
    // The key is opened for reading first; without it there is nothing to watch.
    if (host::RegKey::open(host::HKEY_LOCAL_MACHINE, common::kProductKey)) {
        while (m_notification->wait() == host::RegChangeWatcher::Result::Changed) {
            if (waitForStop(std::chrono::milliseconds(0))) break;
            host::SendMessage(m_frame, WM_MOUNT_RESYNC, 0, 0);
        }
    }
    m_running = false;
}

void RegistryWatcher::watch95(std::string copy) {
    do {
        std::string now = common::readProductString(common::kContainerFiles);
        if (now != copy) {
            copy = std::move(now);
            host::SendMessage(m_frame, WM_MOUNT_RESYNC, 0, 0);
        }
    } while (!waitForStop(m_interval));
    m_running = false;
}

}  // namespace mount
