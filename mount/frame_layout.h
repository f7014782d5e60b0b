#pragma once
// The main window's layout as the registry keeps it between runs:
// WindowSize (height x 65536 + width), MountViewSize (the drive pane's width
// in bits 0-15 and flag bits for minimised, tray mode, a preserved bit and
// the container list's mode) and ImageColumn0..5 (report column widths; the
// last column's width is never stored).

#include <array>
#include <optional>

#include "host/win/message_box.h"
#include "host/base/win_types.h"

namespace mount {

inline constexpr host::DWORD kViewMinimised = 0x10000;
inline constexpr host::DWORD kViewTrayMode = 0x20000;
inline constexpr host::DWORD kViewLargeIcons = 0x40000;
inline constexpr host::DWORD kViewSmallIcons = 0x80000;
inline constexpr host::DWORD kViewDetails = 0x100000;
inline constexpr host::DWORD kViewPreserved = 0x200000;
inline constexpr int kDefaultPaneWidth = 200;
inline constexpr int kStoredColumns = 6;

// The container list's mode from MountViewSize: 32777 large icons (also when
// no mode bit is set), 32778 small icons, 32786 details; when several bits
// are set the later test wins (details over small over large).
host::UINT ViewModeFromBits(host::DWORD mountViewSize);

// The splitter's starting widths: the drive pane from bits 0-15, the
// container pane 0; both 200 when MountViewSize is 0.
struct PaneWidths {
    int drives = kDefaultPaneWidth;
    int containers = kDefaultPaneWidth;
};
PaneWidths PaneWidthsFromBits(host::DWORD mountViewSize);

struct FrameState {
    int drivePaneWidth = 0;  // stored in the low 16 bits
    bool minimised = false;
    bool trayMode = false;
    bool preserved = false;  // carried over unchanged from the value read at start
    host::UINT viewMode = 0; // 32777, 32778 or 32786
};
host::DWORD EncodeMountViewSize(const FrameState& state);

struct WindowRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const WindowRect&) const = default;
};
// Where the window goes at start inside `screen` (the screen's available
// area): the stored WindowSize, or the default size when none is stored,
// shrunk to fit the area (a window larger than the screen hides its status
// bar and its buttons), at the current position (x, y), or at the area's
// top-left corner when it would reach past its right or bottom edge there.
WindowRect PlaceWindow(host::DWORD windowSize, int defaultWidth, int defaultHeight, const WindowRect& screen, int x,
                       int y);
host::DWORD EncodeWindowSize(int width, int height);

// ImageColumn0..5; 0 where a value is missing.
std::array<int, kStoredColumns> ReadColumnWidths();
// Stores ImageColumn0..5. At the first value the store refuses it stops and
// shows which (IDS_REGISTRY_WRITE_FAILED on `messages`); true when all were stored.
bool WriteColumnWidths(host::MessageBoxPort& messages, const std::array<int, kStoredColumns>& widths);

// Reads and stores the two frame values of the product key; a refused
// write is shown as for the column widths.
host::DWORD ReadMountViewSize();
host::DWORD ReadWindowSize();
bool StoreFrameLayout(host::MessageBoxPort& messages, host::DWORD mountViewSize,
                      std::optional<host::DWORD> windowSize);

}  // namespace mount
