/*
 * Connects the document to the frame's top-level window. The constructor registers the window with
 * a handler that runs through the dispatcher, then checks the drive count and starts the registry
 * watcher; the destructor stops the watcher before dropping the window. A message goes first to
 * the resync path, then to HandleDocumentMessage, and only then to the restore and close
 * callbacks. Resync refreshes share one queued task, guarded by a flag and a weak token.
 */
#include "mount/frame_core.h"

#include "mount/strings.h"

namespace mount {

// Set first so that both recognised messages return with it true; any other message clears it and
// yields 0.
host::LRESULT HandleDocumentMessage(CMountDoc& doc, host::UINT message, bool* handled) {
    *handled = true;
    if (message == WM_MOUNT_RELOAD) return doc.OnCatalogueReload();
    if (message == WM_MOUNT_RESYNC) {
        doc.OnResyncAssignments();
        return 0;
    }
    *handled = false;
    return 0;
}

FrameCore::FrameCore(CMountDoc& doc, host::MessageDispatcher& dispatcher, Callbacks callbacks,
                     std::chrono::milliseconds windows95Interval)
    : m_doc(doc), m_dispatcher(dispatcher), m_callbacks(std::move(callbacks)) {
    host::LONG error = 0;
    m_window = host::TopLevelWindow::create(
        kAppName, [this](host::UINT m, host::WPARAM w, host::LPARAM l) { return OnWindowMessage(m, w, l); }, &dispatcher,
        &error);
    // Without a window the drive check and the watcher are skipped, so m_watcher stays null.
    if (!m_window) return;
    m_doc.CheckDriveCount();
    m_watcher = std::make_unique<RegistryWatcher>(m_window->hwnd(), m_doc.SystemKind(), windows95Interval);
}

FrameCore::~FrameCore() {
    if (m_watcher) m_watcher->Stop();
    m_window.reset();  // a report the watcher is sending returns now
    m_watcher.reset();
}

void FrameCore::scheduleRefresh() {
    if (m_refreshScheduled) return;
    m_refreshScheduled = true;
    // The weak token lets a task run after destruction see m_alive gone and return without
    // touching this.
    m_dispatcher.dispatch([this, alive = std::weak_ptr<int>(m_alive)] {
        if (alive.expired()) return;
        m_refreshScheduled = false;
        m_doc.FlushRefresh();
    });
}

host::LRESULT FrameCore::OnWindowMessage(host::UINT message, host::WPARAM wParam, host::LPARAM) {
    if (message == WM_MOUNT_RESYNC) {
        // Only a resync that reports a change queues the deferred refresh.
        if (m_doc.OnResyncAssignments(true)) scheduleRefresh();
        return 0;
    }
    bool handled = false;
    host::LRESULT result = HandleDocumentMessage(m_doc, message, &handled);
    if (handled) return result;
    if (message == 0x402) return 0;
    if (message == host::WM_SYSCOMMAND && (wParam & 0xFFF0) == host::SC_RESTORE && m_callbacks.restore)
        m_callbacks.restore();
    if (message == host::WM_CLOSE && m_callbacks.close) m_callbacks.close();
    return 0;
}

}  // namespace mount
