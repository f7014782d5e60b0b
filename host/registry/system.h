#pragma once
// The system kind the programs take their paths by: GetVersionEx's platform
// identifier (1 Windows 95 family, 2 Windows NT) and version, kept as a host
// setting in the registry so one host root can serve either kind.
// Default: Windows NT 4.0.

#include <string_view>

#include "host/base/win_types.h"

namespace host {

// Registry key (under HKEY_LOCAL_MACHINE) holding the host layer's own settings.
inline constexpr std::string_view kHostSettingsKey = "Software\\Solvane Host";

inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFO {
    DWORD dwOSVersionInfoSize = sizeof(OSVERSIONINFO);
    DWORD dwMajorVersion = 0;
    DWORD dwMinorVersion = 0;
    DWORD dwBuildNumber = 0;
    DWORD dwPlatformId = 0;
    char szCSDVersion[128] = {};
};

// Fills `info` for the configured kind. FALSE with ERROR_INVALID_PARAMETER
// when info is null or its dwOSVersionInfoSize is not sizeof(OSVERSIONINFO).
BOOL GetVersionEx(OSVERSIONINFO* info);

class System {
public:
    // The platform identifier: VER_PLATFORM_WIN32_WINDOWS or VER_PLATFORM_WIN32_NT.
    // A missing or unknown setting reads as NT.
    static DWORD kind();
    static DWORD majorVersion();
    static DWORD minorVersion();
    static DWORD buildNumber();
    // Switches the host root to `platformId` (1 or 2) with that kind's version
    // (4.0 build 950 / 4.0 build 1381). ERROR_INVALID_PARAMETER for another
    // identifier; a registry error code when the setting cannot be written.
    static LONG setKind(DWORD platformId);
    // "Windows 95" / "Windows NT" for a platform identifier.
    static std::string_view kindName(DWORD platformId);
};

}  // namespace host
