/*
 * Finds the virtual CD-ROM drives and asks the driver to rescan one, each by system kind. On the
 * Windows 95 kind the drive entries under a registry key give letters and enumeration indexes, and
 * a rescan is one overlapped request to the driver's device. On the NT kind the miniport's port is
 * found in the SCSI device map, the CD-ROM drives whose SCSI address names that port are listed,
 * and a rescan is a miniport request to that port carrying the drive's PathId and TargetId.
 * DriveList keeps the letters in a string whose index is the unit, with a letter-to-address map
 * kept in step, and upper-cases every letter it is given.
 */
#include "common/drive_discovery.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "host/drives/device.h"
#include "host/drives/drives.h"
#include "host/registry/registry.h"
#include "host/registry/system.h"

namespace common {
namespace {

constexpr host::DWORD kRescanWaitMs = 1000;

// Closes a device or event handle when it leaves scope.
struct HandleGuard {
    host::HANDLE handle;
    ~HandleGuard() {
        // CreateFile reports failure as INVALID_HANDLE_VALUE and CreateEvent as null, so neither
        // value is closed.
        if (handle && handle != host::INVALID_HANDLE_VALUE) host::CloseHandle(handle);
    }
};

std::optional<ScsiAddress> queryScsiAddress(char letter) {
    char name[8];
    // "\\.\X:" is six characters plus the terminator, within the 8-byte buffer.
    std::snprintf(name, sizeof name, "\\\\.\\%c:", letter);
    HandleGuard device{host::CreateFile(name, host::GENERIC_READ, host::FILE_SHARE_READ, nullptr,
                                        host::OPEN_EXISTING, 0, nullptr)};
    if (device.handle == host::INVALID_HANDLE_VALUE) return std::nullopt;
    std::array<std::uint8_t, kScsiAddressSize> out{};
    host::DWORD returned = 0;
    if (!host::DeviceIoControl(device.handle, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, out.data(),
                               kScsiAddressSize, &returned, nullptr) ||
        returned != kScsiAddressSize)
        return std::nullopt;
    return decodeScsiAddress(out);
}

DriveList findNt() {
    DriveList list;
    int port = FindMiniportPort();
    // Without the miniport's port no drive can be one of its drives, so the list stays empty.
    if (port < 0) return list;
    host::DWORD mask = host::GetLogicalDrives();
    char roots[2048] = {};
    host::DWORD length = host::GetLogicalDriveStrings(sizeof roots, roots);
    // Zero means failure, and a length at or above the buffer means the strings did not fit and
    // would be cut short.
    if (length == 0 || length >= sizeof roots) return list;
    // The roots are separated by terminators, and the list ends at an empty string.
    for (const char* root = roots; *root; root += std::char_traits<char>::length(root) + 1) {
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
        // A root is kept only when the logical drive mask also has its letter.
        if (letter < 'A' || letter > 'Z' || !(mask & (1u << (letter - 'A')))) continue;
        if (host::GetDriveType(root) != host::DRIVE_CDROM) continue;
        auto address = queryScsiAddress(letter);
        // enumIndex -1 marks an address of the NT kind.
        if (address && address->portNumber == port) list.add(letter, DriveAddress{-1, *address});
    }
    return list;
}

DriveList find95() {
    DriveList list;
    host::RegKey parent = host::RegKey::open(host::HKEY_LOCAL_MACHINE, kDriveEntriesKey);
    if (!parent) return list;
    // Gathered by letter so the list comes out alphabetical whatever the enumeration order; a
    // later entry with the same letter replaces an earlier one.
    int indexOfLetter[26];
    std::fill(std::begin(indexOfLetter), std::end(indexOfLetter), -1);
    char name[256];
    for (host::DWORD i = 0;; ++i) {
        host::LONG rc = host::RegEnumKey(parent.handle(), i, name, sizeof name);
        if (rc == host::ERROR_NO_MORE_ITEMS) break;
        // Entries are added only after the loop, so an enumeration or open error returns an empty
        // list.
        if (rc != host::ERROR_SUCCESS) return list;
        host::RegKey entry = host::RegKey::open(host::HKEY_LOCAL_MACHINE, std::string(kDriveEntriesKey) + "\\" + name);
        if (!entry) return list;
        std::string assigned = entry.string("CurrentDriveLetterAssignment").value_or("");
        if (assigned.empty()) continue;
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(assigned[0])));
        // Letters below C, and anything that is not a letter, are ignored.
        if (letter < 'C' || letter > 'Z') continue;
        indexOfLetter[letter - 'A'] = static_cast<int>(i);
    }
    for (int l = 0; l < 26; ++l)
        if (indexOfLetter[l] >= 0) list.add(static_cast<char>('A' + l), DriveAddress{indexOfLetter[l], {}});
    return list;
}

