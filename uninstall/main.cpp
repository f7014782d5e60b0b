// solremove SCRIPT PROGRAM ARGUMENT: removes the installed product, then
// starts PROGRAM -y ARGUMENT. Questions come as Qt message boxes where a
// display exists and on the terminal otherwise.

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/gui/qt_message_box.h"
#include "host/win/process.h"
#include "uninstall/command_line.h"
#include "uninstall/uninstaller.h"

// Prints usage and exits 0 for a lone --help or -h. Otherwise it picks a Qt message box when a
// display exists, creating the QApplication first, or a terminal box when none does. It then
// rebuilds the command line from argv and runs the uninstaller, whose launcher starts the further
// program detached.
int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("Usage: solremove SCRIPT PROGRAM ARGUMENT\n\n"
                    "Removes the installed product after confirmation: closes the player and the mount\n"
                    "manager, deletes the catalogued containers on request, removes the drive entries,\n"
                    "applies the SetRegValue lines of SCRIPT and then starts PROGRAM -y ARGUMENT.\n");
        return 0;
    }
    // Declared before box, so box is destroyed first and the application outlives it.
    std::unique_ptr<QApplication> app;
    std::unique_ptr<host::MessageBoxPort> box;
    if (host::displayAvailable()) {
        app = std::make_unique<QApplication>(argc, argv);
        box = std::make_unique<host::QtMessageBox>();
    } else {
        box = std::make_unique<host::ConsoleMessageBox>();
    }
    // Re-joined into one line so that the uninstaller counts the words itself; an argument holding
    // a blank becomes two words.
    std::vector<std::string> args(argv, argv + argc);
    return uninstall::runUninstaller(uninstall::commandLineFromArgv(args), *box,
                                     [](const std::vector<std::string>& command) {
                                         host::Process::startDetached(command);
                                     });
}
