/*
 * Fixed identifiers shared by the menus, toolbar, keys and CommandEnabled. CommandEnabled's switch
 * gives each listed identifier its own rule and enables every other one, so changing a value
 * changes which rule an item gets.
 */
#pragma once
// The mount manager's command identifiers, as its menus, toolbar and keys
// carry them.

#include "host/base/win_types.h"

namespace mount {

inline constexpr host::UINT ID_FIND = 32771;
inline constexpr host::UINT ID_ADD = 32772;
inline constexpr host::UINT ID_INSERT = 32773;
inline constexpr host::UINT ID_EJECT = 32774;
inline constexpr host::UINT ID_DELETE = 32775;
// ID_LARGE_ICONS, ID_SMALL_ICONS and ID_DETAILS also serve as Selection's view mode; only
// ID_DETAILS turns Auto Arrange off.
inline constexpr host::UINT ID_LARGE_ICONS = 32777;
inline constexpr host::UINT ID_SMALL_ICONS = 32778;
inline constexpr host::UINT ID_AUTO_ARRANGE = 32780;
inline constexpr host::UINT ID_BUILD_IMAGE = 32781;
inline constexpr host::UINT ID_TRAY_RESTORE = 32782;
inline constexpr host::UINT ID_TRAY_CLOSE = 32783;
// These two are the tray items that ViewMenuHasTrayItems keeps from major version 4 on.
inline constexpr host::UINT ID_TRAY_MODE = 32784;
inline constexpr host::UINT ID_TASKBAR_MODE = 32785;
inline constexpr host::UINT ID_DETAILS = 32786;
inline constexpr host::UINT ID_DRIVE_PROPERTIES = 32790;
inline constexpr host::UINT ID_PROPERTIES = 32791;
inline constexpr host::UINT ID_NUMBER_OF_DRIVES = 32792;
inline constexpr host::UINT ID_CHANGE_ICON = 32794;
inline constexpr host::UINT ID_SEARCH_NETWORK = 32795;
inline constexpr host::UINT ID_STOP_SEARCH_NETWORK = 32796;
// The container list's "Export as cue/bin…" (an addition of this system).
inline constexpr host::UINT ID_EXPORT_CUE = 32798;
inline constexpr host::UINT ID_APP_ABOUT = 57664;
inline constexpr host::UINT ID_APP_EXIT = 57665;
inline constexpr host::UINT ID_VIEW_TOOLBAR = 59392;
inline constexpr host::UINT ID_VIEW_STATUS_BAR = 59393;
inline constexpr host::UINT ID_HELP_FINDER = 57667;
inline constexpr host::UINT ID_REFRESH = 57610;

}  // namespace mount
