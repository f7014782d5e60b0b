#pragma once
// Starting the image builder from the mount manager's own folder, and
// routing help requests to the program's own help page.

#include <filesystem>
#include <vector>
#include <string>

#include "host/win/message_box.h"
#include "mount/startup.h"

namespace mount {

inline constexpr const char* kBuilderProgram = "solbuild";
inline constexpr const char* kHelpPage = "solmount_help.html";

// The folder of the running executable.
std::filesystem::path ProgramFolder();

// Whether the builder exists (as an executable file) in `folder`.
bool BuilderPresent(const std::filesystem::path& folder);

// Starts `folder`/solbuild with no arguments, detached, in the current
// folder. On failure shows the stop-icon message naming the program and the
// reason, and returns false.
bool StartBuilder(const std::filesystem::path& folder, host::MessageBoxPort& messages);

// The help page for a request as RouteHelp sends it: the finder opens the
// page itself, contexts 507-509 open their section ("#context-507"). The
// page is the first of HelpFolders(folder) that holds it, else beside the
// program (`folder`).
std::string HelpLocation(const std::filesystem::path& folder, const HelpRequest& request);
// Where the help page may lie, first match wins: beside the program (a build
// tree), the installation's data folder (<prefix>/share/solvane beside
// <prefix>/bin) and the package's documentation folder.
std::vector<std::filesystem::path> HelpFolders(const std::filesystem::path& folder);

}  // namespace mount
