#pragma once
// The host root: one folder, like a Wine prefix, holding the registry database,
// the drive map, the service sockets and the drive service's state.
// `$SOLVANE_ROOT` names it; the default is ~/.local/share/solvane.

#include <filesystem>
#include <string>

namespace host {

// The host root's path (not created). Reads SOLVANE_ROOT on every call so a
// test that points it elsewhere is honoured at once.
std::filesystem::path rootPath();

// Creates the host root and its folders when missing and returns its path.
// Returns an empty path and sets `error` (naming the folder) when it cannot.
std::filesystem::path ensureRoot(std::string* error = nullptr);

// Creates the sockets folder when missing and makes it the owner's alone
// (0700) whatever the umask, so no other user reaches a device or a drive
// through it. False when it cannot be created or made private.
bool ensureSocketsFolder();

// Well-known places inside the root (not created by these calls).
std::filesystem::path registryPath();      // registry.db
std::filesystem::path dosDevicesPath();    // dosdevices/
std::filesystem::path socketsPath();       // sockets/ (devices and windows)
std::filesystem::path runPath();           // run/ (pid files, service state)
// media/<letter>: where the drive service shows the files of a virtual
// drive's disc (a FUSE mount while the drive holds a data disc).
std::filesystem::path mediaPath(char letter);

// True when `folder` is the root of a mount (its device differs from its
// parent's) or a FUSE mount whose server is gone.
bool isMountPoint(const std::filesystem::path& folder);

}  // namespace host
