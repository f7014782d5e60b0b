#include "common/drive_entries.h"

#include <cstdio>
#include <cstring>

#include "common/product_key.h"
#include "host/drives.h"
#include "host/registry.h"
#include "host/system.h"

namespace common {
namespace {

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

std::string entryPath(const char* name) { return std::string(kDriveEntriesKey) + "\\" + name; }

// The adapter instance an old entry was made for ("ROOT&ADAPTER&%4s%2s"),
// taken only from entries Windows has given a letter.
std::string instanceFromEntry(const char* name) {
    host::RegKey entry = host::RegKey::open(host::HKEY_LOCAL_MACHINE, entryPath(name));
    if (!entry || !entry.value("CurrentDriveLetterAssignment")) return {};
    std::string_view n(name);
    if (n.substr(0, kEntryPrefix.size()) != kEntryPrefix) return {};
    return std::string(n.substr(kEntryPrefix.size(), 4));
}

// The last adapter entry describing our controller; nullopt when the class key is missing.
std::optional<std::string> instanceFromAdapters() {
    host::RegKey adapters = host::RegKey::open(host::HKEY_LOCAL_MACHINE, kAdapterClassKey);
    if (!adapters) return std::nullopt;
    std::string found;
    for (const std::string& sub : adapters.subKeys()) {
        host::RegKey adapter = host::RegKey::open(adapters.handle(), sub);
        auto desc = adapter ? adapter.string("DriverDesc") : std::nullopt;
        if (desc && desc->substr(0, 127) == kAdapterDescription) found = sub;
    }
    return found;
}

void writeEntry(host::RegKey& entry, char letter) {
    for (const StringValue& v : kEntryStrings) entry.setString(v.name, v.text);
    entry.setBinary("AutoInsertNotification", std::string_view("\x01", 1));
    entry.setBinary("ConfigFlags", std::string_view("\0\0\0\0", 4));
    entry.setBinary("DeviceType", std::string_view("\x05", 1));
    entry.setBinary("Removable", std::string_view("\x01", 1));
    if (letter) entry.setString("UserDriveLetterAssignment", std::string(2, letter));
}

bool assign95(int unit, char letter) {
    host::RegKey parent = host::RegKey::open(host::HKEY_LOCAL_MACHINE, kDriveEntriesKey);
    if (!parent || unit < 0) return false;
    char name[256];
    if (host::RegEnumKey(parent.handle(), static_cast<host::DWORD>(unit), name, sizeof name) != host::ERROR_SUCCESS)
        return false;
    host::RegKey entry = host::RegKey::open(host::HKEY_LOCAL_MACHINE, entryPath(name));
    return entry && entry.setString("UserDriveLetterAssignment", std::string(2, letter)) == host::ERROR_SUCCESS;
}

bool assignNt(DriveList& drives, int unit, char letter) {
    char oldName[4], newName[4], target[128];
    std::snprintf(oldName, sizeof oldName, "%c:", drives.letterOf(unit));
    std::snprintf(newName, sizeof newName, "%c:", letter);
    if (!drives.letterOf(unit) || host::QueryDosDevice(oldName, target, sizeof target) == 0) return false;
    std::string device(target);
    if (!host::DefineDosDevice(host::DDD_REMOVE_DEFINITION, oldName, {})) return false;
    if (!host::DefineDosDevice(host::DDD_RAW_TARGET_PATH, newName, device)) return false;
    host::RegKey disk = host::RegKey::create(host::HKEY_LOCAL_MACHINE, kSystemDiskKey);
    if (!disk || disk.setString(device, newName) != host::ERROR_SUCCESS) return false;
    drives.renameUnit(unit, letter);
    return true;
}

}  // namespace

std::string driveEntryName(std::string_view adapterInstance, int index) {
    return std::string(kEntryPrefix) + std::string(adapterInstance) + static_cast<char>('0' + index) + "0";
}

bool RebuildDriveEntries(host::DWORD systemKind, int count, std::string_view letters) {
    if (systemKind != host::VER_PLATFORM_WIN32_WINDOWS) return false;
    host::RegKey parent = host::RegKey::open(host::HKEY_LOCAL_MACHINE, kDriveEntriesKey);
    if (!parent) return false;
    std::string instance;
    char name[256];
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
        writeEntry(entry, static_cast<size_t>(i) < letters.size() ? letters[static_cast<size_t>(i)] : 0);
    }
    writeProductDword(kNeedReboot, 1);
    return true;
}

bool AssignDriveLetter(DriveList& drives, host::DWORD systemKind, int unit, char letter) {
    if (systemKind == host::VER_PLATFORM_WIN32_WINDOWS) return assign95(unit, letter);
    return assignNt(drives, unit, letter);
}

bool SetAutoInsert(host::DWORD systemKind, int flag) {
    if (systemKind != host::VER_PLATFORM_WIN32_WINDOWS) return false;
    host::RegKey parent = host::RegKey::open(host::HKEY_LOCAL_MACHINE, kDriveEntriesKey);
    if (!parent) return false;
    for (const std::string& sub : parent.subKeys()) {
        host::RegKey entry = host::RegKey::open(parent.handle(), sub);
        if (!entry) return false;
        entry.setBinary("AutoInsertNotification", std::string_view(flag ? "\x01" : "\x00", 1));
        entry.setString("SCSILUN", "0");
        entry.setString("SCSITargetID", "0");
    }
    return true;
}

}  // namespace common
