#pragma once
// solmount with its main window: the single-instance check, the document,
// the frame and the Qt event loop; or one picture of the window for
// --screenshot, which also works without a display.

#include <optional>
#include <string>
#include <vector>

namespace mount::gui {

// The picture file of "--screenshot FILE" (or "--screenshot=FILE"), when
// the arguments are exactly that option.
std::optional<std::string> ScreenshotArgument(const std::vector<std::string>& args);

// True when solmount is to open its window: no arguments and a display, or
// the screenshot option.
bool WantsWindow(const std::vector<std::string>& args);

// Runs the window until it closes; the exit status. A running window is
// brought back instead (exit 0).
int RunWindow(int argc, char** argv, const std::vector<std::string>& args);

}  // namespace mount::gui
