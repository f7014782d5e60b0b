#pragma once
// The files of a source CD-ROM drive's disc, read-only: `G:\AUTORUN.INF` and
// the icon files it names, read from the disc's ISO 9660 file system.
//
// Where the file system is: in the last session, as a drive shows a
// multisession disc (the data session of a CD-Extra disc), at the first data
// track of that session. Its block addresses are absolute disc addresses on
// a real multisession disc and relative to the track in an image written on
// its own; the root directory's "." record, which names its own block, tells
// which one the disc uses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/drives/cd_drive.h"
#include "host/drives/iso9660.h"
#include "host/base/win_types.h"

namespace host::cd {

inline constexpr std::size_t kMaxCdFileSize = 64u << 20;

// The disc's file system: its primary volume and a reader of its blocks.
struct DiscVolume {
    iso9660::PrimaryVolume volume;
    iso9660::SectorReader read;
};
// nullopt with *error ERROR_UNRECOGNIZED_VOLUME (no data track or no ISO
// 9660 volume) or the drive's read error; *message says more.
std::optional<DiscVolume> openDiscVolume(CdDrive& drive, LONG* error, std::string* message = nullptr);

// The bytes of the file `dosPath` ("G:\AUTORUN.INF") on a source CD-ROM
// drive. nullopt with *error: ERROR_INVALID_DRIVE (no source CD drive),
// ERROR_NOT_READY, ERROR_UNRECOGNIZED_VOLUME, ERROR_FILE_NOT_FOUND,
// ERROR_ACCESS_DENIED (a folder), ERROR_NOT_ENOUGH_MEMORY (over 64 MiB).
std::optional<std::string> readCdFile(std::string_view dosPath, LONG* error, std::string* message = nullptr);

}  // namespace host::cd
