/*
 * Reads the primary volume descriptor of an ISO 9660 image. readPrimaryVolume walks the descriptor
 * set one sector at a time through the caller's SectorReader, starting at kFirstDescriptorSector,
 * and passes the first primary descriptor to parsePrimaryVolumeDescriptor. That parser checks the
 * header, the both-endian numeric fields and the root directory record against the volume size. It
 * then copies the printable text fields, a creation date made only of digits and a summed serial
 * into a PrimaryVolume. Every failure returns nullopt and, when error is not null, a text naming
 * the problem.
 */
#include "host/iso9660.h"

#include <array>
#include <cstring>

#include "host/wire.h"

namespace host::iso9660 {

namespace {

constexpr unsigned char kTypePrimary = 1;
constexpr unsigned char kTypeTerminator = 255;

// Stops at the first NUL or after length bytes, turns non-printable bytes into '_' and drops
// trailing space padding, so "CDROM   " gives "CDROM". The caller must ensure offset + length fits
// in the sector.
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
    // Needs 8 readable bytes at offset. Copies that disagree are taken as corruption and give
    // nullopt.
    std::uint32_t le = wire::loadLe32(&s[offset]);
    if (le != wire::loadBe32(&s[offset + 4])) return std::nullopt;
    return le;
}

std::optional<std::uint16_t> both16(std::span<const unsigned char> s, std::size_t offset) {
    std::uint16_t le = wire::loadLe16(&s[offset]);
    if (le != wire::loadBe16(&s[offset + 2])) return std::nullopt;
    return le;
}

// Always returns false, so callers can write `return fail(...), std::nullopt;` and the comma
// operator yields nullopt.
bool fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

bool isDescriptorHeader(std::span<const unsigned char> sector) {
    // Byte 0 is the descriptor type, which callers check, bytes 1 to 5 are the identifier and byte
    // 6 is the version. The sector needs at least 7 bytes.
    return std::memcmp(&sector[1], "CD001", 5) == 0 && sector[6] == 1;
}

// Windows' volume serial of a CD: the descriptor's bytes summed into four
// byte-wide lanes.
std::uint32_t serialOf(std::span<const unsigned char> sector) {
    std::array<unsigned char, 4> lanes{};
    // Each group of 4 bytes is added lane by lane, wrapping mod 256, and the lanes are then read
    // as a little-endian u32. A sector whose only nonzero bytes are 0x01 at offsets 0 and 4 gives
    // lanes {2,0,0,0}, so the serial is 2.
    for (std::size_t i = 0; i < kSectorSize; i += 4)
        for (std::size_t k = 0; k < 4; ++k) lanes[k] = static_cast<unsigned char>(lanes[k] + sector[i + k]);
    return wire::loadLe32(lanes.data());
}

}  // namespace

std::optional<PrimaryVolume> parsePrimaryVolumeDescriptor(std::span<const unsigned char> sector,
                                                          std::string* error) {
    // This must run first, because every later read, serialOf included, indexes up to kSectorSize
    // bytes into the sector.
    if (sector.size() < kSectorSize) return fail(error, "sector shorter than 2048 bytes"), std::nullopt;
    if (!isDescriptorHeader(sector)) return fail(error, "no ISO 9660 volume descriptor (CD001)"), std::nullopt;
    if (sector[0] != kTypePrimary) return fail(error, "not a primary volume descriptor"), std::nullopt;
    PrimaryVolume volume;
    auto spaceSize = both32(sector, 80);
    auto blockSize = both16(sector, 128);
    // The root directory record starts at 156, with its extent at +2 and its data length at +10.
    auto rootExtent = both32(sector, 156 + 2);
    auto rootSize = both32(sector, 156 + 10);
    if (!spaceSize || !blockSize || !rootExtent || !rootSize)
        return fail(error, "primary volume descriptor: both-endian fields disagree"), std::nullopt;
    if (*blockSize != 512 && *blockSize != 1024 && *blockSize != 2048)
        return fail(error, "primary volume descriptor: logical block size is not 512, 1024 or 2048"), std::nullopt;
    if (*spaceSize <= kFirstDescriptorSector)
        return fail(error, "primary volume descriptor: volume space too small"), std::nullopt;
    // The first byte of the root record is its own length, which must be 34.
    if (sector[156] != 34) return fail(error, "primary volume descriptor: bad root directory record"), std::nullopt;
    // The volume size in 2048-byte units, rounded down, plus one, computed in 64 bits. For 1000
    // blocks of 512 bytes: 1000 * 512 / 2048 + 1 = 251, so the root may hold at most 251 * 2048
    // bytes.
    std::uint64_t blocksPerVolume = std::uint64_t{*spaceSize} * *blockSize / kSectorSize + 1;
    if (*rootExtent >= std::uint64_t{*spaceSize} || *rootSize == 0 ||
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
    std::string date = textField(sector, 813, 16);
    // Only exactly 16 digits that are not all zero are kept. Because textField stops at a NUL and
    // trims spaces, a shorter or padded field fails the size test and creationDate keeps its
    // default.
    bool digits = date.size() == 16;
    for (char c : date) digits = digits && c >= '0' && c <= '9';
    if (digits && date != "0000000000000000") volume.creationDate = date;
    volume.serialNumber = serialOf(sector);
    return volume;
}

std::optional<PrimaryVolume> readPrimaryVolume(const SectorReader& read, std::string* error) {
    std::array<unsigned char, kSectorSize> sector{};
    for (std::uint32_t i = 0; i < kMaxDescriptors; ++i) {
        std::uint32_t lba = kFirstDescriptorSector + i;
        // A false from read ends the search with the failing sector number.
        if (!read(lba, sector.data())) {
            if (error) *error = "cannot read volume descriptor sector " + std::to_string(lba);
            return std::nullopt;
        }
        // A sector without the identifier ends the search with an error instead of being skipped.
        if (!isDescriptorHeader(sector)) {
            if (error) *error = "sector " + std::to_string(lba) + " is no ISO 9660 volume descriptor (no CD001 identifier)";
            return std::nullopt;
        }
        // Descriptors of any other type are passed over.
        if (sector[0] == kTypePrimary) return parsePrimaryVolumeDescriptor(sector, error);
        // The set ends at a terminator, and the loop ends after at most kMaxDescriptors sectors.
        // Both cases fall through to the same error.
        if (sector[0] == kTypeTerminator) break;
    }
    if (error) *error = "no primary volume descriptor in the volume descriptor set";
    return std::nullopt;
}

}  // namespace host::iso9660
