/*
 * Keeps the emulated Windows version in four DWORD values under the host settings key in
 * HKEY_LOCAL_MACHINE. setKind writes all four from one kind's default set. Each getter reads its
 * own value, falling back to the current kind's default when the key or the value is missing.
 * GetVersionEx gathers the getters' results into the caller's structure.
 */
#include "host/registry/system.h"

#include <cstring>
#include <string>

#include "host/base/device_events.h"
#include "host/registry/registry.h"

namespace host {

namespace {

constexpr std::string_view kPlatformValue = "PlatformId";
constexpr std::string_view kMajorValue = "MajorVersion";
constexpr std::string_view kMinorValue = "MinorVersion";
constexpr std::string_view kBuildValue = "BuildNumber";

std::string systemKey() { return std::string(kHostSettingsKey) + "\\System"; }

struct KindDefaults {
    DWORD platform, major, minor, build;
};
constexpr KindDefaults kWindows95{VER_PLATFORM_WIN32_WINDOWS, 4, 0, 950};
constexpr KindDefaults kWindowsNt{VER_PLATFORM_WIN32_NT, 4, 0, 1381};

// Any platform other than 1 gets the NT defaults.
const KindDefaults& defaultsFor(DWORD platform) {
    return platform == VER_PLATFORM_WIN32_WINDOWS ? kWindows95 : kWindowsNt;
}

// Each call opens the key again, so a change made by another process shows on the next read.
DWORD setting(std::string_view name, DWORD fallback) {
    auto key = RegKey::open(HKEY_LOCAL_MACHINE, systemKey());
    if (!key) return fallback;
    return key.dword(name).value_or(fallback);
}

}  // namespace

DWORD System::kind() {
    DWORD platform = setting(kPlatformValue, VER_PLATFORM_WIN32_NT);
    // An unknown stored identifier, say 7, reads as NT rather than being passed on.
    return platform == VER_PLATFORM_WIN32_WINDOWS ? platform : VER_PLATFORM_WIN32_NT;
}

// The version defaults follow the kind, so a store that holds only PlatformId 1 reports 4.0 build
// 950.
DWORD System::majorVersion() { return setting(kMajorValue, defaultsFor(kind()).major); }
DWORD System::minorVersion() { return setting(kMinorValue, defaultsFor(kind()).minor); }
DWORD System::buildNumber() { return setting(kBuildValue, defaultsFor(kind()).build); }

LONG System::setKind(DWORD platformId) {
    if (platformId != VER_PLATFORM_WIN32_WINDOWS && platformId != VER_PLATFORM_WIN32_NT)
        return ERROR_INVALID_PARAMETER;
    LONG error = ERROR_SUCCESS;
    auto key = RegKey::create(HKEY_LOCAL_MACHINE, systemKey(), &error);
    if (!key) return error;
    const auto& d = defaultsFor(platformId);
    // All four values are written so that a change of kind never keeps the other kind's version.
    // If one write fails, the values already written stay.
    for (auto [name, value] : {std::pair{kPlatformValue, d.platform}, std::pair{kMajorValue, d.major},
                               std::pair{kMinorValue, d.minor}, std::pair{kBuildValue, d.build}}) {
        if (LONG rc = key.setDword(name, value); rc != ERROR_SUCCESS) return rc;
    }
    return ERROR_SUCCESS;
}

std::string_view System::kindName(DWORD platformId) {
    return platformId == VER_PLATFORM_WIN32_WINDOWS ? "Windows 95" : "Windows NT";
}

BOOL GetVersionEx(OSVERSIONINFO* info) {
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    info->dwPlatformId = System::kind();
    info->dwMajorVersion = System::majorVersion();
    info->dwMinorVersion = System::minorVersion();
    info->dwBuildNumber = System::buildNumber();
    // The service-pack string is left all zeros, an empty string.
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return 1;
}

}  // namespace host
