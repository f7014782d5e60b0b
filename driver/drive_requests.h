#pragma once
// Requests a virtual drive's own device (`\\.\E:`) answers besides
// IOCTL_SCSI_GET_ADDRESS: the table of contents and the sector reads that
// ReadFile on a CD-ROM volume performs.
//
// IOCTL_CDROM_READ_TOC answers the system's CDROM_TOC: a big-endian u16
// length of what follows it, the first and last track number, then 8-byte
// TRACK_DATA entries (reserved, ADR in the high nibble and control in the low
// one, track number, reserved, and the address as 0, minute, second, frame)
// for every track and the lead-out (track 0xAA).
//
// IOCTL_SOLDRIVE_READ_FILE carries a ReadFile: input the u64 byte offset
// (little-endian), output capacity the byte count; both multiples of 2048, as
// for a CD-ROM volume opened without buffering. A read from the disc's end on
// returns fewer bytes (none at the end).

#include <cstdint>
#include <optional>
#include <string>

#include "common/driver_requests.h"
#include "driver/disc.h"

namespace driver {

inline constexpr host::DWORD IOCTL_CDROM_READ_TOC = common::ctlCode(2, 0x0000, 0, 1);
inline constexpr host::DWORD IOCTL_SOLDRIVE_READ_FILE = common::ctlCode(2, 0x900, 2, 1);
inline constexpr std::uint8_t kLeadOutTrack = 0xAA;
inline constexpr std::uint32_t kMaxFileRead = 512 * 1024;  // one request's output, below the device frame cap

// The CDROM_TOC bytes of a disc (4 + 8 x (tracks + 1)).
std::string encodeCdromToc(const DiscToc& toc);
std::string encodeReadFile(std::uint64_t offset);
// The offset of a ReadFile request; nullopt unless exactly 8 bytes.
std::optional<std::uint64_t> decodeReadFile(const std::string& input);

}  // namespace driver
