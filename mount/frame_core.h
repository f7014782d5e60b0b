#pragma once
// What the main frame does besides drawing: it owns the top-level window
// "Solvane" that other programs find, routes messages 0x663 and 0x664 to
// the document, runs the registry watcher and checks the drive count. The Qt
// frame of the GUI and the window-less solmount share this class; the Qt one
// passes its event loop as the dispatcher.

#include <functional>
#include <memory>

#include "host/windows.h"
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

private:
    host::LRESULT onMessage(host::UINT message, host::WPARAM wParam, host::LPARAM lParam);

    CMountDoc& m_doc;
    Callbacks m_callbacks;
    std::unique_ptr<host::TopLevelWindow> m_window;
    std::unique_ptr<RegistryWatcher> m_watcher;
};

}  // namespace mount
