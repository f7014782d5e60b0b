/*
 * Writes the virtual drives' system entries. On the 95 kind, it rebuilds the device entries under
 * kDriveEntriesKey, taking the adapter instance from an old entry that already has a letter, or
 * else from the adapter class list. It also writes preferred letters into entries chosen by
 * enumeration index. On NT, it moves each drive's DOS device name in three passes: check
 * everything, remove the old names, then define the new ones and record them under SYSTEM\DISK. It
 * then renames the units in the DriveList and asks the drive service to follow the drive map.
 */
#include "common/drive_entries.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/drive_service.h"
#include "common/product_key.h"
#include "host/drives/drives.h"
#include "host/registry/registry.h"
#include "host/registry/system.h"

namespace common {
namespace {

// Every entry name starts with this, followed by the adapter instance and the two characters that
// driveEntryName appends.
constexpr std::string_view kEntryPrefix = "ROOT&ADAPTER&";

struct StringValue {
    const char* name;
    const char* text;
};
// The strings every new drive entry gets, as the system's CD-ROM class expects them.
constexpr StringValue kEntryStrings[] = {
    {"Class", "CDROM"},
    {"DeviceDesc", "Dediduv  UZ-IDU Drive   "},
    {"HardwareID", "VIRTUAL__CD-ROM_DRIVE____,GenCD,ESDI\\VIRTUAL__CD-ROM_DRIVE____"},
    {"Manufacturer", "Virtual "},
    {"Mfg", "(Standard CD-ROM device)"},
    {"ProductId", " CD-ROM Drive   "},
    {"RevisionLevel", "    "},
};

// Full path of an entry below HKEY_LOCAL_MACHINE.
std::string entryPath(const char* name) { return std::string(kDriveEntriesKey) + "\\" + name; }

// The adapter instance an old entry was made for ("ROOT&ADAPTER&%4s%2s"),
// taken only from entries Windows has given a letter.
std::string instanceFromEntry(const char* name) {
    host::RegKey entry = host::RegKey::open(host::HKEY_LOCAL_MACHINE, entryPath(name));
    // An entry without a current letter names no instance, so the caller moves on to the next
    // entry.
    if (!entry || !entry.value("CurrentDriveLetterAssignment")) return {};
    std::string_view n(name);
    if (n.substr(0, kEntryPrefix.size()) != kEntryPrefix) return {};
    // Example: ROOT&ADAPTER&000200 gives 0002; a name shorter than the prefix plus four characters
    // gives only what is there.
    return std::string(n.substr(kEntryPrefix.size(), 4));
}

// The last adapter entry describing our controller; nullopt when the class key is missing.
std::optional<std::string> instanceFromAdapters() {
    host::RegKey adapters = host::RegKey::open(host::HKEY_LOCAL_MACHINE, kAdapterClassKey);
    // nullopt only when the class key cannot be opened; an existing key without a match gives an
    // empty string, which callers then use as the instance.
    if (!adapters) return std::nullopt;
    std::string found;
    for (const std::string& sub : adapters.subKeys()) {
        host::RegKey adapter = host::RegKey::open(adapters.handle(), sub);
        auto desc = adapter ? adapter.string("DriverDesc") : std::nullopt;
        // Only the first 127 characters of DriverDesc are compared, and a later match overwrites
        // an earlier one, so the last matching subkey in enumeration order wins.
        if (desc && desc->substr(0, 127) == kAdapterDescription) found = sub;
    }
    return found;
}

void writeEntry(host::RegKey& entry, char letter) {
    for (const StringValue& v : kEntryStrings) entry.setString(v.name, v.text);
    // Binary values carry explicit lengths because their bytes include NUL, where a plain literal
    // would stop.
    entry.setBinary("AutoInsertNotification", std::string_view("\x01", 1));
    entry.setBinary("ConfigFlags", std::string_view("\0\0\0\0", 4));
    entry.setBinary("DeviceType", std::string_view("\x05", 1));
    entry.setBinary("Removable", std::string_view("\x01", 1));
    // A zero letter writes no preferred letter; a letter E is written as the two-character string
    // EE.
    if (letter) entry.setString("UserDriveLetterAssignment", std::string(2, letter));
}

bool assign95(int unit, char letter) {
    host::RegKey parent = host::RegKey::open(host::HKEY_LOCAL_MACHINE, kDriveEntriesKey);
    if (!parent || unit < 0) return false;
    char name[256];
    // unit is an enumeration index among the entries, so an index past the last entry fails here.
    if (host::RegEnumKey(parent.handle(), static_cast<host::DWORD>(unit), name, sizeof name) != host::ERROR_SUCCESS)
        return false;
    host::RegKey entry = host::RegKey::open(host::HKEY_LOCAL_MACHINE, entryPath(name));
    return entry && entry.setString("UserDriveLetterAssignment", std::string(2, letter)) == host::ERROR_SUCCESS;
}

// The DOS device a letter names ("" when the letter names none).
std::string dosDeviceOf(char letter) {
    const char name[3] = {letter, ':', 0};
    char target[260];
    // A zero result gives an empty string, which callers treat as no device.
    if (host::QueryDosDevice(name, target, sizeof target) == 0) return {};
    return target;
}

bool assignNt(DriveList& drives, std::string_view wanted, char* taken) {
    const int count = drives.count();
    // wanted must hold exactly one letter per unit.
    if (static_cast<int>(wanted.size()) != count) return false;
    std::string letters(wanted);
    for (char& c : letters) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<std::string> devices;
    for (int unit = 0; unit < count; ++unit) {
        devices.push_back(dosDeviceOf(drives.letterOf(unit)));
        // Every current letter must name a device; otherwise the call fails before anything is
        // changed.
        if (devices.back().empty()) return false;
    }
    // Every wanted letter is free, or held by one of these drives (which all
    // move), and no two units want the same one: else nothing is touched.
    for (int unit = 0; unit < count; ++unit) {
        const char letter = letters[static_cast<std::size_t>(unit)];
        // A free letter gives an empty device string, which never matches, since drives without a
        // device were rejected above.
        const bool ours = std::find(devices.begin(), devices.end(), dosDeviceOf(letter)) != devices.end();
        const bool held = ours ? false : host::Drives::find(letter).has_value();
        // letters.find returns the first position of a letter, so a repeat is caught at its second
        // unit: for EEF, unit 1 finds E at 0 and reports E.
        if (letter < 'A' || letter > 'Z' || held || letters.find(letter) != static_cast<std::size_t>(unit)) {
            if (taken) *taken = letter;
            return false;
        }
    }
    // All old names are removed first, so letters that change hands among these drives (D,E
    // becoming E,F) are free before any new name is defined. A unit that keeps its letter is not
    // removed. A failed removal ends the call with some names already removed.
    for (int unit = 0; unit < count; ++unit) {
        const char name[3] = {drives.letterOf(unit), ':', 0};
        if (letters[static_cast<std::size_t>(unit)] != name[0] &&
            !host::DefineDosDevice(host::DDD_REMOVE_DEFINITION, name, {}))
            return false;
    }
    host::RegKey disk = host::RegKey::create(host::HKEY_LOCAL_MACHINE, kSystemDiskKey);
    bool ok = disk.valid();
    for (int unit = 0; unit < count; ++unit) {
        const char name[3] = {letters[static_cast<std::size_t>(unit)], ':', 0};
        const std::string& device = devices[static_cast<std::size_t>(unit)];
        // A failed definition makes the result false, but the remaining units are still defined.
        if (!host::DefineDosDevice(host::DDD_RAW_TARGET_PATH, name, device)) {
            ok = false;
            continue;
        }
        // Recorded as the device path mapped to its letter, such as \Device\SolvaneCd0 to H:.
        if (disk) ok = disk.setString(device, name) == host::ERROR_SUCCESS && ok;
    }
    // Runs even when ok is false, so the list carries the wanted letters either way.
    drives.renameUnits(letters);
    // The drive service serves the letters as the drive map now names them.
    serviceFollowDriveMap();
    return ok;
}

}  // namespace

std::string driveEntryName(std::string_view adapterInstance, int index) {
    // The index becomes a single character counted from '0', so index 10 gives ':'. Example: with
    // instance 0002, index 2 gives ROOT&ADAPTER&000220.
    return std::string(kEntryPrefix) + std::string(adapterInstance) + static_cast<char>('0' + index) + "0";
}

bool RebuildDriveEntries(host::DWORD systemKind, int count, std::string_view letters) {
    if (systemKind != host::VER_PLATFORM_WIN32_WINDOWS) return false;
    host::RegKey parent = host::RegKey::open(host::HKEY_LOCAL_MACHINE, kDriveEntriesKey);
    if (!parent) return false;
    std::string instance;
    char name[256];
    // Always reads index 0, because each deleted tree shifts the remaining keys down; the instance
    // comes from the first entry that yields one. Stopping on a failed delete also keeps the loop
    // from reading the same key forever.
    while (host::RegEnumKey(parent.handle(), 0, name, sizeof name) == host::ERROR_SUCCESS) {
        if (instance.empty()) instance = instanceFromEntry(name);
        if (host::RegDeleteTree(host::HKEY_LOCAL_MACHINE, entryPath(name)) != host::ERROR_SUCCESS) return false;
    }
    if (instance.empty()) {
        auto fromAdapters = instanceFromAdapters();
        if (!fromAdapters) return false;
        instance = *fromAdapters;
    }
    for (int i = 0; i < count; ++i) {
        host::RegKey entry = host::RegKey::create(parent.handle(), driveEntryName(instance, i));
        if (!entry) return false;
        // Drives past the end of letters get 0, so no preferred letter is written for them.
        writeEntry(entry, static_cast<size_t>(i) < letters.size() ? letters[static_cast<size_t>(i)] : 0);
    }
    writeProductDword(kNeedReboot, 1);
    return true;
}

bool AssignDriveLetter(DriveList& drives, host::DWORD systemKind, int unit, char letter, char* taken) {
    if (systemKind == host::VER_PLATFORM_WIN32_WINDOWS) return assign95(unit, letter);
    // letterOf gives 0 for a unit outside the list, which fails the call before letters is
    // indexed.
    if (!drives.letterOf(unit)) return false;
    std::string letters = drives.letters();
    letters[static_cast<std::size_t>(unit)] = letter;
    return assignNt(drives, letters, taken);
}

bool AssignDriveLetters(DriveList& drives, host::DWORD systemKind, std::string_view letters, char* taken) {
    if (static_cast<int>(letters.size()) != drives.count()) return false;
    if (systemKind != host::VER_PLATFORM_WIN32_WINDOWS) return assignNt(drives, letters, taken);
    bool ok = true;
    // assign95 is evaluated before ok, so every unit is tried even after one fails.
    for (int unit = 0; unit < drives.count(); ++unit) ok = assign95(unit, letters[static_cast<std::size_t>(unit)]) && ok;
    return ok;
}

bool SetAutoInsert(host::DWORD systemKind, int flag) {
    if (systemKind != host::VER_PLATFORM_WIN32_WINDOWS) return false;
    host::RegKey parent = host::RegKey::open(host::HKEY_LOCAL_MACHINE, kDriveEntriesKey);
    if (!parent) return false;
    for (const std::string& sub : parent.subKeys()) {
        host::RegKey entry = host::RegKey::open(parent.handle(), sub);
        if (!entry) return false;
        // Any nonzero flag writes the byte 1; the explicit length keeps the zero byte in the
        // value.
        entry.setBinary("AutoInsertNotification", std::string_view(flag ? "\x01" : "\x00", 1));
        entry.setString("SCSILUN", "0");
        entry.setString("SCSITargetID", "0");
    }
    return true;
}

}  // namespace common
