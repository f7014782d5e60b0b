/*
 * Converts the main window's layout between FrameState, placement rectangles and the packed
 * product-key values, and reads and stores those values. Reads go straight through
 * readProductDword. Each store goes through StoreProductDword, which reports a refused write on
 * the message box port, and the store functions stop at the first refusal.
 */
#include "mount/frame_layout.h"

#include <algorithm>

#include <string>

#include "common/product_key.h"
#include "mount/commands.h"
#include "mount/registry_writes.h"

namespace mount {
namespace {

constexpr const char* kWindowSize = "WindowSize";
constexpr const char* kMountViewSize = "MountViewSize";

std::string columnValueName(int column) { return "ImageColumn" + std::to_string(column); }

}  // namespace

// Each set bit overwrites the mode chosen so far, so the last test wins; with no bit the
// large-icon default stays. Example: small icons together with details gives details.
host::UINT ViewModeFromBits(host::DWORD bits) {
    host::UINT mode = ID_LARGE_ICONS;
    if (bits & kViewLargeIcons) mode = ID_LARGE_ICONS;
    if (bits & kViewSmallIcons) mode = ID_SMALL_ICONS;
    if (bits & kViewDetails) mode = ID_DETAILS;
    return mode;
}

PaneWidths PaneWidthsFromBits(host::DWORD bits) {
    // Zero means nothing was stored, so both panes keep their defaults; otherwise the container
    // pane starts at 0.
    if (bits == 0) return {};
    return {static_cast<int>(bits & 0xFFFF), 0};
}

// Adding the flags equals OR-ing them, because the width is masked to 16 bits and each flag is a
// separate higher bit. Example: width 230 with details gives 230 + 0x100000.
host::DWORD EncodeMountViewSize(const FrameState& state) {
    host::DWORD bits = static_cast<host::DWORD>(state.drivePaneWidth) & 0xFFFF;
    if (state.minimised) bits += kViewMinimised;
    if (state.trayMode) bits += kViewTrayMode;
    if (state.preserved) bits += kViewPreserved;
    if (state.viewMode == ID_LARGE_ICONS) bits += kViewLargeIcons;
    if (state.viewMode == ID_SMALL_ICONS) bits += kViewSmallIcons;
    if (state.viewMode == ID_DETAILS) bits += kViewDetails;
    return bits;
}

WindowRect PlaceWindow(host::DWORD windowSize, int defaultWidth, int defaultHeight, const WindowRect& screen, int x,
                       int y) {
    // A stored 0 means no saved size. Example: 600*65536+800 splits into width 800 and height 600.
    int width = windowSize ? static_cast<int>(windowSize & 0xFFFF) : defaultWidth;
    int height = windowSize ? static_cast<int>(windowSize >> 16) : defaultHeight;
    width = std::min(width, screen.width);
    height = std::min(height, screen.height);
    // The position is kept only when the clamped rectangle lies wholly inside the area. Example:
    // 800 wide at x=300 on a 1024-wide area ends at 1100, so the window moves to the area's
    // corner.
    if (x < screen.x || y < screen.y || x + width > screen.x + screen.width || y + height > screen.y + screen.height) {
        x = screen.x;
        y = screen.y;
    }
    return WindowRect{x, y, width, height};
}

host::DWORD EncodeWindowSize(int width, int height) {
    // Height goes into the upper 16 bits and the width into the lower 16.
    return static_cast<host::DWORD>(height) * 65536 + static_cast<host::DWORD>(width & 0xFFFF);
}

std::array<int, kStoredColumns> ReadColumnWidths() {
    std::array<int, kStoredColumns> widths{};
    for (int i = 0; i < kStoredColumns; ++i)
        widths[static_cast<std::size_t>(i)] = static_cast<int>(common::readProductDword(columnValueName(i)));
    return widths;
}

// Stops at the first refused value, so later columns stay as they were.
bool WriteColumnWidths(host::MessageBoxPort& messages, const std::array<int, kStoredColumns>& widths) {
    for (int i = 0; i < kStoredColumns; ++i)
        if (!StoreProductDword(messages, columnValueName(i), static_cast<host::DWORD>(widths[static_cast<std::size_t>(i)])))
            return false;
    return true;
}

host::DWORD ReadMountViewSize() { return common::readProductDword(kMountViewSize); }
host::DWORD ReadWindowSize() { return common::readProductDword(kWindowSize); }

bool StoreFrameLayout(host::MessageBoxPort& messages, host::DWORD mountViewSize,
                      std::optional<host::DWORD> windowSize) {
    if (!StoreProductDword(messages, kMountViewSize, mountViewSize)) return false;
    // Without a window size only MountViewSize is written and the earlier WindowSize is kept. The
    // size is written only after MountViewSize succeeded.
    return !windowSize || StoreProductDword(messages, kWindowSize, *windowSize);
}

}  // namespace mount
