#pragma once
// Finding the virtual drives and asking the drive service to rescan one.
//
// Every program builds the same drive list at start-up: the letters of the
// virtual drives in alphabetical order, a drive's unit being its position.
// Windows 95 kind: from the drive entries under Enum\ESDI\VIRTUAL__CD-ROM_DRIVE____
// (address and slot = the entry's enumeration index). NT kind: the CD-ROM
// drives whose SCSI address names the miniport's port (slot =
// 8 x (PathId - 1) + TargetId).

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/driver_requests.h"

namespace common {

inline constexpr const char* kDriveEntriesKey = "Enum\\ESDI\\VIRTUAL__CD-ROM_DRIVE____";
inline constexpr const char* kScsiDeviceMapKey = "HARDWARE\\DEVICEMAP\\Scsi";

struct DriveAddress {
    int enumIndex = -1;    // Windows 95 kind
    ScsiAddress scsi;      // NT kind
};

class DriveList {
public:
    // Letters in list order (alphabetical as found), upper case.
    const std::string& letters() const { return m_letters; }
    int count() const { return static_cast<int>(m_letters.size()); }
    // Unit of a letter (any case), or -1.
    int unitOf(char letter) const;
    // Letter of a unit, or 0 when out of range.
    char letterOf(int unit) const;
    std::optional<DriveAddress> addressOf(char letter) const;
    // The unit's assignment slot for the system kind, or -1.
    int slotOf(int unit, host::DWORD systemKind) const;

    void add(char letter, const DriveAddress& address);
    // Moves the unit to another letter, keeping its address and position.
    void renameUnit(int unit, char newLetter);
    // Gives unit i the letter letters[i] (one per unit), keeping addresses and positions.
    void renameUnits(std::string_view letters);

private:
    std::string m_letters;
    std::map<char, DriveAddress> m_addresses;
};

// NT: the enumeration index of the HARDWARE\DEVICEMAP\Scsi subkey whose
// "Driver" is exactly "tarnwickmp", or -1.
int FindMiniportPort();

// The virtual drives for the system kind (1 Windows 95, 2 NT); an empty list
// when none can be found.
DriveList FindVirtualDrives(host::DWORD systemKind);

// Asks the drive service to present what ContainerFiles names for `unit`
// (call after writing ContainerFiles). 95: IOCTL_SOLMOUNT_RESCAN whatever the
// unit, a pending answer waited for 1000 ms and then counted as failed. NT:
// nothing for a unit below 0; else SMP_RETURN_3F to the miniport's port with
// the drive's PathId/TargetId and `present`. True when the service answered
// success at once.
bool RescanUnit(const DriveList& drives, host::DWORD systemKind, int unit, bool present);

}  // namespace common
