#pragma once
// Opening a drive in the desktop's file manager: the folder behind its
// letter (for a virtual drive the folder where the drive service shows its
// disc's files) handed to xdg-open. Used by `solhost drive open` and by the
// mount manager's drive list.

#include <string>

#include "host/base/win_types.h"

namespace common {

// Starts xdg-open on the folder of drive `letter` (any case) and returns at
// once. ERROR_SUCCESS; ERROR_INVALID_DRIVE when the letter names no drive or
// a drive without a folder; ERROR_FILE_NOT_FOUND when xdg-open cannot be
// started. `message` (optional) says what failed, naming the drive or folder.
host::LONG openDriveFolder(char letter, std::string* message = nullptr);

}  // namespace common
