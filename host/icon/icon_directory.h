#pragma once
// Icon directories (the header and entries at the start of an icon file, and
// the RT_GROUP_ICON resource of an executable) and the choice of one image.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace host::icon {

struct IconDirEntry {
    int width = 0;  // 1..256 (a stored 0 means 256)
    int height = 0;
    int colourCount = 0;  // as stored (0 = 256 or more)
    int bitCount = 0;     // as stored; may be 0 in old files
    std::uint32_t bytes = 0;
    std::uint32_t location = 0;  // file offset (icon file) or RT_ICON id (group)
};

enum class DirectoryKind {
    File,   // 16-byte entries ending with a 32-bit file offset
    Group,  // 14-byte entries ending with a 16-bit resource id
};

inline constexpr std::size_t kDirHeaderBytes = 6;
std::size_t dirEntryBytes(DirectoryKind kind);

// The image count of a directory header (reserved 0, type 1, count >= 1);
// nullopt for anything else.
std::optional<int> iconDirCount(std::span<const std::uint8_t> header);

// The entries of a whole directory (header and entries). nullopt when the
// header is wrong or the bytes end before the last entry.
std::optional<std::vector<IconDirEntry>> parseIconDirectory(std::span<const std::uint8_t> dir,
                                                            DirectoryKind kind);

// The colour depth an entry claims: its bit count, or for entries that store
// none, 1 for 2 colours, 4 for up to 16 and 8 otherwise.
int entryBitDepth(const IconDirEntry& entry);

// The image Windows would show at `size` x `size` on a display of
// `displayBits`: first the smallest |width - size| + |height - size| (exact
// size first); on a tie of distance the larger image (shrinking keeps more
// detail than growing); then the highest depth not above `displayBits`, or,
// when all exceed it, the lowest; then the first in directory order.
// nullopt only for an empty list.
std::optional<std::size_t> chooseIconImage(std::span<const IconDirEntry> entries, int size,
                                           int displayBits = 32);

}  // namespace host::icon
