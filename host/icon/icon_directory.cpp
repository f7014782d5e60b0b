/*
 * Parses icon directories: a 6-byte header followed by fixed-size entries, in two forms that
 * differ only in entry size and in how the last field is stored. One form is found in icon files,
 * the other in executable icon groups. chooseIconImage ranks the parsed entries by a tuple key and
 * picks one image for a requested size.
 */
#include "host/icon/icon_directory.h"

#include <cstdlib>
#include <tuple>

#include "host/ipc/wire.h"

namespace host::icon {

using host::wire::loadLe16;
using host::wire::loadLe32;

std::size_t dirEntryBytes(DirectoryKind kind) {
    return kind == DirectoryKind::File ? 16 : 14;
}

std::optional<int> iconDirCount(std::span<const std::uint8_t> header) {
    if (header.size() < kDirHeaderBytes) return std::nullopt;
    if (loadLe16(&header[0]) != 0 || loadLe16(&header[2]) != 1) return std::nullopt;
    // The count is a 16-bit field, so a valid header gives 1 to 65535.
    const int count = loadLe16(&header[4]);
    if (count == 0) return std::nullopt;
    return count;
}

std::optional<std::vector<IconDirEntry>> parseIconDirectory(std::span<const std::uint8_t> dir,
                                                            DirectoryKind kind) {
    const auto count = iconDirCount(dir);
    if (!count) return std::nullopt;
    const std::size_t entryBytes = dirEntryBytes(kind);
    // dir.size() is at least 6 once iconDirCount has succeeded, and dividing instead of
    // multiplying avoids overflow. Two 16-byte entries need 38 bytes: 37 gives 31 / 16 = 1 < 2.
    // Bytes past the last entry are ignored.
    if ((dir.size() - kDirHeaderBytes) / entryBytes < static_cast<std::size_t>(*count))
        return std::nullopt;
    std::vector<IconDirEntry> entries(*count);
    for (int i = 0; i < *count; ++i) {
        const std::uint8_t* p = &dir[kDirHeaderBytes + entryBytes * i];
        IconDirEntry& e = entries[i];
        // A stored side of 0 stands for 256.
        e.width = p[0] ? p[0] : 256;
        e.height = p[1] ? p[1] : 256;
        e.colourCount = p[2];
        e.bitCount = loadLe16(p + 6);
        e.bytes = loadLe32(p + 8);
        // Both kinds keep their last field at byte 12: a 32-bit file offset in an icon file, a
        // 16-bit resource id in a group.
        e.location = kind == DirectoryKind::File ? loadLe32(p + 12) : loadLe16(p + 12);
    }
    return entries;
}

int entryBitDepth(const IconDirEntry& entry) {
    if (entry.bitCount) return entry.bitCount;
    if (entry.colourCount == 2) return 1;
    if (entry.colourCount != 0 && entry.colourCount <= 16) return 4;
    return 8;
}

std::optional<std::size_t> chooseIconImage(std::span<const IconDirEntry> entries, int size,
                                           int displayBits) {
    // A smaller key is a better image: size distance, smaller-than-wanted,
    // depth rank (0 = fits the display, deeper is better; 1 = too deep,
    // shallower is better).
    auto key = [&](const IconDirEntry& e) {
        const int distance = std::abs(e.width - size) + std::abs(e.height - size);
        const bool smaller = e.width + e.height < 2 * size;
        const int bits = entryBitDepth(e);
        const bool tooDeep = bits > displayBits;
        // Tuples compare field by field. Negating bits sorts deeper images first while they fit
        // the display; images that are too deep come after those that fit, shallowest first.
        return std::make_tuple(distance, smaller, tooDeep, tooDeep ? bits : -bits);
    };
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The strict comparison keeps the earliest of equal keys.
        if (!best || key(entries[i]) < key(entries[*best])) best = i;
    }
    return best;
}

}  // namespace host::icon
