#pragma once
// What the main frame does besides drawing: it owns the top-level window
// "Solvane" that other programs find, routes messages 0x663 and 0x664 to
// the document, runs the registry watcher and checks the drive count. The Qt
// frame of the GUI and the window-less solmount share this class; the Qt one
// passes its event loop as the dispatcher.
//
// 0x664 adopts the new assignments at once but refreshes the views through
// the dispatcher: every 0x664 handled before that call runs -- a burst of
// outside changes within one turn of the event loop -- shares one refresh.

#include <functional>
#include <memory>

#include "host/win/windows.h"
#include "mount/mount_doc.h"
#include "mount/registry_watcher.h"

namespace mount {

// The document's side of the frame's messages: 0x663 reloads the catalogue,
// 0x664 re-synchronises the assignments. `handled` tells whether the message
// was one of these.
host::LRESULT HandleDocumentMessage(CMountDoc& doc, host::UINT message, bool* handled);

class FrameCore {
public:
    // Called for WM_SYSCOMMAND SC_RESTORE and WM_CLOSE; may be empty.
    struct Callbacks {
        std::function<void()> restore;
        std::function<void()> close;
    };

    // Registers the window "Solvane" whose handler runs through `dispatcher`
    // (which must outlive the frame), checks the drive count (61239 once on a
    // mismatch) and starts the registry watcher. Fails (Valid() false) when
    // another live window holds the title.
    FrameCore(CMountDoc& doc, host::MessageDispatcher& dispatcher, Callbacks callbacks = {},
              std::chrono::milliseconds windows95Interval = RegistryWatcher::kWindows95Interval);
    // Signals the watcher, unregisters the window, then waits for the watcher.
    ~FrameCore();

    bool Valid() const { return m_window != nullptr; }
    host::HWND Window() const { return m_window ? m_window->hwnd() : nullptr; }

    // The window's handler, run on the dispatcher's thread.
    host::LRESULT OnWindowMessage(host::UINT message, host::WPARAM wParam, host::LPARAM lParam);

private:
    void scheduleRefresh();

    CMountDoc& m_doc;
    host::MessageDispatcher& m_dispatcher;
    bool m_refreshScheduled = false;
    // Tells a scheduled refresh that outlives the frame to do nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    Callbacks m_callbacks;
    std::unique_ptr<host::TopLevelWindow> m_window;
    std::unique_ptr<RegistryWatcher> m_watcher;
};

}  // namespace mount
