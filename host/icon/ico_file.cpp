/*
 * Recognises icon files by their 6-byte directory header and extracts the single icon they hold.
 * Extraction first reads the header to learn the image count, then the directory, then chooses the
 * image nearest the large icon size. Only that image's bytes are read and decoded.
 */
#include "host/icon/icon_directory.h"
#include "host/icon/icon_image.h"
#include "host/icon/icon_sources.h"

namespace host::icon {

bool isIcoFile(const ByteSource& source) {
    std::uint8_t header[kDirHeaderBytes];
    return source.read(0, header, sizeof header) && iconDirCount(header).has_value();
}

std::optional<Icon> extractFromIcoFile(const ByteSource& source, int index) {
    if (index != 0) return std::nullopt;
    std::uint8_t header[kDirHeaderBytes];
    if (!source.read(0, header, sizeof header)) return std::nullopt;
    const auto count = iconDirCount(header);
    if (!count) return std::nullopt;
    // count is at most 65535, so the directory is at most 6 + 16 * 65535 bytes; the same value
    // serves as length and limit.
    const std::uint64_t dirBytes = kDirHeaderBytes + dirEntryBytes(DirectoryKind::File) * *count;
    const auto dir = source.readBytes(0, dirBytes, dirBytes);
    if (!dir) return std::nullopt;
    const auto entries = parseIconDirectory(*dir, DirectoryKind::File);
    if (!entries) return std::nullopt;
    const auto chosen = chooseIconImage(*entries, kLargeIconSize);
    if (!chosen) return std::nullopt;
    const IconDirEntry& entry = (*entries)[*chosen];
    // The entry's offset and size go to readBytes as stored, with kMaxImageBytes as the limit.
    const auto image = source.readBytes(entry.location, entry.bytes, kMaxImageBytes);
    if (!image) return std::nullopt;
    return decodeIconImage(*image);
}

}  // namespace host::icon
