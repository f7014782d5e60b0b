// Icons in PE executables and libraries (PE32 and PE32+).
//
// The resource tree is walked exactly three levels deep (type, name,
// language) and every level must have the expected kind of entry, so a
// directory that points back at itself ends the walk instead of looping.
// Every structure is located through the section table and read through the
// ByteSource, which refuses any range outside the file.

#include "host/icon/icon_directory.h"
#include "host/icon/icon_image.h"
#include "host/icon/icon_sources.h"
#include "host/ipc/wire.h"

namespace host::icon {

using host::wire::loadLe16;
using host::wire::loadLe32;

namespace {

// Type 3 holds the icon images and type 14 the icon groups; a group's directory refers to its
// images by their ids under type 3. In a resource entry the high bit of the name field marks a
// name (the rest is a string offset), and the high bit of the data field marks a subdirectory. A
// section header is 40 bytes, a resource directory header 16, and each entry after it 8.
constexpr std::uint32_t kRtIcon = 3;
constexpr std::uint32_t kRtGroupIcon = 14;
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::size_t kSectionBytes = 40;
constexpr std::size_t kResDirBytes = 16;
constexpr std::size_t kResEntryBytes = 8;

// Only what is needed to map an RVA to a file offset is kept; the raw size alone bounds how far
// into a section an RVA may reach.
struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawPointer = 0;
};

// Built only through open, which fails unless both the resource directory's RVA and the whole
// section table were read.
class PeImage {
public:
    static std::optional<PeImage> open(const ByteSource& source);

