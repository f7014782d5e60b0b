#pragma once
// DOS paths <-> host paths, through the drive map.
//
// A DOS path ("C:\IMAGES\GAMES.TWK", "\\SERVER\SHARE\X.TWK", "IMAGES\X.TWK")
// becomes a host path by mapping its drive (or UNC share) to a host folder and
// resolving every further component case-insensitively, as Wine does: an
// existing entry with exactly that name wins, else the first (in name order)
// whose name differs only in ASCII case; from the first component that has no
// match the rest is kept as written, so a file can still be created there.
//  - "." and ".." are applied to the DOS path itself; a ".." above the drive
//    root (or the UNC share) is refused, never clamped.
//  - "\" and "/" both separate components; trailing dots and blanks of a
//    component are dropped as Windows does; < > : " | ? * and control
//    characters are refused.
//  - An absolute host path ("/home/ann/x.twk") stands for itself.
//  - "\\SERVER\SHARE\..." maps to <host root>/unc/SERVER/SHARE/...
//  - A relative path is taken from the current folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/base/win_types.h"

namespace host {

class DosPath {
public:
    // The host path for `dosPath`. nullopt with *error: ERROR_INVALID_NAME
    // (bad character, device path), ERROR_BAD_PATHNAME (".." above the root,
    // malformed UNC), ERROR_PATH_NOT_FOUND (drive not in the map),
    // ERROR_NOT_READY (a drive without a folder, such as an image-only CD drive).
    static std::optional<std::filesystem::path> toHost(std::string_view dosPath, LONG* error = nullptr);

    // The DOS path of a host path: the drive whose folder is the longest
    // prefix of it ("Z:" for "/" by default), or a UNC path under the host
    // root's unc/ folder. nullopt with *error: ERROR_PATH_NOT_FOUND (no drive
    // holds it), ERROR_INVALID_NAME (a component a DOS path cannot carry,
    // such as one containing '\').
    static std::optional<std::string> fromHost(const std::filesystem::path& hostPath, LONG* error = nullptr);

    // The drive letter ('A'..'Z') a DOS path names, or 0 when it names none.
    static char driveLetter(std::string_view dosPath);

    // True when `text` looks like a DOS path whose backslashes an unquoted
    // shell word lost ("C:\IMAGES\DATA.TWK" typed bare arrives as
    // "C:IMAGESDATA.TWK"): a drive letter and ':' followed by a name without
    // any separator that holds a '.' or is 3 or more characters and not a
    // number. Short option values such as "D:E" or "U:12" are not such paths.
    static bool lostBackslashes(std::string_view text);
};

// The entry of `folder` whose name equals `name` exactly, else ignoring ASCII
// case (first in name order). nullopt when none; `name` is one component.
std::optional<std::filesystem::path> findCaseInsensitive(const std::filesystem::path& folder, std::string_view name);

}  // namespace host
