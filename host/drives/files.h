#pragma once
// File helpers in the Windows manner, over DOS paths: directory listings with
// attributes, creation times, temporary file names, file sizes.
//
// Attributes are derived from Linux: a name starting with '.' is hidden; a
// file whose owner may not write it is read-only; sockets, FIFOs and device
// nodes are system files; every regular file carries the archive bit; a
// folder is a directory. The creation time is the file system's birth time
// (statx) where it keeps one, else the modification time.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/win_types.h"

namespace host {

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

struct FileEntry {
    std::string name;  // as stored on the host
    DWORD attributes = 0;
    std::uint64_t size = 0;
    std::chrono::system_clock::time_point creationTime;
    std::chrono::system_clock::time_point writeTime;
};

class Files {
public:
    // The entries of a folder (without "." and ".."), sorted by name.
    // nullopt with *error: a DosPath error, ERROR_PATH_NOT_FOUND (no folder),
    // ERROR_DIRECTORY (not a folder), ERROR_ACCESS_DENIED.
    static std::optional<std::vector<FileEntry>> list(std::string_view dosFolder, LONG* error = nullptr);
    // One entry's details; nullopt with *error ERROR_FILE_NOT_FOUND when absent.
    static std::optional<FileEntry> stat(std::string_view dosPath, LONG* error = nullptr);
    // The file's size in bytes; nullopt when it cannot be read.
    static std::optional<std::uint64_t> size(std::string_view dosPath);
};

DWORD GetFileAttributes(std::string_view dosPath);

// As Windows: `unique` 0 creates "<folder>\<prefix up to 3 chars><hex>.TMP"
// with a number not yet in use and returns that number; a non-zero `unique`
// only forms the name. `tempFile` receives the DOS path (at least 260 bytes).
// 0 with GetLastError() when the folder is missing or no name is free.
UINT GetTempFileName(std::string_view dosFolder, std::string_view prefix, UINT unique, char* tempFile);

}  // namespace host