    // The file offset of `count` bytes at `rva`, when one section's file data
    // holds them all.
    std::optional<std::uint64_t> fileOffset(std::uint64_t rva, std::uint64_t count) const;
    // The same for an offset relative to the resource directory.
    std::optional<std::uint64_t> resourceOffset(std::uint32_t rel, std::uint64_t count) const {
        // The sum is taken in 64 bits, so a large `rel` added to the RVA cannot wrap round to a
        // small address that some section holds.
        return fileOffset(std::uint64_t{m_resourceRva} + rel, count);
    }

private:
    std::uint32_t m_resourceRva = 0;
    std::vector<Section> m_sections;
};

// When `named` is set, `id` holds a string offset and is not an id. When `directory` is set,
// `offset` leads to another directory; otherwise it leads to a 16-byte data entry.
struct ResEntry {
    bool named = false;
    std::uint32_t id = 0;
    bool directory = false;
    std::uint32_t offset = 0;  // relative to the resource directory
};

// Where the optional header keeps the data-directory count and table.
struct OptionalLayout {
    std::size_t countAt;
    std::size_t tableAt;
};

// The data-directory count sits at 92 in PE32 and at 108 in PE32+, because PE32+ widens the image
// base and the stack and heap sizes to 8 bytes. The table follows the count 4 bytes later.
std::optional<OptionalLayout> optionalLayout(std::uint16_t magic) {
    if (magic == 0x10B) return OptionalLayout{92, 96};    // PE32
    if (magic == 0x20B) return OptionalLayout{108, 112};  // PE32+
    return std::nullopt;
}

// The 64-byte DOS header gives the offset of the PE signature at 0x3C. The 24 bytes read there are
// the 4-byte signature and the 20-byte COFF header, whose section count is at 6 and
// optional-header size at 20.
std::optional<PeImage> PeImage::open(const ByteSource& source) {
    std::uint8_t dos[64];
    if (!source.read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
    const std::uint64_t peAt = loadLe32(&dos[0x3C]);
    std::uint8_t coff[24];
    if (!source.read(peAt, coff, sizeof coff)) return std::nullopt;
    if (coff[0] != 'P' || coff[1] != 'E' || coff[2] != 0 || coff[3] != 0) return std::nullopt;
    const std::size_t sectionCount = loadLe16(&coff[6]);
    const std::size_t optionalBytes = loadLe16(&coff[20]);

    const auto opt = source.readBytes(peAt + sizeof coff, optionalBytes, optionalBytes);
    if (!opt || opt->size() < 2) return std::nullopt;
    const auto layout = optionalLayout(loadLe16(opt->data()));
    if (!layout) return std::nullopt;
    // The resource directory is entry 2 of the data-directory table.
    const std::size_t resourceAt = layout->tableAt + 2 * 8;
    // The count must declare entry 2, and the optional header must really reach the end of its 8
    // bytes. For PE32, resourceAt is 96 + 16 = 112, so at least 120 bytes are needed.
    if (opt->size() < resourceAt + 8 || loadLe32(&(*opt)[layout->countAt]) <= 2)
        return std::nullopt;

    PeImage pe;
    pe.m_resourceRva = loadLe32(&(*opt)[resourceAt]);
    // An RVA of 0 means there are no resources, so later lookups never treat offset 0 as the
    // resource directory.
    if (pe.m_resourceRva == 0) return std::nullopt;
    // The section table follows the optional header directly; 65535 sections ask for about 2.6 MB,
    // which the read refuses when the file is shorter. With no sections the table is empty and
    // every later fileOffset fails.
    const std::uint64_t tableBytes = kSectionBytes * sectionCount;
    const auto table = source.readBytes(peAt + sizeof coff + optionalBytes, tableBytes, tableBytes);
    if (!table) return std::nullopt;
    pe.m_sections.resize(sectionCount);
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const std::uint8_t* s = &(*table)[kSectionBytes * i];
        // VirtualAddress, SizeOfRawData and PointerToRawData sit at 12, 16 and 20 of each section
        // header.
        pe.m_sections[i] = {loadLe32(s + 12), loadLe32(s + 16), loadLe32(s + 20)};
    }
    return pe;
}

// The first section in table order whose raw data holds the whole range wins. The test is written
// as into <= rawSize and count <= rawSize - into so nothing overflows. With rawSize 0x200 and into
// 0x1F0, a count of 16 fits but 17 does not. The returned offset may still lie past the end of the
// file; the read through ByteSource refuses that.
std::optional<std::uint64_t> PeImage::fileOffset(std::uint64_t rva, std::uint64_t count) const {
    for (const Section& s : m_sections) {
        if (rva < s.virtualAddress) continue;
        const std::uint64_t into = rva - s.virtualAddress;
        if (into <= s.rawSize && count <= s.rawSize - into)
            return std::uint64_t{s.rawPointer} + into;
    }
    return std::nullopt;
}

// The entries of the resource directory at `rel`, in stored order.
std::optional<std::vector<ResEntry>> readResDir(const ByteSource& source, const PeImage& pe,
                                                std::uint32_t rel) {
    std::uint8_t header[kResDirBytes];
    const auto at = pe.resourceOffset(rel, sizeof header);
    if (!at || !source.read(*at, header, sizeof header)) return std::nullopt;
    // The named and id counts are summed, at most 65535 + 65535 entries.
    const std::size_t count = std::size_t{loadLe16(&header[12])} + loadLe16(&header[14]);
    const std::uint64_t bytes = kResEntryBytes * count;
    // Asking for the header and all entries in one range makes the entries lie in the same section
    // as the header.
    const auto entriesAt = pe.resourceOffset(rel, kResDirBytes + bytes);
    if (!entriesAt) return std::nullopt;
    const auto raw = source.readBytes(*entriesAt + kResDirBytes, bytes, bytes);
    if (!raw) return std::nullopt;
    std::vector<ResEntry> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t name = loadLe32(&(*raw)[kResEntryBytes * i]);
        const std::uint32_t data = loadLe32(&(*raw)[kResEntryBytes * i + 4]);
        entries[i] = {(name & kHighBit) != 0, name & ~kHighBit, (data & kHighBit) != 0,
                      data & ~kHighBit};
    }
    return entries;
}

// Named entries are skipped because their id field holds a string offset. With duplicate ids, the
// first one in stored order wins.
std::optional<ResEntry> findId(const std::vector<ResEntry>& entries, std::uint32_t id) {
    for (const ResEntry& e : entries) {
        if (!e.named && e.id == id) return e;
    }
    return std::nullopt;
}

