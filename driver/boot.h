#pragma once
// Bringing the virtual drives up at service start, the way the system does
// it for the driver at boot.
//
// Windows 95 kind: every entry under Enum\ESDI\VIRTUAL__CD-ROM_DRIVE____, in
// enumeration order, is a drive whose slot is its enumeration index; it gets
// its UserDriveLetterAssignment letter when that is free, else the next free
// letter from D, written back as CurrentDriveLetterAssignment.
// NT kind: NumberofCDROMs (the miniport's service key) drives on the SCSI port
// whose HARDWARE\DEVICEMAP\Scsi entry has Driver "tarnwickmp" (entered when
// missing; the port number is the entry's enumeration index), drive i at
// PathId 1 + i / 8, TargetId i % 8, so its slot is i; its letter is the one
// recorded under SYSTEM\DISK for its device path when free, else the next
// free letter from D.
// Both kinds: each drive letter becomes a DOS device whose raw target is the
// drive's device path (a CD-ROM drive in the drive map; definitions the
// service made at an earlier start are removed first), and NeedReboot is
// cleared.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/drive_table.h"
#include "host/base/win_types.h"

namespace driver {

inline constexpr std::string_view kDriveEntriesKey = "Enum\\ESDI\\VIRTUAL__CD-ROM_DRIVE____";
inline constexpr std::string_view kScsiDeviceMapKey = "HARDWARE\\DEVICEMAP\\Scsi";
inline constexpr std::string_view kSystemDiskKey = "SYSTEM\\DISK";

struct BootResult {
    host::DWORD kind = 0;              // 1 Windows 95, 2 NT
    std::vector<VirtualDrive> drives;  // in slot order
    int scsiPort = -1;                 // NT: the miniport's port number
    std::uint32_t number = 0;          // 1 for the process's first boot, one more at each restart
};

// Boots the drives of the host root's system kind. Problems with single
// entries (no free letter, too many entries) are logged and skip the entry.
BootResult boot();

}  // namespace driver
