#pragma once
// Which kind of plain disc image (anything but a cue sheet) a file is, and
// the refusal for the kinds that are not read: a cdrdao TOC file, a Nero NRG
// image, or raw 2352-byte audio sectors without their cue sheet. Those would
// otherwise be taken as 2048-byte data sectors and show as an unreadable
// disc, or fail later with a message about sectors.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace host::cd {

enum class PlainImageKind {
    Data2048,  // an ISO image or a device: 2048 bytes of user data per sector
    RawMode1,  // 2352-byte Mode 1 sectors, recognised by the sync pattern
};

// What the file open as `fd` (of `size` bytes; a regular file when
// `regularFile`) holds. nullopt with *error naming the file, its format and
// the formats that are read.
std::optional<PlainImageKind> classifyPlainImage(const std::filesystem::path& path, int fd, std::uint64_t size,
                                                 bool regularFile, std::string* error);

}  // namespace host::cd
