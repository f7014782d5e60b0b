#pragma once
// The DOS drive map of a host root, in Wine's `dosdevices/` convention:
//   c:   -> a folder (symbolic link; default ../drive_c)  - file access
//   z:   -> /                                              - file access
//   g::  -> a disc image (.cue, .iso) or device node       - raw access
//   h::  -> `\Device\...` (a raw target, DefineDosDevice)  - the drive
//   h:   -> ../media/H                                     service's device
//           for that drive, and the folder where it shows the disc's files;
//           QueryDosDevice("H:") names the device, as on Windows. Roots
//           made with the device in `h:` are converted once.
// Other DOS device names (QueryDosDevice/DefineDosDevice) are links named
// after them in lower case. The links are the persistent state, so a
// definition survives a restart. Drive types, labels and folder serial
// numbers are settings in the registry under
// HKEY_LOCAL_MACHINE\Software\Solvane Host\Drives (values named "C:" ...).
//
// Types without a setting: a folder drive is fixed, a drive with only a raw
// target is a CD-ROM drive. A CD's label comes from its ISO 9660 primary
// volume descriptor (for a drive of the drive service, read through the
// drive's device `\\.\X:`), a folder's from the label setting.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/win_types.h"

namespace host {

inline constexpr UINT DRIVE_UNKNOWN = 0;
inline constexpr UINT DRIVE_NO_ROOT_DIR = 1;
inline constexpr UINT DRIVE_REMOVABLE = 2;
inline constexpr UINT DRIVE_FIXED = 3;
inline constexpr UINT DRIVE_REMOTE = 4;
inline constexpr UINT DRIVE_CDROM = 5;
inline constexpr UINT DRIVE_RAMDISK = 6;

inline constexpr DWORD DDD_RAW_TARGET_PATH = 0x1;
inline constexpr DWORD DDD_REMOVE_DEFINITION = 0x2;
inline constexpr DWORD DDD_EXACT_MATCH_ON_REMOVE = 0x4;
inline constexpr DWORD DDD_NO_BROADCAST_SYSTEM = 0x8;

inline constexpr DWORD FILE_CASE_SENSITIVE_SEARCH = 0x1;
inline constexpr DWORD FILE_CASE_PRESERVED_NAMES = 0x2;
inline constexpr DWORD FILE_READ_ONLY_VOLUME = 0x80000;

struct DriveEntry {
    char letter = 0;                    // 'A'..'Z'
    std::optional<std::string> folder;  // `x:` link text (a host folder or a raw `\...` target)
    std::optional<std::string> raw;     // `x::` link text (image or device node)
    UINT type = DRIVE_UNKNOWN;          // after the registry setting and the defaults
    std::string label;                  // the label setting (folders); CDs: see volumeLabel()
};

class Drives {
public:
    // Creates the default map (c: -> drive_c, z: -> /) once per host root.
    static void ensureDefaults();

    // Every drive letter of the map, in letter order.
    static std::vector<DriveEntry> list();
    static std::optional<DriveEntry> find(char letter);
    // The host folder behind a letter's file access; nullopt when the letter
    // has none (absent, raw target only).
    static std::optional<std::filesystem::path> folder(char letter);
    // The image or device node behind a letter's raw access.
    static std::optional<std::filesystem::path> rawTarget(char letter);

    // Map changes; each returns ERROR_SUCCESS or a Win32 error code
    // (ERROR_INVALID_DRIVE for a letter outside A..Z, ERROR_PATH_NOT_FOUND
    // for a missing folder or image, ERROR_ACCESS_DENIED when the map cannot
    // be written). A folder or image is stored as an absolute path.
    static LONG setFolder(char letter, const std::filesystem::path& folder);
    static LONG setRawTarget(char letter, const std::filesystem::path& imageOrDevice);
    // Removes the letter's links and its settings.
    static LONG remove(char letter);

