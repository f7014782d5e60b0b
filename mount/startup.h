#pragma once
// The mount manager's checks before any window exists: the single instance,
// and on the Windows 95 kind the pending restart and CDFS read-ahead caching.
// Also the routing of help requests, which the windows call.

#include "host/win/message_box.h"
#include "host/base/win_types.h"

namespace mount {

inline constexpr const char* kVersionText = "Version 2.06";
inline constexpr const char* kHelpFile = "solmount.hlp";
inline constexpr const char* kCdfsKey = "System\\CurrentControlSet\\Control\\FileSystem\\CDFS";

// When a window titled "Solvane" exists, sends it WM_SYSCOMMAND SC_RESTORE
// and returns true: that instance comes back and this one must end.
bool RestoreRunningInstance();

// Windows 95 kind only (true at once on NT): false when start-up must end,
// either because NeedReboot is set (61249) or because the read-ahead check
// says so.
bool CheckWindows95(host::MessageBoxPort& messages, host::DWORD systemKind);

// The read-ahead check: true when the CDFS key holds "Prefetch" = 128. Else
// asks 61247; on Yes writes Prefetch and PrefetchTail (80 00 00 00), sets
// NeedReboot and asks 61248 (Yes: ExitWindowsEx(EWX_REBOOT)); then false
// whatever the answers. A missing CDFS key: false without a message.
bool ReadAheadCheck(host::MessageBoxPort& messages);

inline constexpr host::UINT HELP_CONTEXT = 0x0001;
inline constexpr host::UINT HELP_FINDER = 0x000B;

struct HelpRequest {
    host::UINT command = HELP_FINDER;
    host::DWORD context = 0;
    bool operator==(const HelpRequest&) const = default;
};

// Where a help request goes: contexts 507, 508 and 509 (the drive property
// sheet, the container properties page, the search dialog) as they come;
// every other request opens the help file's finder.
HelpRequest RouteHelp(host::UINT command, host::DWORD context);

}  // namespace mount
