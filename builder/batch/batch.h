#pragma once
// solbuild without the wizard: parses the command line, prepares every job
// as the wizard's pages would, then builds the queue with the build engine
// on the terminal page.

#include <functional>
#include <string>
#include <vector>

namespace builder::batch {

// Runs solbuild with `args` (after the program name). `hasDisplay`: a
// desktop is there for the wizard. With a display and no arguments,
// `runWizard` runs and its status is returned; jobs
// without --batch are then a usage error. Exit status of batch builds: 0
// every job built, 1 cancelled or a job failed, 2 usage error.
int RunSolbuild(const std::vector<std::string>& args, bool hasDisplay,
                const std::function<int()>& runWizard = {});

// True when the environment names a display (DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM set and not empty).
bool DisplayAvailable();

}  // namespace builder::batch
