#pragma once
// The messages programs send the mount manager's main window, which they
// find by its title.

#include "host/base/win_types.h"

namespace common {

inline constexpr const char* kMountManagerTitle = "Solvane";
inline constexpr host::UINT WM_MOUNT_RELOAD = 0x663;  // the builder added to ContainerIndex
inline constexpr host::UINT WM_MOUNT_RESYNC = 0x664;  // ContainerFiles may have changed

}  // namespace common