    // A CD-ROM drive that this process alone sees, holding the disc image
    // `image` (how the image builder reads an image file as a source disc).
    // list(), find(), rawTarget() and the Win32 calls of this process show
    // it; nothing is written to the host root, and it is gone when the
    // process ends. ERROR_INVALID_DRIVE, ERROR_ALREADY_EXISTS (the letter is
    // in the map or already taken here), ERROR_PATH_NOT_FOUND (no such file).
    static LONG addProcessDrive(char letter, const std::filesystem::path& image);
    // ERROR_FILE_NOT_FOUND when the letter is no drive of this process.
    static LONG removeProcessDrive(char letter);
    static bool isProcessDrive(char letter);
    static LONG setType(char letter, UINT type);
    static LONG setLabel(char letter, std::string_view label);

    // Type names used by the tools: "removable", "fixed", "remote", "cdrom",
    // "ramdisk"; DRIVE_UNKNOWN / "unknown" for anything else.
    static UINT typeFromName(std::string_view name);
    static std::string_view typeName(UINT type);

    // The label of a CD drive's disc (ISO 9660 volume identifier) or a folder
    // drive's setting. nullopt with *error ERROR_NOT_READY (no readable disc),
    // ERROR_UNRECOGNIZED_VOLUME (no ISO 9660 volume), ERROR_INVALID_DRIVE.
    static std::optional<std::string> volumeLabel(char letter, LONG* error = nullptr);
    // The number of tracks of a CD drive's disc (an image, a device or a
    // drive of the drive service) when all of them are audio tracks; nullopt
    // for a disc with a data track, no disc, or a drive that is no CD drive.
    static std::optional<int> audioTrackCount(char letter);
};

// The Win32 calls. Root strings are "C:\", "C:" or "c:\"; a UNC root
// "\\SERVER\SHARE\" is a remote drive. BOOL results set GetLastError().
DWORD GetLogicalDrives();
// Writes "A:\<NUL>C:\<NUL>...<NUL>" and returns its length without the final
// NUL; when `bufferLength` is too small, returns the length needed (with NUL).
DWORD GetLogicalDriveStrings(DWORD bufferLength, char* buffer);
UINT GetDriveType(std::string_view rootPath);
BOOL GetVolumeInformation(std::string_view rootPath, char* volumeName, DWORD volumeNameSize,
                          DWORD* serialNumber, DWORD* maxComponentLength, DWORD* fileSystemFlags,
                          char* fileSystemName, DWORD fileSystemNameSize);
// Free space of the file system behind a drive (statvfs), or of a CD (none
// free, its volume size in total). Counts are clamped to 32 bits.
BOOL GetDiskFreeSpace(std::string_view rootPath, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                      DWORD* freeClusters, DWORD* totalClusters);
// `directory` may be any DOS path on the drive.
BOOL GetDiskFreeSpaceEx(std::string_view directory, std::uint64_t* freeBytesAvailable,
                        std::uint64_t* totalBytes, std::uint64_t* totalFreeBytes);

// The target of DOS device `deviceName` ("E:", "COM1", ...): a host path or a
// raw `\...` device path, followed by a second NUL. An empty name lists every
// defined name (NUL-separated, ending in two NULs). Returns the characters
// stored including the NULs; 0 with ERROR_FILE_NOT_FOUND for an unknown name,
// ERROR_INSUFFICIENT_BUFFER when `max` is too small.
DWORD QueryDosDevice(std::string_view deviceName, char* targetPath, DWORD max);
// Defines `deviceName` (replacing an earlier definition): with
// DDD_RAW_TARGET_PATH `target` is stored as given (a host path or `\Device\..`
// path); otherwise it is a DOS path whose host folder the name then maps.
// DDD_REMOVE_DEFINITION removes the name (with DDD_EXACT_MATCH_ON_REMOVE only
// when its target equals `target`). Drive letters take the `x:` form;
// definitions persist in the host root.
BOOL DefineDosDevice(DWORD flags, std::string_view deviceName, std::string_view target);

}  // namespace host
