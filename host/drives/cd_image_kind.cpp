/*
 * Decides how a plain image (anything but a cue sheet) is read, from its extension and a few bytes
 * read with pread at fixed offsets. classifyPlainImage tries these cases in order: a .toc file, a
 * Nero image (regular files only, by extension or by trailer), a data sync at offset 0 in a file
 * whose size is a whole number of 2352-byte sectors, and, for regular files, a .bin or raw-sized
 * file without an ISO 9660 identifier. Everything else is read as 2048-byte data. The refused
 * kinds get one message naming the formats that are read.
 */
#include "host/drives/cd_image_kind.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string_view>

namespace host::cd {

namespace {

// This is the 12-byte sync pattern that opens each raw data sector.
constexpr unsigned char kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
constexpr const char* kFormatsRead =
    "disc images are read as cue sheets (.cue with the files they name), ISO images and raw Mode 1 images";

// Only the last extension is compared, and `ext` must be given in lower case with its dot.
bool hasExtension(const std::filesystem::path& path, std::string_view ext) {
    const std::string e = path.extension().string();
    if (e.size() != ext.size()) return false;
    for (std::size_t i = 0; i < e.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(e[i])) != ext[i]) return false;
    return true;
}

// A short read or a read error counts as no match; at most 16 bytes can be compared.
bool bytesAt(int fd, std::uint64_t offset, std::string_view expected) {
    char buffer[16] = {};
    if (expected.size() > sizeof buffer) return false;
    return ::pread(fd, buffer, expected.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(expected.size()) &&
           std::memcmp(buffer, expected.data(), expected.size()) == 0;
}

// A Nero image ends with "NER5" and an 8-byte offset (version 2) or "NERO"
// and a 4-byte offset (version 1), whatever the file is called.
bool isNeroImage(int fd, std::uint64_t size) {
    return (size >= 12 && bytesAt(fd, size - 12, "NER5")) || (size >= 8 && bytesAt(fd, size - 8, "NERO"));
}

// refuse() always returns false; the callers discard that result with a comma expression and
// return nullopt.
bool refuse(std::string* error, const std::filesystem::path& path, const std::string& what) {
    if (error) *error = path.string() + ": " + what + "; " + kFormatsRead;
    return false;
}

}  // namespace

std::optional<PlainImageKind> classifyPlainImage(const std::filesystem::path& path, int fd, std::uint64_t size,
                                                 bool regularFile, std::string* error) {
    if (hasExtension(path, ".toc"))
        return refuse(error, path, "a cdrdao TOC file is not read (toc2cue writes a cue sheet for it)"), std::nullopt;
    if (regularFile && (hasExtension(path, ".nrg") || isNeroImage(fd, size)))
        return refuse(error, path, "a Nero NRG image is not read"), std::nullopt;
    // This check also covers devices, which are not regular files. An empty file never counts as
    // raw.
    const bool sync = size > 0 && size % 2352 == 0 &&
                      bytesAt(fd, 0, std::string_view(reinterpret_cast<const char*>(kSync), sizeof kSync));
    if (sync) return PlainImageKind::RawMode1;
    if (regularFile) {
        // Raw sectors without a data sync are audio (or other modes) that
        // only their cue sheet describes.
        const bool iso9660 = bytesAt(fd, 16 * 2048 + 1, "CD001");
        // A file that is exactly one 2352-byte sector long is raw-sized, because 2352 % 2048 =
        // 304. A file of 2048 × 2352 bytes divides by both sizes, so it is refused only when it is
        // named .bin.
        const bool rawSized = size % 2352 == 0 && size % 2048 != 0;
        if ((hasExtension(path, ".bin") && !iso9660) || (rawSized && !iso9660))
            return refuse(error, path,
                          "raw 2352-byte sectors without a data sync pattern (an audio CD's .bin?) are read only "
                          "through the cue sheet that names them"),
                   std::nullopt;
    }
    return PlainImageKind::Data2048;
}

}  // namespace host::cd
