/*
 * Reads ISO 9660 images through a SectorReader that fills one 2048-byte sector for a given block
 * number. readPrimaryVolume walks the descriptor set to the primary descriptor, which
 * parsePrimaryVolumeDescriptor validates and decodes; readTrackVolume tries this at block 0 and at
 * a track's start. forEachRecord walks the records of a directory extent, readDirectory turns them
 * into entries, findPath descends from the root one name at a time, and readFileData copies a
 * file's sectors. readJolietVolume finds a supplementary descriptor carrying the Joliet escape
 * sequence and decodes its UTF-16BE label with utf16beToUtf8.
 */
#include "host/drives/iso9660.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <ctime>
#include <iconv.h>

#include "host/ipc/wire.h"

namespace host::iso9660 {

namespace {

// Descriptor types as found in byte 0 of each descriptor sector.
constexpr unsigned char kTypePrimary = 1;
constexpr unsigned char kTypeTerminator = 255;

// Stops at the first NUL, turns non-printable bytes into '_' and trims the space padding these
// fields carry.
std::string textField(std::span<const unsigned char> sector, std::size_t offset, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length && sector[offset + i] != 0; ++i) {
        unsigned char c = sector[offset + i];
        text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '_');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// A both-endian 32-bit field (little-endian copy, then big-endian copy).
std::optional<std::uint32_t> both32(std::span<const unsigned char> s, std::size_t offset) {
    // A mismatch between the two copies is taken as a damaged field and gives nullopt.
    std::uint32_t le = wire::loadLe32(&s[offset]);
    if (le != wire::loadBe32(&s[offset + 4])) return std::nullopt;
    return le;
}

std::optional<std::uint16_t> both16(std::span<const unsigned char> s, std::size_t offset) {
    std::uint16_t le = wire::loadLe16(&s[offset]);
    if (le != wire::loadBe16(&s[offset + 2])) return std::nullopt;
    return le;
}

// Returning false lets callers write `return fail(...), std::nullopt` to set the error and return
// in one statement.
bool fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

// Bytes 1 to 5 hold the standard identifier and byte 6 the version, which must be 1.
bool isDescriptorHeader(std::span<const unsigned char> sector) {
    return std::memcmp(&sector[1], "CD001", 5) == 0 && sector[6] == 1;
}

// Windows' volume serial of a CD: the descriptor's bytes summed into four
// byte-wide lanes.
std::uint32_t serialOf(std::span<const unsigned char> sector) {
    // Byte i is added, modulo 256, into lane i % 4; the lanes are read little-endian, so lane 0
    // becomes the lowest byte.
    std::array<unsigned char, 4> lanes{};
    for (std::size_t i = 0; i < kSectorSize; i += 4)
        for (std::size_t k = 0; k < 4; ++k) lanes[k] = static_cast<unsigned char>(lanes[k] + sector[i + k]);
    return wire::loadLe32(lanes.data());
}

}  // namespace

std::optional<PrimaryVolume> parsePrimaryVolumeDescriptor(std::span<const unsigned char> sector,
                                                          std::string* error, std::uint32_t sessionStart) {
    if (sector.size() < kSectorSize) return fail(error, "sector shorter than 2048 bytes"), std::nullopt;
    if (!isDescriptorHeader(sector)) return fail(error, "no ISO 9660 volume descriptor (CD001)"), std::nullopt;
    if (sector[0] != kTypePrimary) return fail(error, "not a primary volume descriptor"), std::nullopt;
    PrimaryVolume volume;
    // The root directory record is embedded at 156; its extent is at +2 and its size at +10.
    auto spaceSize = both32(sector, 80);
    auto blockSize = both16(sector, 128);
    auto rootExtent = both32(sector, 156 + 2);
    auto rootSize = both32(sector, 156 + 10);
    if (!spaceSize || !blockSize || !rootExtent || !rootSize)
        return fail(error, "primary volume descriptor: both-endian fields disagree"), std::nullopt;
    if (*blockSize != 512 && *blockSize != 1024 && *blockSize != 2048)
        return fail(error, "primary volume descriptor: logical block size is not 512, 1024 or 2048"), std::nullopt;
    if (*spaceSize <= kFirstDescriptorSector)
        return fail(error, "primary volume descriptor: volume space too small"), std::nullopt;
    // The embedded root record must be exactly 34 bytes long.
    if (sector[156] != 34) return fail(error, "primary volume descriptor: bad root directory record"), std::nullopt;
    // Converts the volume's size in logical blocks to 2048-byte sectors plus one: 1000 blocks of
    // 512 bytes give 251.
    std::uint64_t blocksPerVolume = std::uint64_t{*spaceSize} * *blockSize / kSectorSize + 1;
    // The root may be counted from the volume start or, on a later session, absolutely: session
    // 20000, space 500, root 20010 gives 10 < 500.
    const bool rootInside = *rootExtent < *spaceSize ||
                            (sessionStart > 0 && *rootExtent >= sessionStart && *rootExtent - sessionStart < *spaceSize);
    if (!rootInside || *rootSize == 0 ||
        std::uint64_t{*rootSize} > blocksPerVolume * kSectorSize)
        return fail(error, "primary volume descriptor: root directory outside the volume"), std::nullopt;
    volume.volumeSpaceSize = *spaceSize;
    volume.logicalBlockSize = *blockSize;
    volume.rootExtent = *rootExtent;
    volume.rootSize = *rootSize;
    volume.systemId = textField(sector, 8, 32);
    volume.volumeId = textField(sector, 40, 32);
    volume.volumeSetId = textField(sector, 190, 128);
    volume.publisherId = textField(sector, 318, 128);
    volume.preparerId = textField(sector, 446, 128);
    volume.applicationId = textField(sector, 574, 128);
    // The date is kept only as 16 digits that are not all zero; otherwise creationDate stays
    // unset.
    std::string date = textField(sector, 813, 16);
    bool digits = date.size() == 16;
    for (char c : date) digits = digits && c >= '0' && c <= '9';
    if (digits && date != "0000000000000000") volume.creationDate = date;
    volume.serialNumber = serialOf(sector);
    return volume;
}

std::optional<PrimaryVolume> readPrimaryVolume(const SectorReader& read, std::string* error,
                                               std::uint32_t sessionStart) {
    std::array<unsigned char, kSectorSize> sector{};
    // Every sector up to the primary descriptor must carry the header, or the walk fails.
    for (std::uint32_t i = 0; i < kMaxDescriptors; ++i) {
        std::uint32_t lba = kFirstDescriptorSector + i;
        if (!read(lba, sector.data())) {
            if (error) *error = "cannot read volume descriptor sector " + std::to_string(lba);
            return std::nullopt;
        }
        if (!isDescriptorHeader(sector)) {
            if (error) *error = "sector " + std::to_string(lba) + " is no ISO 9660 volume descriptor (no CD001 identifier)";
            return std::nullopt;
        }
        // The first primary descriptor is the one used.
        if (sector[0] == kTypePrimary) return parsePrimaryVolumeDescriptor(sector, error, sessionStart);
        if (sector[0] == kTypeTerminator) break;
    }
    if (error) *error = "no primary volume descriptor in the volume descriptor set";
    return std::nullopt;
}

std::optional<PrimaryVolume> readTrackVolume(const SectorReader& readAbsolute, std::uint32_t trackStart,
                                             std::string* error, std::uint32_t* volumeStart) {
    std::vector<std::uint32_t> starts;
    // Block 0 is tried first when the track starts at or before the descriptors, then the track
    // start; trackStart 0 tries block 0 alone.
    if (trackStart <= kFirstDescriptorSector) starts.push_back(0);
    if (trackStart != 0) starts.push_back(trackStart);
    for (const std::uint32_t start : starts) {
        auto volume = readPrimaryVolume(
            [&](std::uint32_t lba, unsigned char* out) { return readAbsolute(start + lba, out); }, error, start);
        // A failed candidate leaves its message in *error, so a total failure reports the last
        // one.
        if (!volume) continue;
        if (volumeStart) *volumeStart = start;
        return volume;
    }
    return std::nullopt;
}

namespace {

// Drops the ";1" version and a trailing dot: "SETUP.EXE;1" gives "SETUP.EXE", "README.;1" gives
// "README".
std::string recordedName(const unsigned char* id, std::size_t length) {
    std::string name(reinterpret_cast<const char*>(id), length);
    if (auto semi = name.find(';'); semi != std::string::npos) name.resize(semi);
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

namespace {

// Seconds since the epoch of a 7-byte recording time (years since 1900,
// month, day, hour, minute, second, offset from UTC in quarter hours). All
// zero means "not recorded": the epoch.
std::int64_t recordingTime(const unsigned char* t) {
    // Only the first six bytes decide "not recorded"; the offset byte is ignored for that test.
    if (std::all_of(t, t + 6, [](unsigned char b) { return b == 0; })) return 0;
    std::tm when{};
    when.tm_year = t[0];
    when.tm_mon = t[1] - 1;
    when.tm_mday = t[2];
    when.tm_hour = t[3];
    when.tm_min = t[4];
    when.tm_sec = t[5];
    // timegm reads the fields as UTC; the signed quarter-hour offset is then taken off: offset 8
    // (+2 h) subtracts 7200 seconds.
    return static_cast<std::int64_t>(::timegm(&when)) - static_cast<std::int8_t>(t[6]) * 15 * 60;
}

}  // namespace

bool forEachRecord(const SectorReader& read, std::uint32_t extent, std::uint32_t size,
                   const std::function<void(const DirectoryRecord&)>& visit, std::string* error) {
    std::array<unsigned char, kSectorSize> sector{};
    // Rounds up to whole sectors: a size of 2049 reads two.
    const std::uint32_t sectors = static_cast<std::uint32_t>((std::uint64_t{size} + kSectorSize - 1) / kSectorSize);
    for (std::uint32_t s = 0; s < sectors; ++s) {
        if (!read(extent + s, sector.data())) {
            if (error) *error = "cannot read directory sector " + std::to_string(extent + s);
            return false;
        }
        // Records never cross a sector; a zero length byte pads to the next one.
        std::size_t at = 0;
        while (at < kSectorSize && sector[at] != 0) {
            const std::size_t length = sector[at];
            // The identifier length is read only when its byte lies inside the sector.
            const std::size_t idLength = at + 33 <= kSectorSize ? sector[at + 32] : 0;
            // Rejects records too short for the fixed part plus one name byte, running past the
            // sector, or too short for their own name.
            if (length < 34 || at + length > kSectorSize || 33 + idLength > length) {
                if (error) *error = "malformed directory record in sector " + std::to_string(extent + s);
                return false;
            }
            const auto record = std::span(sector).subspan(at, length);
            auto fileExtent = both32(record, 2);
            auto fileSize = both32(record, 10);
            if (!fileExtent || !fileSize) {
                if (error) *error = "directory record in sector " + std::to_string(extent + s) +
                                    ": both-endian fields disagree";
                return false;
            }
            // The system use area starts on an even offset after the identifier.
            const std::size_t systemUse = std::min(length, 33 + idLength + ((33 + idLength) % 2));
            // Byte 25 holds the file flags and byte 18 starts the recording time.
            visit(DirectoryRecord{record.subspan(33, idLength), *fileExtent, *fileSize, record[25],
                                  recordingTime(&record[18]), record.subspan(systemUse)});
            at += length;
        }
    }
    return true;
}

std::optional<std::vector<DirectoryEntry>> readDirectory(const SectorReader& read, std::uint32_t extent,
                                                         std::uint32_t size, std::string* error) {
    // The limit is checked before any sector is read.
    if (size > kMaxDirectorySize) return fail(error, "directory larger than 4 MiB"), std::nullopt;
    std::vector<DirectoryEntry> entries;
    const bool ok = forEachRecord(
        read, extent, size,
        [&](const DirectoryRecord& r) {
            if (r.isSelf() || r.isParent()) return;
            entries.push_back(DirectoryEntry{
                recordedName(r.identifier.data(), r.identifier.size()), r.extent, r.size, r.isDirectory()});
        },
        error);
    if (!ok) return std::nullopt;
    return entries;
}

std::optional<JolietVolume> readJolietVolume(const SectorReader& read) {
    constexpr unsigned char kTypeSupplementary = 2;
    std::array<unsigned char, kSectorSize> sector{};
    for (std::uint32_t i = 0; i < kMaxDescriptors; ++i) {
        // Read failures and missing headers end the search quietly, since Joliet is optional.
        if (!read(kFirstDescriptorSector + i, sector.data()) || !isDescriptorHeader(sector)) return std::nullopt;
        if (sector[0] == kTypeTerminator) return std::nullopt;
        if (sector[0] != kTypeSupplementary || sector[88] != '%' || sector[89] != '/') continue;
        // The escape sequence "%/" followed by '@', 'C' or 'E' gives Joliet levels 1 to 3; any
        // other is skipped.
        const unsigned char level = sector[90] == '@' ? 1 : sector[90] == 'C' ? 2 : sector[90] == 'E' ? 3 : 0;
        auto rootExtent = both32(sector, 156 + 2);
        auto rootSize = both32(sector, 156 + 10);
        if (!level || !rootExtent || !rootSize || sector[156] != 34) continue;
        JolietVolume volume{level, *rootExtent, *rootSize, {}};
        std::size_t labelBytes = 32;
        while (labelBytes >= 2 && (sector[40 + labelBytes - 2] | sector[40 + labelBytes - 1]) == 0) labelBytes -= 2;
        // A label that cannot be decoded becomes empty.
        volume.volumeId = utf16beToUtf8(std::span(sector).subspan(40, labelBytes)).value_or("");
        while (!volume.volumeId.empty() && volume.volumeId.back() == ' ') volume.volumeId.pop_back();
        return volume;
    }
    return std::nullopt;
}

std::optional<std::string> utf16beToUtf8(std::span<const unsigned char> text) {
    // One converter per thread, opened once: Joliet discs carry a name per record.
    struct Converter {
        iconv_t handle = ::iconv_open("UTF-8", "UTF-16BE");
        ~Converter() {
            if (handle != reinterpret_cast<iconv_t>(-1)) ::iconv_close(handle);
        }
    };
    thread_local Converter converter;
    // An odd byte count cannot be UTF-16, so it fails before iconv is called.
    if (converter.handle == reinterpret_cast<iconv_t>(-1) || text.size() % 2) return std::nullopt;
    ::iconv(converter.handle, nullptr, nullptr, nullptr, nullptr);  // a fresh start after any failure
    std::string out(text.size() * 2, '\0');  // two bytes of UTF-16 are at most three of UTF-8
    auto* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    std::size_t inLeft = text.size();
    char* to = out.data();
    std::size_t outLeft = out.size();
    // Input left over, such as half a surrogate pair, counts as failure.
    if (::iconv(converter.handle, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

std::optional<DirectoryEntry> findPath(const SectorReader& read, const PrimaryVolume& volume, std::string_view path,
                                       std::string* error) {
    // Only 2048-byte logical blocks are handled, since extents are read as sector numbers.
    if (volume.logicalBlockSize != kSectorSize)
        return fail(error, "volumes with logical blocks other than 2048 bytes are not supported"), std::nullopt;
    DirectoryEntry current{"", volume.rootExtent, volume.rootSize, true};
    std::size_t depth = 0;
    while (!path.empty()) {
        auto sep = path.find_first_of("\\/");
        auto part = path.substr(0, sep);
        path = sep == std::string_view::npos ? std::string_view() : path.substr(sep + 1);
        // Empty components are skipped, so leading or doubled separators do no harm and an empty
        // path returns the root.
        if (part.empty()) continue;
        if (!current.directory) return fail(error, "a path component is a file, not a folder"), std::nullopt;
        // Each level reads one more directory, so the depth is capped at 64.
        if (++depth > 64) return fail(error, "path too deep"), std::nullopt;
        auto entries = readDirectory(read, current.extent, current.size, error);
        if (!entries) return std::nullopt;
        // The first entry matching without regard to case is taken.
        auto it = std::find_if(entries->begin(), entries->end(),
                               [&](const DirectoryEntry& e) { return equalsIgnoringCase(e.name, part); });
        if (it == entries->end()) {
            if (error) *error = "no file or folder named " + std::string(part);
            return std::nullopt;
        }
        current = *it;
    }
    return current;
}

std::optional<std::string> readFileData(const SectorReader& read, const DirectoryEntry& file, std::size_t maxSize,
                                        std::string* error) {
    // The size is checked before the buffer is allocated.
    if (file.size > maxSize) return fail(error, "file too large"), std::nullopt;
    std::string data(file.size, '\0');
    std::array<unsigned char, kSectorSize> sector{};
    for (std::uint32_t done = 0, s = 0; done < file.size; ++s) {
        if (!read(file.extent + s, sector.data())) {
            if (error) *error = "cannot read file sector " + std::to_string(file.extent + s);
            return std::nullopt;
        }
        // The last sector is copied only in part: 5000 bytes take 2048, 2048 and 904 from three
        // sectors.
        const std::uint32_t n = std::min<std::uint32_t>(kSectorSize, file.size - done);
        std::memcpy(data.data() + done, sector.data(), n);
        done += n;
    }
    return data;
}

}  // namespace host::iso9660
