// solbuild: the image builder. With --batch, or without a display, it
// builds the images its command line names (see solbuild --help).

#include <string>
#include <vector>

#include "builder/batch/batch.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return builder::batch::RunSolbuild(args, builder::batch::DisplayAvailable());
}
