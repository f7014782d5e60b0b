/*
 * Implements the Files helpers and two Windows-style calls over DOS paths. Each entry point first
 * resolves the DOS path with DosPath::toHost, then describe() reads the host file with statx and
 * turns its mode bits, size and times into a FileEntry. list() describes each item of a folder and
 * sorts the result; GetFileAttributes() and size() go through stat(); GetTempFileName() creates
 * the file with an exclusive open, so the number it returns was free at that moment.
 */
#include "host/drives/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/base/device_events.h"
#include "host/drives/dos_path.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// Joins statx's seconds and nanoseconds since the epoch; duration_cast truncates to the clock's
// resolution.
std::chrono::system_clock::time_point toTimePoint(std::int64_t seconds, std::uint32_t nanoseconds) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(seconds) +
                                                                         std::chrono::nanoseconds(nanoseconds)));
}

// Every statx failure other than EACCES is reported as ERROR_FILE_NOT_FOUND; flags 0 follow
// symlinks, so a link is described by its target.
std::optional<FileEntry> describe(const fs::path& path, LONG* error) {
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        *error = errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
        return std::nullopt;
    }
    FileEntry entry;
    entry.name = path.filename().string();
    // Only regular files have a size; folders and FIFOs report 0.
    entry.size = S_ISREG(sx.stx_mode) ? sx.stx_size : 0;
    entry.writeTime = toTimePoint(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    // Birth time is used only when the mask shows the file system returned one.
    entry.creationTime = (sx.stx_mask & STATX_BTIME) ? toTimePoint(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                                                       : entry.writeTime;
    DWORD a = 0;
    if (S_ISDIR(sx.stx_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
    else if (S_ISREG(sx.stx_mode)) a |= FILE_ATTRIBUTE_ARCHIVE;
    else a |= FILE_ATTRIBUTE_SYSTEM;
    // Only the owner's write bit is checked, not the group's, others' or the caller's own access.
    if (!(sx.stx_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
    if (!entry.name.empty() && entry.name[0] == '.') a |= FILE_ATTRIBUTE_HIDDEN;
    entry.attributes = a;
    *error = ERROR_SUCCESS;
    return entry;
}

}  // namespace

std::optional<std::vector<FileEntry>> Files::list(std::string_view dosFolder, LONG* error) {
    LONG local = ERROR_SUCCESS;
    // Callers may pass a null error; writes then go to the local value.
    LONG& err = error ? *error : local;
    auto folder = DosPath::toHost(dosFolder, &err);
    if (!folder) return std::nullopt;
    std::error_code ec;
    // The error_code forms never throw; a failed check counts as a missing path.
    if (!fs::exists(*folder, ec)) return err = ERROR_PATH_NOT_FOUND, std::nullopt;
    if (!fs::is_directory(*folder, ec)) return err = ERROR_DIRECTORY, std::nullopt;
    std::vector<FileEntry> entries;
    fs::directory_iterator it(*folder, ec);
    if (ec) return err = ERROR_ACCESS_DENIED, std::nullopt;
    for (const auto& item : it) {
        LONG itemError = ERROR_SUCCESS;
        // An item that vanishes or cannot be read between listing and statx is skipped, and its
        // error dropped.
        if (auto entry = describe(item.path(), &itemError)) entries.push_back(std::move(*entry));
    }
    // Byte-wise order: '.' before capitals before lower case, as in ".hidden", "Games.twk", "Sub",
    // "locked.ico".
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    err = ERROR_SUCCESS;
    return entries;
}

std::optional<FileEntry> Files::stat(std::string_view dosPath, LONG* error) {
    LONG local = ERROR_SUCCESS;
    LONG& err = error ? *error : local;
    auto path = DosPath::toHost(dosPath, &err);
    if (!path) return std::nullopt;
    return describe(*path, &err);
}

std::optional<std::uint64_t> Files::size(std::string_view dosPath) {
    auto entry = stat(dosPath);
    if (!entry || (entry->attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    return entry->size;
}

DWORD GetFileAttributes(std::string_view dosPath) {
    LONG error = ERROR_SUCCESS;
    auto entry = Files::stat(dosPath, &error);
    if (!entry) {
        SetLastError(static_cast<DWORD>(error));
        return INVALID_FILE_ATTRIBUTES;
    }
    return entry->attributes;
}

UINT GetTempFileName(std::string_view dosFolder, std::string_view prefix, UINT unique, char* tempFile) {
    LONG error = ERROR_SUCCESS;
    auto folder = DosPath::toHost(dosFolder, &error);
    std::error_code ec;
    // A path that did not resolve keeps toHost's error; a resolved path that is not a folder gives
    // ERROR_DIRECTORY.
    if (!folder || !fs::is_directory(*folder, ec)) {
        SetLastError(static_cast<DWORD>(folder ? ERROR_DIRECTORY : error));
        return 0;
    }
    std::string dosBase(dosFolder);
    // A separator is added only when missing, so "C:\" stays as it is.
    if (!dosBase.empty() && dosBase.back() != '\\' && dosBase.back() != '/') dosBase += '\\';
    std::string pre(prefix.substr(0, std::min<std::size_t>(prefix.size(), 3)));
    auto nameFor = [&](UINT number) {
        char hex[16];
        // Upper-case hex of the low 16 bits, unpadded: 0x1A2B with prefix "x" gives "x1A2B.TMP".
        std::snprintf(hex, sizeof hex, "%X", number & 0xFFFF);
        return pre + hex + ".TMP";
    };
    auto finish = [&](UINT number) -> UINT {
        std::string dos = dosBase + nameFor(number);
        // The limit of 260 includes the NUL.
        if (dos.size() + 1 > 260) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        std::memcpy(tempFile, dos.c_str(), dos.size() + 1);
        return number;
    };
    // A non-zero number only forms the name; nothing is created or checked.
    if (unique != 0) return finish(unique & 0xFFFF);
    // Start from a time-derived number, as Windows does, and take the first free one.
    UINT start = static_cast<UINT>(::getpid() ^ std::chrono::steady_clock::now().time_since_epoch().count()) & 0xFFFF;
    for (UINT i = 0; i < 0xFFFF; ++i) {
        // Gives 1 to 0xFFFF and never 0, the failure value: start 0xFFFE gives 0xFFFF at i = 0,
        // then 1 at i = 1.
        UINT number = (start + i) % 0xFFFF + 1;
        // O_EXCL makes creation and the check one step: EEXIST means the number is taken, so the
        // next is tried.
        int fd = ::open((*folder / nameFor(number)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return finish(number);
        }
        // Any other failure ends the search at once.
        if (errno != EEXIST) {
            SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_GEN_FAILURE);
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

}  // namespace host
