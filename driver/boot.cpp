/*
 * Decides which virtual drives exist at service start and gives each one a drive letter. boot
 * builds a LetterPool, which removes the DOS device definitions whose raw target starts with this
 * service's device prefix and marks every other letter as used. It then calls bootWin95 or bootNt
 * according to the host's system kind. Both read the registry, take letters from the shared pool
 * in slot order and return VirtualDrive records. boot then defines each letter as a DOS device on
 * its drive's path and clears NeedReboot.
 */
#include "driver/boot.h"

#include <algorithm>

#include "common/product_key.h"
#include "driver/log.h"
#include "host/drives/drives.h"
#include "host/registry/registry.h"
#include "host/registry/system.h"

namespace driver {

namespace {

using host::HKEY_LOCAL_MACHINE;
using host::RegKey;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Letters in use, after this service's own definitions of an earlier start
// were removed (a restart hands every letter out afresh).
class LetterPool {
public:
    LetterPool() {
        for (const auto& entry : host::Drives::list()) {
            // Removing the definition and leaving its bit unset means a letter this service held
            // before is free to take again.
            if (entry.raw && entry.raw->rfind("\\Device\\SolvaneCd", 0) == 0) {
                host::DefineDosDevice(host::DDD_REMOVE_DEFINITION, std::string(1, entry.letter) + ":", {});
                continue;
            }
            // Bit n stands for letter 'A' + n, so the 26 low bits of an unsigned value cover A..Z.
            m_used |= 1u << (entry.letter - 'A');
        }
    }
    // `wanted` when it is a free letter C..Z, else the next free from D; 0 when none is left.
    char take(char wanted) {
        wanted = upper(wanted);
        // A and B are never given out, even when asked for. A wanted value of 0 fails this test
        // and falls to the search from D, so C is only handed out when it is asked for by name.
        if (wanted >= 'C' && wanted <= 'Z' && !(m_used & (1u << (wanted - 'A')))) return mark(wanted);
        for (char c = 'D'; c <= 'Z'; ++c)
            if (!(m_used & (1u << (c - 'A')))) return mark(c);
        return 0;
    }

private:
    char mark(char c) {
        m_used |= 1u << (c - 'A');
        return c;
    }
    unsigned m_used = 0;
};

common::ScsiAddress addressForSlot(int port, int slot) {
    // Eight targets per path: slot 11 gives path 2 and target 3, with LUN 0. A negative port
    // becomes 0.
    return common::ScsiAddress{static_cast<std::uint8_t>(port < 0 ? 0 : port), static_cast<std::uint8_t>(1 + slot / 8),
                               static_cast<std::uint8_t>(slot % 8), 0};
}

std::vector<VirtualDrive> bootWin95(LetterPool& letters) {
    std::vector<VirtualDrive> drives;
    auto parent = RegKey::open(HKEY_LOCAL_MACHINE, kDriveEntriesKey);
    if (!parent) {
        logLine("no drive entries under HKLM\\" + std::string(kDriveEntriesKey) + "; no virtual drives");
        return drives;
    }
    const auto names = parent.subKeys();
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto entry = RegKey::open(HKEY_LOCAL_MACHINE, std::string(kDriveEntriesKey) + "\\" + names[i]);
        if (!entry) continue;
        // The slot is the enumeration index, so an entry at index 24 or later has no slot.
        // Deleting its CurrentDriveLetterAssignment keeps no letter recorded for it.
        if (i >= static_cast<std::size_t>(common::kSlotCount)) {
            logLine("drive entry " + names[i] + " is past the 24 slots; ignored");
            entry.deleteValue("CurrentDriveLetterAssignment");
            continue;
        }
        const std::string wanted = entry.string("UserDriveLetterAssignment").value_or("");
        const char letter = letters.take(wanted.empty() ? 0 : wanted[0]);
        if (!letter) {
            logLine("drive entry " + names[i] + ": no free drive letter; the drive is not brought up");
            entry.deleteValue("CurrentDriveLetterAssignment");
            continue;
        }
        entry.setString("CurrentDriveLetterAssignment", std::string(1, letter));
        // The slot stays the enumeration index even after entries were skipped, so the returned
        // slots can have gaps.
        const int slot = static_cast<int>(i);
        drives.push_back(VirtualDrive{letter, slot, addressForSlot(0, slot), drivePathForSlot(slot)});
    }
    return drives;
}

// The miniport's port: the enumeration index of its device map entry,
// entered as the next "Scsi Port N" when there is none.
int miniportPort() {
    auto map = RegKey::create(HKEY_LOCAL_MACHINE, kScsiDeviceMapKey);
    if (!map) return -1;
    const auto names = map.subKeys();
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto port = RegKey::open(HKEY_LOCAL_MACHINE, std::string(kScsiDeviceMapKey) + "\\" + names[i]);
        if (port && port.string("Driver") == std::string(common::kMiniportService)) return static_cast<int>(i);
    }
    std::string name;
    // When no entry has the miniport's Driver value, the search for an unused "Scsi Port N" name
    // starts at N equal to the entry count, and the function returns that old count as the port.
    for (std::size_t n = names.size();; ++n) {
        name = "Scsi Port " + std::to_string(n);
        if (!RegKey::open(HKEY_LOCAL_MACHINE, std::string(kScsiDeviceMapKey) + "\\" + name)) break;
    }
    auto port = RegKey::create(HKEY_LOCAL_MACHINE, std::string(kScsiDeviceMapKey) + "\\" + name);
    if (!port || port.setString("Driver", common::kMiniportService) != host::ERROR_SUCCESS) return -1;
    return static_cast<int>(names.size());
}

