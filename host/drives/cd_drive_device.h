#pragma once
// The NT view of a source CD-ROM drive: the device `\\.\G:` that the system
// creates for a CD-ROM drive, answering the requests the image builder sends
// to it, and the client side of ReadFile on such a device.
//
// Design: CdDeviceServer registers the drive letter as a device name
// (host/ipc/device_server.h) and answers from a host::cd::CdDrive:
//  - IOCTL_SCSI_GET_ADDRESS: the drive's SCSI_ADDRESS. Source drives sit on
//    their own port, kSourceCdPort, never the miniport's, so drive discovery
//    never takes them for virtual drives; TargetId = letter - 'A'.
//  - IOCTL_SCSI_PASS_THROUGH_DIRECT with a 10-byte READ TOC (0x43, format 0):
//    the input is the 80-byte SCSI_PASS_THROUGH_DIRECT buffer; the answer is
//    that buffer (DataTransferLength set to the bytes delivered, ScsiStatus
//    0) followed by the data block, since no address crosses the process
//    boundary. The data is the SCSI TOC: a big-endian length, first and last
//    track, then 8-byte descriptors (reserved, ADR << 4 | control, track,
//    reserved, big-endian LBA or 0/M/S/F) ending with track 0xAA, the lead-out.
//  - IOCTL_HOST_READ_FILE (ReadFile at a byte offset): input the u64 offset,
//    output capacity the byte count, both whole 2048-byte sectors; fewer bytes
//    come back at the disc's end; any unreadable sector fails the request.
//  - IOCTL_CDROM_RAW_READ: RAW_READ_INFO in (DiskOffset = LBA x 2048,
//    SectorCount, TrackMode), SectorCount x 2352 bytes out.
//
// Who serves it: any process may host CdDeviceServers; the drive service
// (soldrive) hosts one for every source CD-ROM drive of the drive map, as the
// system does for its drives, and tests host them in the test process.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/drives/cd_drive.h"
#include "host/drives/device.h"
#include "host/ipc/device_server.h"
#include "host/drives/iso9660.h"

namespace host::cd {

inline constexpr DWORD IOCTL_CDROM_RAW_READ = 0x0002403E;
// The system's CDROM_TOC, as the drive service's virtual drives answer it.
inline constexpr DWORD IOCTL_CDROM_READ_TOC = 0x00024000;
// The same code the drive service's virtual drives answer ReadFile with.
inline constexpr DWORD IOCTL_HOST_READ_FILE = 0x00026402;
inline constexpr std::uint8_t kSourceCdPort = 0xF0;
inline constexpr DWORD kMaxReadFileBytes = 512 * 1024;
inline constexpr std::uint8_t SCSIOP_READ_TOC = 0x43;
inline constexpr DWORD kRawReadInfoSize = 16;
inline constexpr DWORD kRawSectorBytes = 2352;

enum TrackModeType : DWORD { YellowMode2 = 0, XAForm2 = 1, CDDA = 2 };

struct RawReadInfo {
    std::uint64_t diskOffset = 0;  // LBA x 2048
    DWORD sectorCount = 0;
    DWORD trackMode = CDDA;
};
std::array<std::uint8_t, 16> encodeRawReadInfo(const RawReadInfo& info);
// nullopt unless exactly 16 bytes with a known track mode.
std::optional<RawReadInfo> decodeRawReadInfo(std::span<const std::uint8_t> bytes);

// The SCSI READ TOC data (format 0) of `toc`, in LBA or MSF addresses.
std::string encodeScsiToc(const Toc& toc, bool msf);

class CdDeviceServer {
public:
    // Registers `\\.\<letter>:` and serves it from the letter's source drive,
    // opened at the first request and again after it failed to open.
    // nullptr with *error as DeviceServer::create.
    static std::unique_ptr<CdDeviceServer> create(char letter, LONG* error);
    // Serves the given drive instead of the drive map's (tests, benchmarks).
    static std::unique_ptr<CdDeviceServer> create(char letter, std::shared_ptr<CdDrive> drive, LONG* error);

private:
    CdDeviceServer(char letter, std::shared_ptr<CdDrive> drive) : m_letter(letter), m_drive(std::move(drive)) {}
    void handle(const std::shared_ptr<DeviceCall>& call);
    std::shared_ptr<CdDrive> drive(LONG* error);
    char m_letter;
    bool m_fixedDrive = false;
    std::mutex m_mutex;
    std::shared_ptr<CdDrive> m_drive;
    std::string m_target;  // the image or device m_drive was opened on
    std::unique_ptr<DeviceServer> m_server;
};

// A CdDeviceServer for every CD-ROM drive of the drive map that has a raw
// target, except the letters in `skip`. Letters that cannot be registered
// are left out; `log` (when given) receives a line for each.
std::vector<std::unique_ptr<CdDeviceServer>> serveSourceCdDrives(const std::string& skip,
                                                                 std::vector<std::string>* log = nullptr);

// The tracks and lead-out of a CDROM_TOC answer: a big-endian u16 length of
// what follows it, first and last track, then 8-byte entries (reserved,
// ADR << 4 | control, track, reserved, 0/M/S/F) ending with track 0xAA.
// nullopt when the answer is shorter than its length says, or has no lead-out.
std::optional<Toc> decodeCdromToc(std::span<const std::uint8_t> bytes);

// The table of contents of the disc in a drive of the drive service, read
// through the drive's device `\\.\X:`. nullopt with *error ERROR_NOT_READY
// (no service, no such device, no disc, or a malformed answer).
std::optional<Toc> readDeviceToc(char letter, LONG* error);

// The ISO 9660 primary volume of the disc in a drive of the drive service
// (a `\Device\...` target), read through the drive's own device `\\.\X:` as
// a program reads it -- no mounted folder needed. nullopt with *error
// ERROR_NOT_READY (no service, no such device, or no disc) or
// ERROR_UNRECOGNIZED_VOLUME (no data track, or no ISO 9660 volume on it).
std::optional<iso9660::PrimaryVolume> readDeviceVolume(char letter, LONG* error);

// ReadFile on a CD-ROM device at a byte offset (a multiple of 2048) for
// `length` bytes (a multiple of 2048), split into requests the device takes.
// TRUE with *bytesRead (fewer at the disc's end), or FALSE with
// GetLastError() = the device's status.
BOOL ReadFileAt(HANDLE device, std::uint64_t offset, void* buffer, DWORD length, DWORD* bytesRead);

}  // namespace host::cd
