#pragma once
// Raw CD-ROM sectors (2352 bytes): the sync pattern, the address header, and
// the error detection and correction codes (EDC, the P and Q parity of
// ECMA-130) of Mode 1 and Mode 2 XA sectors. Used to give raw reads of images
// that store only user data, and by the disc generator to write real sectors.

#include <cstdint>
#include <span>

namespace host::cd {

inline constexpr std::size_t kRawSectorSize = 2352;
inline constexpr std::size_t kUserDataSize = 2048;
inline constexpr std::size_t kForm2DataSize = 2324;

// The 12-byte sync pattern that opens every data sector.
extern const std::uint8_t kSyncPattern[12];

// Writes the sync pattern and the header (BCD address of `lba` + 150, mode).
void writeSectorHeader(std::uint32_t lba, std::uint8_t mode, std::span<std::uint8_t, kRawSectorSize> sector);

// A whole Mode 1 sector from 2048 bytes of user data: header, data, EDC, zero
// fill, P and Q parity.
void encodeMode1Sector(std::uint32_t lba, std::span<const std::uint8_t, kUserDataSize> data,
                       std::span<std::uint8_t, kRawSectorSize> sector);

// Mode 2 XA sectors: the 4-byte subheader (file, channel, submode,
// coding) is written twice. Form 1 carries 2048 bytes with EDC and parity;
// Form 2 carries 2324 bytes and an EDC. The form bit (0x20) of the submode is
// set or cleared to match.
void encodeMode2Form1Sector(std::uint32_t lba, const std::uint8_t subheader[4],
                            std::span<const std::uint8_t, kUserDataSize> data,
                            std::span<std::uint8_t, kRawSectorSize> sector);
void encodeMode2Form2Sector(std::uint32_t lba, const std::uint8_t subheader[4],
                            std::span<const std::uint8_t, kForm2DataSize> data,
                            std::span<std::uint8_t, kRawSectorSize> sector);

// True when the sector's EDC (Mode 1, or Mode 2 of either form) matches its
// contents; false for other modes or a mismatch.
bool sectorEdcMatches(std::span<const std::uint8_t, kRawSectorSize> sector);

}  // namespace host::cd
