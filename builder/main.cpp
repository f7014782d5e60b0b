// solbuild: the image builder. With a display and no arguments it opens the
// build wizard; with --batch, or without a display, it builds the images its
// command line names (see solbuild --help).

#include <QApplication>
#include <string>
#include <vector>

#include "builder/batch/batch.h"
#include "builder/gui/build_wizard.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return builder::batch::RunSolbuild(args, builder::batch::DisplayAvailable(), [&argc, argv] {
        QApplication app(argc, argv);
        QApplication::setApplicationName("solbuild");
        return builder::gui::RunWizard();
    });
}
