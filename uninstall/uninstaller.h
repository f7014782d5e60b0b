#pragma once
// The uninstaller's one pass: confirm, close the player and the mount
// manager, optionally delete the catalogued containers with their WAV and icon
// files (after emptying every drive and rescanning, so the drive service no
// longer holds them), remove the Windows 95 drive entries, apply the uninstall
// script and start the further uninstall program.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/win/message_box.h"

namespace uninstall {

// Starts the further uninstall program detached; the uninstaller neither
// waits for it nor checks that it started.
using Launcher = std::function<void(const std::vector<std::string>& argv)>;

// Runs the whole uninstallation for the full command line `commandLine`.
// Returns the process exit status (0 also when the user declined).
int runUninstaller(std::string_view commandLine, host::MessageBoxPort& box, const Launcher& launch);

// Deletes the containers listed in ContainerIndex with their companion files,
// after emptying ContainerFiles and rescanning the drives.
void removeContainers();

// Removes the Windows 95 drive entries and their parent key.
void removeDriveEntries();

}  // namespace uninstall