// The directory of names under a resource type.
std::optional<std::vector<ResEntry>> namesOfType(const ByteSource& source, const PeImage& pe,
                                                 std::uint32_t type) {
    // The root is at relative offset 0. A type entry that points at data instead of a directory
    // gives nullopt.
    const auto root = readResDir(source, pe, 0);
    if (!root) return std::nullopt;
    const auto entry = findId(*root, type);
    if (!entry || !entry->directory) return std::nullopt;
    return readResDir(source, pe, entry->offset);
}

// The bytes of a named resource: its first language's data.
std::optional<std::vector<std::uint8_t>> resourceData(const ByteSource& source, const PeImage& pe,
                                                      const ResEntry& name, std::uint64_t limit) {
    // The name must lead to a language directory, and only its first language is used. That
    // language must be a data entry, so a language directory pointing at itself ends the walk
    // here.
    if (!name.directory) return std::nullopt;
    const auto languages = readResDir(source, pe, name.offset);
    if (!languages || languages->empty() || languages->front().directory) return std::nullopt;
    std::uint8_t dataEntry[16];
    const auto at = pe.resourceOffset(languages->front().offset, sizeof dataEntry);
    if (!at || !source.read(*at, dataEntry, sizeof dataEntry)) return std::nullopt;
    // The data entry holds an RVA, not an offset within the resources, at 0 and the size at 4.
    // That whole size must lie inside one section's raw data.
    const std::uint32_t size = loadLe32(&dataEntry[4]);
    const auto dataAt = pe.fileOffset(loadLe32(&dataEntry[0]), size);
    if (!dataAt) return std::nullopt;
    return source.readBytes(*dataAt, size, limit);
}

// A non-negative index counts entries in stored order, named ones included. A negative index is
// minus an id: -3 looks up id 3. The negation is done in 64 bits so INT_MIN does not overflow, and
// anything above 0xFFFF is refused, so -0x10007 finds nothing.
std::optional<ResEntry> groupFor(const std::vector<ResEntry>& groups, int index) {
    if (index >= 0) {
        if (static_cast<std::size_t>(index) >= groups.size()) return std::nullopt;
        return groups[index];
    }
    const std::int64_t id = -static_cast<std::int64_t>(index);
    if (id > 0xFFFF) return std::nullopt;
    return findId(groups, static_cast<std::uint32_t>(id));
}

}  // namespace

// Inputs shorter than two bytes fail the read and give false.
bool isMzFile(const ByteSource& source) {
    std::uint8_t magic[2];
    return source.read(0, magic, sizeof magic) && magic[0] == 'M' && magic[1] == 'Z';
}

// The chain is: headers, the list of groups, the chosen group's directory, the image
// chooseIconImage picks for kLargeIconSize, then that image's resource under type 3, decoded. Any
// step that fails gives nullopt.
std::optional<Icon> extractFromPeFile(const ByteSource& source, int index) {
    const auto pe = PeImage::open(source);
    if (!pe) return std::nullopt;
    const auto groups = namesOfType(source, *pe, kRtGroupIcon);
    if (!groups) return std::nullopt;
    const auto group = groupFor(*groups, index);
    if (!group) return std::nullopt;
    // This is the size of a group directory holding the most entries its 16-bit count allows, used
    // as the limit on the group data read.
    const std::uint64_t maxGroupBytes =
        kDirHeaderBytes + dirEntryBytes(DirectoryKind::Group) * 0xFFFF;
    const auto dir = resourceData(source, *pe, *group, maxGroupBytes);
    if (!dir) return std::nullopt;
    const auto entries = parseIconDirectory(*dir, DirectoryKind::Group);
    if (!entries) return std::nullopt;
    const auto chosen = chooseIconImage(*entries, kLargeIconSize);
    if (!chosen) return std::nullopt;

    const auto icons = namesOfType(source, *pe, kRtIcon);
    if (!icons) return std::nullopt;
    // In a group directory the location field is the id of an icon resource, not a file offset.
    const auto iconEntry = findId(*icons, (*entries)[*chosen].location);
    if (!iconEntry) return std::nullopt;
    const auto image = resourceData(source, *pe, *iconEntry, kMaxImageBytes);
    if (!image) return std::nullopt;
    return decodeIconImage(*image);
}

}  // namespace host::icon