std::vector<VirtualDrive> bootNt(LetterPool& letters, int* portOut) {
    std::vector<VirtualDrive> drives;
    auto service = RegKey::open(HKEY_LOCAL_MACHINE, common::kMiniportServiceKey);
    if (!service) {
        logLine("the miniport service key HKLM\\" + std::string(common::kMiniportServiceKey) +
                " is missing; no virtual drives");
        return drives;
    }
    // A missing NumberofCDROMs value reads as zero drives.
    host::DWORD count = service.dword(common::kNumberofCDROMs).value_or(0);
    if (count > static_cast<host::DWORD>(common::kSlotCount)) {
        logLine("NumberofCDROMs " + std::to_string(count) + " exceeds 24 drives; 24 are brought up");
        count = common::kSlotCount;
    }
    const int port = miniportPort();
    *portOut = port;
    // The port must fit the byte-wide port field of the SCSI address.
    if (port < 0 || port > 255) {
        logLine("cannot enter the miniport under HKLM\\" + std::string(kScsiDeviceMapKey) + "; no virtual drives");
        *portOut = -1;
        return drives;
    }
    auto disk = RegKey::open(HKEY_LOCAL_MACHINE, kSystemDiskKey);
    for (int slot = 0; slot < static_cast<int>(count); ++slot) {
        const std::string path = drivePathForSlot(slot);
        const std::string recorded = disk ? disk.string(path).value_or("") : "";
        // Only a recorded value shaped like "X:" names a wanted letter. Anything else asks for the
        // next free letter.
        const char letter = letters.take(recorded.size() == 2 && recorded[1] == ':' ? recorded[0] : 0);
        if (!letter) {
            logLine("drive " + path + ": no free drive letter; the drive is not brought up");
            continue;
        }
        drives.push_back(VirtualDrive{letter, slot, addressForSlot(port, slot), path});
    }
    return drives;
}

}  // namespace

BootResult boot() {
    BootResult result;
    result.kind = host::System::kind();
    LetterPool letters;
    // Any kind other than the 95 family boots as NT, and only the NT path sets scsiPort.
    result.drives = result.kind == host::VER_PLATFORM_WIN32_WINDOWS ? bootWin95(letters)
                                                                    : bootNt(letters, &result.scsiPort);
    for (const auto& d : result.drives) {
        const std::string name = std::string(1, d.letter) + ":";
        // A failed definition is only logged. The drive stays in the result.
        if (!host::DefineDosDevice(host::DDD_RAW_TARGET_PATH, name, d.devicePath))
            logLine("cannot define " + name + " for " + d.devicePath + " in the drive map");
    }
    if (auto key = RegKey::open(HKEY_LOCAL_MACHINE, common::kProductKey)) key.setDword(common::kNeedReboot, 0);
    return result;
}

}  // namespace driver
