/*
 * Opens the folder behind a drive letter with xdg-open, reporting failure as an error code plus an
 * optional message.
 */
#include "common/drive_folder.h"

#include <cctype>
#include <filesystem>

#include "host/drives/drives.h"
#include "host/win/process.h"

namespace common {

host::LONG openDriveFolder(char letter, std::string* message) {
    std::string local;
    // Writes go to a local string when no message is wanted, so the code below can set text
    // unconditionally.
    std::string& text = message ? *message : local;
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    const std::string drive = std::string(1, upper) + ":";
    // Letters outside A to Z after uppercasing skip the lookup and count as having no folder.
    const auto folder = upper >= 'A' && upper <= 'Z' ? host::Drives::folder(upper) : std::nullopt;
    std::error_code ec;
    if (!folder || !std::filesystem::is_directory(*folder, ec)) {
        text = "drive " + drive + " has no folder to open";
        return host::ERROR_INVALID_DRIVE;
    }
    const host::LONG rc = host::Process::startDetached({"xdg-open", folder->string()});
    if (rc != host::ERROR_SUCCESS) {
        text = "cannot start xdg-open for " + folder->string() + " (error " + std::to_string(rc) + ")";
        return host::ERROR_FILE_NOT_FOUND;
    }
    text.clear();
    return host::ERROR_SUCCESS;
}

}  // namespace common
