#include "builder/wizard/destination.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "builder/cd/cd_strings.h"
#include "builder/engine/build_targets.h"
#include "builder/engine/engine_strings.h"
#include "common/build_temps.h"
#include "builder/wizard/wizard_strings.h"
#include "host/base/device_events.h"
#include "host/drives/dos_path.h"
#include "host/drives/drives.h"
#include "host/drives/files.h"

namespace builder::wizard {

namespace {

std::string rootOf(char letter) { return std::string(1, letter) + ":\\"; }

DestinationResult refuse(unsigned id) { return {{}, id, kWizardStrings.text(id)}; }

std::string_view trimBlanks(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool isUnc(std::string_view path) { return path.starts_with("\\\\"); }

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool usableDriveType(char letter) {
    const host::UINT type = host::GetDriveType(rootOf(letter));
    return type != host::DRIVE_CDROM && type != host::DRIVE_REMOVABLE && type != host::DRIVE_UNKNOWN &&
           type != host::DRIVE_NO_ROOT_DIR;
}

// The drive-letter checks of a path that names one ("X:..."): 0 when the
// drive may hold the container, else the message.
unsigned checkDriveLetter(std::string_view path) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    if (path.size() < 2 || path[1] != ':' || letter < 'A' || letter > 'Z') return 205;
    if (!usableDriveType(letter)) return 205;
    if (!DriveAcceptsFile(letter)) return 206;
    return 0;
}

// The folder the container goes into must be there: 0, 145 or 146.
unsigned checkFolder(const std::string& path) {
    const std::size_t slash = path.rfind('\\');
    if (isUnc(path) || slash == std::string::npos || slash == 2) return 0;
    const std::string folder = path.substr(0, slash);
    const host::DWORD attributes = host::GetFileAttributes(folder);
    if (attributes == host::INVALID_FILE_ATTRIBUTES) {
        const auto error = static_cast<host::LONG>(host::GetLastError());
        return error == host::ERROR_INVALID_NAME || error == host::ERROR_BAD_PATHNAME ? 146 : 145;
    }
    return (attributes & host::FILE_ATTRIBUTE_DIRECTORY) ? 0 : 146;
}

// Creates `folder` (an existing folder is fine).
bool makeFolder(const std::string& folder) {
    auto hostPath = host::DosPath::toHost(folder);
    if (!hostPath) return false;
    std::error_code ec;
    std::filesystem::create_directory(*hostPath, ec);
    return std::filesystem::is_directory(*hostPath, ec);
}

// The longest file name the file system of `folder` (a DOS path) holds.
std::size_t longestName(const std::string& folder) {
    const auto host = host::DosPath::toHost(folder.size() == 2 ? folder + "\\" : folder);
    const long max = host ? ::pathconf(host->c_str(), _PC_NAME_MAX) : -1;
    return max > 0 ? static_cast<std::size_t>(max) : 255;
}

// An image named NAME.TWK brings an audio track file NAME_99.WAV, 3 longer,
// and every file is first written under its temporary name.
constexpr std::size_t kLongestExtra = 3 + common::kTempNameExtra;
constexpr std::size_t kLongestPath = 259;

// 0 when the files of the image at `path` (create folder on: in the folder
// of its own name) fit, else the longest image name (with ".TWK") that would.
std::size_t nameTooLong(const std::string& path, bool createFolder) {
    const std::size_t slash = path.rfind('\\');
    const std::string parent = path.substr(0, slash);
    const std::size_t name = path.size() - slash - 1;  // NAME.TWK
    const std::size_t fsLongest = longestName(parent);
    // The name fits the file system; with create folder the folder's name
    // (NAME) holds it too, and the path has the name twice.
    std::size_t longest = fsLongest > kLongestExtra ? fsLongest - kLongestExtra : 0;
    const std::size_t room = kLongestPath > slash + 1 ? kLongestPath - slash - 1 : 0;
    longest = std::min(longest, createFolder ? (room + 4 > 1 ? (room + 4 - 1) / 2 : 0) : room);
    return name > longest ? std::max<std::size_t>(longest, 1) : 0;
}

}  // namespace

bool DriveAcceptsFile(char letter) {
    char temp[260] = {};
    if (host::GetTempFileName(rootOf(letter), "tmp", 0, temp) == 0) return false;
    auto hostPath = host::DosPath::toHost(temp);
    if (!hostPath) return false;
    std::FILE* file = std::fopen(hostPath->c_str(), "r+b");
    const bool writable = file != nullptr;
    if (file) std::fclose(file);
    std::error_code ec;
    std::filesystem::remove(*hostPath, ec);
    return writable;
}

std::vector<char> DestinationDrives() {
    std::vector<char> letters;
    for (const host::DriveEntry& entry : host::Drives::list()) {
        if (!usableDriveType(entry.letter) || !DriveAcceptsFile(entry.letter)) continue;
        host::DWORD a = 0, b = 0, c = 0, d = 0;
        if (host::GetDiskFreeSpace(rootOf(entry.letter), &a, &b, &c, &d)) letters.push_back(entry.letter);
    }
    return letters;
}

DestinationResult CheckDestination(std::string_view text, char chosenDrive, bool createFolder,
                                   const engine::BuildJob* job) {
    std::string path(trimBlanks(text));
    const bool hasColon = path.find(':') != std::string::npos;
    if (hasColon && path.find("\\\\") != std::string::npos) return refuse(204);
    if (hasColon) {
        if (unsigned id = checkDriveLetter(path)) return refuse(id);
        if (path.find(':', 2) != std::string::npos) return refuse(205);
        // "X:NAME" has no current folder to be relative to: the drive's root.
        if (path.size() == 2 || path[2] != '\\') path = path.substr(0, 2) + '\\' + path.substr(2);
    }
    if (path.find(":\\") == std::string::npos && !isUnc(path)) {
        if (chosenDrive == 0) return refuse(119);
        char root[4] = {chosenDrive, ':', '\\', 0};
        path = root + path;
    }
    if (upper(path).find(".TWK") == std::string::npos) path += ".TWK";
    if (unsigned id = checkFolder(path)) {
        DestinationResult refused = refuse(id);
        refused.path = path;  // the container path the folder was looked for by
        return refused;
    }
    const std::string name = path.substr(path.rfind('\\') + 1);
    if (const std::size_t longest = nameTooLong(path, createFolder))
        return {{}, 904, kWizardStrings.format(904, {static_cast<int>(longest)})};
    const std::string folder = path.substr(0, path.size() - 4);
    const std::string final = createFolder ? folder + "\\" + name : path;
    if (job && job->multiTrack()) {
        engine::BuildJob planned = *job;
        planned.containerPath = final;
        if (auto tooLong = engine::WavPathTooLong(planned))
            return {{}, 901, engine::kEngineStrings.format(901, {*tooLong})};
    }
    bool made = false;
    if (createFolder) {
        std::error_code ec;
        const auto hostFolder = host::DosPath::toHost(folder);
        made = hostFolder && !std::filesystem::exists(*hostFolder, ec);
        if (!makeFolder(folder)) return refuse(146);
    }
    return {final, 0, {}, made};
}

bool ConfirmReplace(const engine::BuildJob& job, host::MessageBoxPort& messages) {
    const std::vector<std::string> existing = engine::ExistingTargets(job);
    if (existing.empty()) return true;
    std::string names;
    for (const std::string& name : existing) names += (names.empty() ? "" : "\n") + name;
    return messages.show(kWizardStrings.format(902, {names}), cd::kBuilderCaption,
                         host::MB_YESNO | host::MB_ICONQUESTION | host::MB_DEFBUTTON2) == host::IDYES;
}

DestinationResult CheckQueuedTargets(const engine::BuildJob& job, const engine::JobQueue& queue,
                                     std::optional<std::size_t> self) {
    const std::string shared = engine::QueuedTarget(job, queue, self);
    if (shared.empty()) return {job.containerPath, 0, {}};
    return {{}, 903, kWizardStrings.format(903, {shared})};
}

}  // namespace builder::wizard