bool rescan95() {
    HandleGuard device{host::CreateFile(kWin95Device, 0, 0, nullptr, host::OPEN_EXISTING,
                                        host::FILE_FLAG_OVERLAPPED, nullptr)};
    if (device.handle == host::INVALID_HANDLE_VALUE) return false;
    // Auto-reset and created signalled.
    HandleGuard event{host::CreateEvent(nullptr, 0, 1, nullptr)};
    if (!event.handle) return false;
    host::OVERLAPPED overlapped{};
    overlapped.hEvent = event.handle;
    host::DWORD returned = 0;
    if (host::DeviceIoControl(device.handle, IOCTL_SOLMOUNT_RESCAN, nullptr, 0, nullptr, 0, &returned, &overlapped))
        return true;
    // A pending rescan is given its time but counts as failed, as callers expect.
    if (host::GetLastError() != host::ERROR_IO_PENDING) return false;
    // After the wait runs out, the request is cancelled so the result below does not block on it
    // indefinitely.
    if (host::WaitForSingleObject(event.handle, kRescanWaitMs) != host::WAIT_OBJECT_0) host::CancelIo(device.handle);
    // The answer or the cancellation is written into `overlapped`: it must
    // have come before `overlapped` goes out of scope.
    host::GetOverlappedResult(device.handle, &overlapped, &returned, 1);
    return false;
}

bool rescanNt(const DriveList& drives, int unit, bool present) {
    // A unit out of range gives letter 0, which has no address, so the rescan fails.
    auto address = drives.addressOf(drives.letterOf(unit));
    int port = FindMiniportPort();
    if (!address || port < 0) return false;
    char name[32];
    // The port's device is named "\\.\ScsiN:", N being the enumeration index FindMiniportPort
    // found.
    std::snprintf(name, sizeof name, "\\\\.\\Scsi%d:", port);
    HandleGuard device{host::CreateFile(name, host::GENERIC_READ, host::FILE_SHARE_READ, nullptr,
                                        host::OPEN_EXISTING, 0, nullptr)};
    if (device.handle == host::INVALID_HANDLE_VALUE) return false;
    auto buffer = encodeMiniportRescan({address->scsi.pathId, address->scsi.targetId, present});
    host::DWORD returned = 0;
    // One buffer carries both the request and the answer.
    return host::DeviceIoControl(device.handle, IOCTL_SCSI_MINIPORT, buffer.data(), kMiniportInSize, buffer.data(),
                                 kMiniportOutSize, &returned, nullptr) != 0;
}

}  // namespace

int DriveList::unitOf(char letter) const {
    auto pos = m_letters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
    // find returns the first unit holding the letter.
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

char DriveList::letterOf(int unit) const {
    return unit >= 0 && unit < count() ? m_letters[static_cast<size_t>(unit)] : 0;
}

std::optional<DriveAddress> DriveList::addressOf(char letter) const {
    auto it = m_addresses.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
    if (it == m_addresses.end()) return std::nullopt;
    return it->second;
}

int DriveList::slotOf(int unit, host::DWORD systemKind) const {
    auto address = addressOf(letterOf(unit));
    if (!address) return -1;
    if (systemKind == host::VER_PLATFORM_WIN32_WINDOWS)
        return address->enumIndex < kSlotCount ? address->enumIndex : -1;
    return ntAssignmentSlot(address->scsi);
}

void DriveList::add(char letter, const DriveAddress& address) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    m_letters += letter;
    m_addresses[letter] = address;
}

void DriveList::renameUnit(int unit, char newLetter) {
    char old = letterOf(unit);
    if (!old) return;
    newLetter = static_cast<char>(std::toupper(static_cast<unsigned char>(newLetter)));
    // The address is copied out before its entry is erased.
    DriveAddress address = m_addresses[old];
    m_addresses.erase(old);
    m_addresses[newLetter] = address;
    // The unit keeps its position; only its letter changes.
    m_letters[static_cast<size_t>(unit)] = newLetter;
}

void DriveList::renameUnits(std::string_view letters) {
    // A letter count that differs from the unit count leaves the list unchanged.
    if (static_cast<int>(letters.size()) != count()) return;
    // The new map is built apart from the old one and each unit's old letter is read before its
    // new one is written, so swapping letters (E,F to F,E) loses no address.
    std::map<char, DriveAddress> addresses;
    for (int unit = 0; unit < count(); ++unit) {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letters[static_cast<size_t>(unit)])));
        addresses[letter] = m_addresses[letterOf(unit)];
        m_letters[static_cast<size_t>(unit)] = letter;
    }
    m_addresses = std::move(addresses);
}

int FindMiniportPort() {
    host::RegKey scsi = host::RegKey::open(host::HKEY_LOCAL_MACHINE, kScsiDeviceMapKey);
    if (!scsi) return -1;
    char name[64];
    for (host::DWORD i = 0;; ++i) {
        host::LONG rc = host::RegEnumKey(scsi.handle(), i, name, sizeof name);
        // Any enumeration error, the end of the subkeys included, means no port.
        if (rc != host::ERROR_SUCCESS) return -1;
        host::RegKey port = host::RegKey::open(host::HKEY_LOCAL_MACHINE, std::string(kScsiDeviceMapKey) + "\\" + name);
        // The subkey's enumeration index is taken as the port number.
        if (port && port.string("Driver") == kMiniportService) return static_cast<int>(i);
    }
}

DriveList FindVirtualDrives(host::DWORD systemKind) {
    return systemKind == host::VER_PLATFORM_WIN32_WINDOWS ? find95() : findNt();
}

bool RescanUnit(const DriveList& drives, host::DWORD systemKind, int unit, bool present) {
    // The Windows 95 kind rescans whatever the unit.
    if (systemKind == host::VER_PLATFORM_WIN32_WINDOWS) return rescan95();
    if (unit < 0) return false;
    return rescanNt(drives, unit, present);
}

}  // namespace common
