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
// `runWizard` runs and its status is returned; jobs without --batch are then
// a usage error. Every job is prepared before the first is built; one that
// cannot be prepared or built is left out and the others go on. Exit status
// of batch builds: 2 a usage error (of the command or of a job), else 1
// cancelled or a job not built, else 3 a track of a built image ended early
// at an unreadable sector, else 0.
int RunSolbuild(const std::vector<std::string>& args, bool hasDisplay,
                const std::function<int()>& runWizard = {});

// True when the environment names a display (DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM set and not empty).
bool DisplayAvailable();

}  // namespace builder::batch
