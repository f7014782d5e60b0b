#pragma once
// ISO 9660 volume descriptors: finding and checking the primary volume
// descriptor of a data track, for labels, volume sizes and serial numbers.
//
// The reader never trusts the image: every descriptor is checked (standard
// identifier, version, both-endian fields agreeing, sizes in range) before a
// field is used, the walk over the descriptor set is bounded, and a text
// field's bytes outside printable ASCII are shown as '_'.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host::iso9660 {

inline constexpr std::uint32_t kSectorSize = 2048;
inline constexpr std::uint32_t kFirstDescriptorSector = 16;
// How many descriptors the walk reads before it gives up on a terminator.
inline constexpr std::uint32_t kMaxDescriptors = 64;

struct PrimaryVolume {
    std::string systemId;
    std::string volumeId;  // the label, trailing blanks removed
    std::string volumeSetId;
    std::string publisherId;
    std::string preparerId;
    std::string applicationId;
    std::uint32_t volumeSpaceSize = 0;   // logical blocks
    std::uint16_t logicalBlockSize = 0;  // 512, 1024 or 2048
    std::uint32_t rootExtent = 0;        // root directory: first block
    std::uint32_t rootSize = 0;          // and its size in bytes
    std::string creationDate;            // "YYYYMMDDHHMMSSCC" as recorded, or empty
    std::uint32_t serialNumber = 0;      // the volume serial Windows derives from the descriptor
};

// Parses one 2048-byte sector as a primary volume descriptor. nullopt with
// `error` saying what is wrong when it is none or is malformed. A volume in a
// later session may count its space from `sessionStart` while its root
// directory carries an absolute disc address; both are accepted.
std::optional<PrimaryVolume> parsePrimaryVolumeDescriptor(std::span<const unsigned char> sector,
                                                          std::string* error, std::uint32_t sessionStart = 0);

// Reads the sector at a logical block number of the data track (2048 bytes
// into `out`); false when it cannot.
using SectorReader = std::function<bool(std::uint32_t lba, unsigned char* out)>;

// Walks the volume descriptor set from sector 16 to its terminator and
// returns the primary volume. nullopt with `error` for an unreadable sector,
// a set without a primary descriptor, or a malformed descriptor.
std::optional<PrimaryVolume> readPrimaryVolume(const SectorReader& read, std::string* error,
                                               std::uint32_t sessionStart = 0);

// The primary volume of a data track that starts at `trackStart`, through a
// reader of absolute disc sectors; *volumeStart (when given) receives the
// sector the volume's own sector 0 lies at. The descriptors lie 16 sectors
// into the track; but a disc's first data track that the table of contents
// shows at sector 16 or below (a built image records a track that began in
// the system area at 16) keeps its descriptors at the disc's sector 16, so
// for such a track that is tried first. Errors as readPrimaryVolume, for the
// last place tried.
std::optional<PrimaryVolume> readTrackVolume(const SectorReader& readAbsolute, std::uint32_t trackStart,
                                             std::string* error, std::uint32_t* volumeStart = nullptr);

// The Joliet volume (a supplementary descriptor with the UCS-2 escape
// sequence "%/@", "%/C" or "%/E"): its level and root directory.
struct JolietVolume {
    std::uint8_t level = 0;  // 1, 2 or 3
    std::uint32_t rootExtent = 0;
    std::uint32_t rootSize = 0;
    std::string volumeId;  // UTF-8, trailing blanks removed
};

// The first Joliet volume of the descriptor set; nullopt when the disc has
// none (or a descriptor before it cannot be read: the disc is then read
// through its primary volume, as readers without Joliet do).
std::optional<JolietVolume> readJolietVolume(const SectorReader& read);

// UCS-2 / UTF-16 big-endian text (Joliet names) as UTF-8; nullopt when the
// bytes are no valid UTF-16 (an odd length, a lone surrogate).
std::optional<std::string> utf16beToUtf8(std::span<const unsigned char> text);

// --- directory records -------------------------------------------------------------

// One directory record as recorded; the spans point into the sector being read
// and live only during the visit.
struct DirectoryRecord {
    std::span<const unsigned char> identifier;  // the file identifier: "FILE.TXT;1", UCS-2 on Joliet, 0/1 for "."/".."
    std::uint32_t extent = 0;
    std::uint32_t size = 0;
    std::uint8_t flags = 0;                    // bit 1: a directory
    std::int64_t recorded = 0;                 // recording time, seconds since the epoch (UTC)
    std::span<const unsigned char> systemUse;  // after the identifier (Rock Ridge entries)

    bool isDirectory() const { return (flags & 0x02) != 0; }
    bool isSelf() const { return identifier.size() == 1 && identifier[0] == 0; }
    bool isParent() const { return identifier.size() == 1 && identifier[0] == 1; }
};

// Reads the directory at `extent` (`size` bytes) sector by sector, each once,
// and hands every record to `visit` in recorded order ("." and ".."
// included). false with *error for an unreadable sector (reported as such)
// or a malformed record (the records before it were visited).
bool forEachRecord(const SectorReader& read, std::uint32_t extent, std::uint32_t size,
                   const std::function<void(const DirectoryRecord&)>& visit, std::string* error);

// --- files ---------------------------------------------------------------------

struct DirectoryEntry {
    std::string name;  // as recorded, without the ";1" version and a trailing '.'
    std::uint32_t extent = 0;
    std::uint32_t size = 0;
    bool directory = false;
};

// How large a directory or file the readers accept.
inline constexpr std::uint32_t kMaxDirectorySize = 4u << 20;

// The entries of the directory at `extent` (`size` bytes), without "." and
// "..". nullopt with *error for an unreadable sector or a malformed record.
std::optional<std::vector<DirectoryEntry>> readDirectory(const SectorReader& read, std::uint32_t extent,
                                                         std::uint32_t size, std::string* error);

// Finds `path` ("AUTORUN.INF", "\ICONS\DISC.ICO"; '\' or '/' separate
// components, compared ignoring ASCII case) below the volume's root.
// nullopt with *error: not found, unreadable, or a volume whose logical
// blocks are not 2048 bytes.
std::optional<DirectoryEntry> findPath(const SectorReader& read, const PrimaryVolume& volume, std::string_view path,
                                       std::string* error);

// The contents of a file entry; nullopt with *error when a sector cannot be
// read or the file is larger than `maxSize`.
std::optional<std::string> readFileData(const SectorReader& read, const DirectoryEntry& file, std::size_t maxSize,
                                        std::string* error);

}  // namespace host::iso9660
