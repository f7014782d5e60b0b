// solmount: the mount manager. Without a display it works on the terminal:
// messages on stderr, questions answered there (or with the safe answer when
// no terminal is attached).

#include <string>
#include <vector>

#include "host/message_box.h"
#include "mount/app.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    host::ConsoleMessageBox messages;
    return mount::RunSolmount(args, messages, stdout);
}
