#pragma once
// Writing the virtual drives' system entries: the Windows 95 device entries
// (created per drive, preferred letters, auto-insert) and, on NT, a drive
// letter change through the DOS device names recorded under SYSTEM\DISK.
// Registry failures end an operation silently with a false result; callers
// show their own messages.

#include <string_view>

#include "common/drive_discovery.h"

namespace common {

inline constexpr const char* kAdapterClassKey = "System\\CurrentControlSet\\Services\\Class\\Adapter";
inline constexpr const char* kAdapterDescription = "Solvane Proprietary Controller";
inline constexpr const char* kSystemDiskKey = "SYSTEM\\DISK";

// Name of the i-th drive entry for an adapter instance ("%s%s%c0").
std::string driveEntryName(std::string_view adapterInstance, int index);

// Windows 95 kind: replaces every drive entry with `count` new ones, giving
// drive i the letter at letters[i] when there is one, and sets NeedReboot.
// Does nothing on NT (returns false). False when the parent key cannot be opened.
bool RebuildDriveEntries(host::DWORD systemKind, int count, std::string_view letters);

// Gives `unit` the letter `letter`. 95: the entry's UserDriveLetterAssignment
// (after a restart, which skips a letter taken by then). NT: at once, by
// moving the DOS device name and recording it under SYSTEM\DISK; `drives`
// then carries the new letter at the unit's position, and a running drive
// service follows at once. NT never takes over a letter that another drive
// holds: false and nothing changed then (`*taken`, when given, is the letter).
bool AssignDriveLetter(DriveList& drives, host::DWORD systemKind, int unit, char letter, char* taken = nullptr);

// Gives every unit i the letter letters[i] (exactly one letter per drive), as
// AssignDriveLetter does for each, but on NT all or nothing: when any of the
// letters is held by a drive that is not one of these, or two units would
// share a letter, nothing changes and `*taken` names the letter. Letters
// that only change hands among these drives are fine (D:,E: may become E:,F:).
bool AssignDriveLetters(DriveList& drives, host::DWORD systemKind, std::string_view letters, char* taken = nullptr);

// Windows 95 kind: AutoInsertNotification (1 byte, 0 or 1), SCSILUN and
// SCSITargetID ("0") on every drive entry. Does nothing on NT (false).
bool SetAutoInsert(host::DWORD systemKind, int flag);

}  // namespace common
