// solmount: the mount manager. With a display and no arguments it opens its
// window; otherwise it works on the terminal: messages on stderr, questions
// answered there (or with the safe answer when no terminal is attached).

#include <string>
#include <vector>

#include "host/win/message_box.h"
#include "mount/app.h"
#include "mount/gui/window_app.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (mount::gui::WantsWindow(args)) return mount::gui::RunWindow(argc, argv, args);
    host::ConsoleMessageBox messages;
    return mount::RunSolmount(args, messages, stdout);
}
