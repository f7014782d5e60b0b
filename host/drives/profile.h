#pragma once
// Profile (.ini) files in the Windows manner: a value looked up by section
// and key, as GetPrivateProfileString does. Files on a source CD-ROM drive
// are read from the disc's file system; others through the drive map.

#include <optional>
#include <string>
#include <string_view>

namespace host {

// The value of `key` in `[section]` of the profile text: section and key
// compared without regard to letter case, blanks around the value removed,
// one pair of enclosing quotes removed. Lines starting with ';' are comments.
// nullopt when the section or key is missing.
std::optional<std::string> profileValue(std::string_view text, std::string_view section, std::string_view key);

// The bytes of a file named by a DOS path, from a source CD's disc when its
// drive is a CD-ROM drive with an image or device behind it; nullopt when it
// cannot be read.
std::optional<std::string> readDosFile(std::string_view dosPath);

// The value of `key` in `[section]` of the file `dosPath`, or `defaultValue`
// when the file, the section or the key is missing.
std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    std::string_view dosPath);

}  // namespace host
