/*
 * Keeps the DOS drive map as symbolic links in the dosdevices folder of the host root and answers
 * the Win32 drive queries from it. Most map functions call ensureDefaults first, directly or
 * through list, so the c: and z: links and the one-off device-layout conversion exist before any
 * link is read. list merges the x: folder links and x:: raw links into one entry per letter and
 * fills type and label from registry settings. It then overlays the in-memory process drives,
 * which win over any link of the same letter. The Win32 functions turn a root string into a letter
 * and look it up with find; CD-ROM drives with a raw target are measured from their ISO 9660
 * primary volume, folder drives with statvfs.
 */
#include "host/drives/drives.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "host/drives/cd_drive_device.h"
#include "host/drives/cd_image.h"
#include "host/base/device_events.h"
#include "host/drives/dos_path.h"
#include "host/drives/iso9660.h"
#include "host/registry/registry.h"
#include "host/root/root.h"
#include "host/registry/system.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// While this file exists in dosdevices, ensureDefaults skips creating the default links and only
// runs the layout conversion.
constexpr const char* kDefaultsMarker = ".defaults-created";
// Set once a root's device drives follow the `x:` folder / `x::` device layout.
constexpr const char* kDeviceLayoutMarker = ".device-links";

// Registry key paths under the host settings key; each key holds one value per drive, named like
// "C:".
std::string settingsKey(std::string_view leaf) { return std::string(kHostSettingsKey) + "\\" + std::string(leaf); }
const std::string kTypesKey = settingsKey("Drives");
const std::string kLabelsKey = settingsKey("Drive Labels");
const std::string kSerialsKey = settingsKey("Drive Serials");

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Upper-cases a drive letter. Any character outside A..Z yields 0, which callers treat as an
// invalid drive.
char normalLetter(char letter) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    return c >= 'A' && c <= 'Z' ? c : 0;
}

std::string driveName(char letter) { return std::string{letter, ':'}; }

// The drives of this process (Drives::addProcessDrive): letter -> image.
std::mutex g_processDrivesMutex;
// Guarded by g_processDrivesMutex. The stored path is absolute unless fs::absolute failed, in
// which case it is kept as given.
std::map<char, fs::path> g_processDrives;

std::optional<fs::path> processDrive(char letter) {
    std::lock_guard lock(g_processDrivesMutex);
    auto it = g_processDrives.find(letter);
    return it == g_processDrives.end() ? std::nullopt : std::optional<fs::path>(it->second);
}

std::optional<std::string> readLink(const fs::path& link) {
    char buffer[4096];
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    // A result that fills the whole buffer may be cut short, so it is refused. A missing path or a
    // non-link also gives nullopt.
    if (n < 0 || n == static_cast<ssize_t>(sizeof buffer)) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

// Replaces `link` atomically (a new link renamed over the old one).
LONG writeLink(const fs::path& link, const std::string& target) {
    // The process id plus a per-process counter keeps temporary names apart across processes and
    // threads that share the root.
    static std::atomic<unsigned> counter{0};
    std::error_code ec;
    fs::create_directories(link.parent_path(), ec);
    auto temp = link.parent_path() /
                (".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
    if (::symlink(target.c_str(), temp.c_str()) != 0) return ERROR_ACCESS_DENIED;
    // rename replaces an existing link in one step, so a reader sees either the old target or the
    // new one and never an unmapped letter. On failure the temporary link is unlinked so it does
    // not linger in dosdevices.
    if (::rename(temp.c_str(), link.c_str()) != 0) {
        ::unlink(temp.c_str());
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

// Absolute host folder of an `x:` link text; nullopt for a raw `\...` target.
std::optional<fs::path> linkFolder(const std::string& text) {
    if (text.empty() || text[0] == '\\') return std::nullopt;
    fs::path target(text);
    // A relative target such as ../drive_c is relative to the dosdevices folder where the link
    // lives, not to the working directory, and it is normalised afterwards.
    if (target.is_relative()) target = dosDevicesPath() / target;
    return target.lexically_normal();
}

bool isDevicePath(const std::optional<std::string>& text) { return text && !text->empty() && (*text)[0] == '\\'; }

// Type used when no registry setting exists. A device path in x:: means CD-ROM, and a folder link
// means fixed, even when an image also sits in x::. Anything else, such as a raw image alone or an
// x: link holding a device path, means CD-ROM.
UINT defaultType(const DriveEntry& entry) {
    if (isDevicePath(entry.raw)) return DRIVE_CDROM;
    if (entry.folder && linkFolder(*entry.folder)) return DRIVE_FIXED;
    return DRIVE_CDROM;
}

std::optional<std::string> setting(const std::string& key, char letter) {
    auto k = RegKey::open(HKEY_LOCAL_MACHINE, key);
    // A missing key or value gives nullopt.
    return k ? k.string(driveName(letter)) : std::nullopt;
}

LONG writeSetting(const std::string& key, char letter, std::string_view value) {
    LONG error = ERROR_SUCCESS;
    auto k = RegKey::create(HKEY_LOCAL_MACHINE, key, &error);
    return k ? k.setString(driveName(letter), value) : error;
}

// Accepts a drive name (letter plus colon) or a device name of 1 to 64 characters made of letters,
// digits and _$.-. Names may not start with a dot, which keeps the dot-named marker files and
// temporary links out of QueryDosDevice listings.
bool validDeviceName(std::string_view name) {
    if (name.size() == 2 && name[1] == ':') return normalLetter(name[0]) != 0;
    if (name.empty() || name.size() > 64 || name[0] == '.') return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("_$.-", c)) return false;
    return true;
}

// The letter of a root string ("C:\", "C:", "c:/"); the current drive for an empty root.
char rootLetter(std::string_view root) {
    // An empty root means the drive that holds the process's working directory, found by mapping
    // that directory back to a DOS path; the result is 0 if it lies on no drive.
    if (root.empty()) {
        std::error_code ec;
        auto dos = DosPath::fromHost(fs::current_path(ec));
        return dos ? DosPath::driveLetter(*dos) : 0;
    }
    // Only "C:", "C:\" and "C:/" are accepted; "C:\x" has size 4 and yields 0.
    if (root.size() < 2 || root.size() > 3 || root[1] != ':') return 0;
    if (root.size() == 3 && root[2] != '\\' && root[2] != '/') return 0;
    return normalLetter(root[0]);
}

bool isUncRoot(std::string_view root) { return root.size() > 2 && root[0] == '\\' && root[1] == '\\'; }

// Reads the primary volume of a CD drive's disc. Without a raw target, a drive whose x:: link
// holds a device path is read through that device. Otherwise the image is opened and its first
// data track is read as user data. A missing image gives not ready; a missing data track or volume
// gives unrecognized volume.
std::optional<iso9660::PrimaryVolume> cdVolume(char letter, LONG* error) {
    auto raw = Drives::rawTarget(letter);
    if (!raw) {
        // A drive of the drive service: read through its own device, so the
        // label does not depend on the disc's files being mounted.
        if (isDevicePath(readLink(dosDevicesPath() / (lower(driveName(letter)) + ":"))))
            return cd::readDeviceVolume(letter, error);
        return *error = ERROR_NOT_READY, std::nullopt;
    }
    std::string message;
    auto image = cd::CdImage::open(*raw, &message);
    if (!image) return *error = ERROR_NOT_READY, std::nullopt;
    const auto* track = image->firstDataTrack();
    if (!track) return *error = ERROR_UNRECOGNIZED_VOLUME, std::nullopt;
    auto volume = iso9660::readTrackVolume(
        [&](std::uint32_t lba, unsigned char* out) {
            std::size_t got = 0;
            // A sector counts only when the full iso9660::kSectorSize bytes came back, so a short
            // read fails the volume lookup.
            return image->readSector(lba, cd::SectorFormat::UserData, out, iso9660::kSectorSize, &got) ==
                       ERROR_SUCCESS &&
                   got == iso9660::kSectorSize;
        },
        track->startLba, &message);
    if (!volume) *error = ERROR_UNRECOGNIZED_VOLUME;
    return volume;
}

bool copyText(const std::string& text, char* out, DWORD size) {
    // A null buffer means the caller does not want this string and is not an error. Otherwise the
    // text and its NUL must fit in size bytes, so a 5-character label needs 6.
    if (!out) return true;
    if (text.size() + 1 > size) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

BOOL failWith(LONG error) {
    SetLastError(static_cast<DWORD>(error));
    return 0;
}

// Saturates at 0xFFFFFFFF instead of wrapping, so a very large disk reports the largest count.
DWORD clamp32(std::uint64_t value) { return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(value); }

}  // namespace

namespace {

// A drive of a `\Device\...` target keeps it in `x::` and shows its files
// through `x:`, the folder media/X where the drive service mounts the disc
// (Wine's convention: `x:` is the drive's folder, `x::` its device).
LONG linkDevice(char letter, const std::string& device) {
    // base is dosdevices/x. The media folder is created first. The device path goes into x::
    // before x: is pointed at ../media/X, each through an atomic replace, and the first failure is
    // returned.
    const auto base = dosDevicesPath() / lower(driveName(letter));
    std::error_code ec;
    fs::create_directories(mediaPath(letter), ec);
    if (LONG rc = writeLink(base.string() + ":", device); rc != ERROR_SUCCESS) return rc;
    return writeLink(base, "../media/" + std::string(1, letter));
}

// Roots made before that layout held the device in `x:`: converted once.
void convertDeviceLinks(const fs::path& dir) {
    struct stat st;
    // The marker makes the conversion run once per root.
    if (::stat((dir / kDeviceLayoutMarker).c_str(), &st) == 0) return;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(dir, ec)) {
        const auto name = item.path().filename().string();
        if (name.size() != 2 || name[1] != ':' || !normalLetter(name[0])) continue;
        auto text = readLink(item.path());
        // Only an x: link that holds a device path and has no x:: yet is converted. lstat counts a
        // dangling x:: as present.
        if (isDevicePath(text) && ::lstat((item.path().string() + ":").c_str(), &st) != 0)
            linkDevice(normalLetter(name[0]), *text);
    }
    // The marker is written whatever the linkDevice results were, so the conversion does not run
    // again.
    if (FILE* marker = std::fopen((dir / kDeviceLayoutMarker).c_str(), "w")) std::fclose(marker);
}

}  // namespace

void Drives::ensureDefaults() {
    auto dir = dosDevicesPath();
    struct stat st;
    // Once the marker exists, a call costs a stat or two plus the conversion check.
    if (::stat((dir / kDefaultsMarker).c_str(), &st) == 0) return convertDeviceLinks(dir);
    std::error_code ec;
    fs::create_directories(dir, ec);
    fs::create_directories(rootPath() / "drive_c", ec);
    // lstat keeps an existing c: or z: link even when its target is missing, so this function
    // never replaces a mapping already in place.
    if (::lstat((dir / "c:").c_str(), &st) != 0) ::symlink("../drive_c", (dir / "c:").c_str());
    if (::lstat((dir / "z:").c_str(), &st) != 0) ::symlink("/", (dir / "z:").c_str());
    if (FILE* marker = std::fopen((dir / kDefaultsMarker).c_str(), "w")) std::fclose(marker);
    convertDeviceLinks(dir);
}

std::vector<DriveEntry> Drives::list() {
    ensureDefaults();
    std::map<char, DriveEntry> found;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(dosDevicesPath(), ec)) {
        auto name = item.path().filename().string();
        bool folderLink = name.size() == 2 && name[1] == ':';
        bool rawLink = name.size() == 3 && name[1] == ':' && name[2] == ':';
        // Only a: to z: and a:: to z:: in lower case are drive links. Other device names are
        // skipped, and an unreadable link is dropped.
        if ((!folderLink && !rawLink) || name[0] < 'a' || name[0] > 'z') continue;
        auto text = readLink(item.path());
        if (!text) continue;
        char letter = normalLetter(name[0]);
        // x: and x:: of one letter fill the same entry, so a letter with both links has both
        // folder and raw set.
        auto& entry = found[letter];
        entry.letter = letter;
        (folderLink ? entry.folder : entry.raw) = *text;
    }
    std::vector<DriveEntry> entries;
    for (auto& [letter, entry] : found) {
        // A missing or unrecognised type setting gives DRIVE_UNKNOWN, which falls back to
        // defaultType.
        entry.type = typeFromName(setting(kTypesKey, letter).value_or(""));
        if (entry.type == DRIVE_UNKNOWN) entry.type = defaultType(entry);
        entry.label = setting(kLabelsKey, letter).value_or("");
        entries.push_back(std::move(entry));
    }
    // Process drives replace any map entry of the same letter. Each becomes a CD-ROM entry with
    // only a raw target, no folder and an empty label.
    std::lock_guard lock(g_processDrivesMutex);
    for (const auto& [letter, image] : g_processDrives) {
        // A letter the map gained meanwhile stays this process's drive here.
        std::erase_if(entries, [letter = letter](const DriveEntry& e) { return e.letter == letter; });
        entries.push_back({letter, std::nullopt, image.string(), DRIVE_CDROM, {}});
    }
    // found was already ordered by std::map, but the appended process drives need the sort.
    std::sort(entries.begin(), entries.end(), [](const DriveEntry& a, const DriveEntry& b) { return a.letter < b.letter; });
    return entries;
}

std::optional<DriveEntry> Drives::find(char letter) {
    letter = normalLetter(letter);
    // Goes through list, so it runs ensureDefaults, sees process drives and rereads the links and
    // registry on each call.
    for (auto& entry : list())
        if (entry.letter == letter) return entry;
    return std::nullopt;
}

std::optional<fs::path> Drives::folder(char letter) {
    ensureDefaults();
    letter = normalLetter(letter);
    // A process drive hides any folder link of the same letter, matching list().
    if (!letter || processDrive(letter)) return std::nullopt;
    auto text = readLink(dosDevicesPath() / lower(driveName(letter)));
    return text ? linkFolder(*text) : std::nullopt;
}

std::optional<fs::path> Drives::rawTarget(char letter) {
    ensureDefaults();
    letter = normalLetter(letter);
    if (!letter) return std::nullopt;
    // A process drive's image takes precedence over the x:: link.
    if (auto image = processDrive(letter)) return image;
    auto text = readLink(dosDevicesPath() / (lower(driveName(letter)) + ":"));
    // A device path in x:: is no host file and gives nullopt; cdVolume then reads through the
    // device instead.
    if (!text || text->empty() || (*text)[0] == '\\') return std::nullopt;
    fs::path target(*text);
    return target.is_relative() ? (dosDevicesPath() / target).lexically_normal() : target;
}

LONG Drives::setFolder(char letter, const fs::path& folder) {
    ensureDefaults();
    letter = normalLetter(letter);
    if (!letter) return ERROR_INVALID_DRIVE;
    std::error_code ec;
    // The folder must exist now. It is stored absolute and normalised, so a later change of
    // working directory does not move the drive.
    if (!fs::is_directory(folder, ec)) return ERROR_PATH_NOT_FOUND;
    return writeLink(dosDevicesPath() / lower(driveName(letter)), fs::absolute(folder, ec).lexically_normal());
}

LONG Drives::setRawTarget(char letter, const fs::path& imageOrDevice) {
    ensureDefaults();
    letter = normalLetter(letter);
    if (!letter) return ERROR_INVALID_DRIVE;
    std::error_code ec;
    // The image or device must exist and must not be a folder.
    if (!fs::exists(imageOrDevice, ec) || fs::is_directory(imageOrDevice, ec)) return ERROR_PATH_NOT_FOUND;
    return writeLink(dosDevicesPath() / (lower(driveName(letter)) + ":"),
                     fs::absolute(imageOrDevice, ec).lexically_normal());
}

LONG Drives::remove(char letter) {
    ensureDefaults();
    letter = normalLetter(letter);
    if (!letter) return ERROR_INVALID_DRIVE;
    // An unknown letter fails before anything is touched. Both links are then unlinked whether or
    // not each exists.
    if (!find(letter)) return ERROR_FILE_NOT_FOUND;
    auto base = dosDevicesPath() / lower(driveName(letter));
    ::unlink(base.c_str());
    ::unlink((base.string() + ":").c_str());
    // The type, label and serial settings go too, so a later drive on this letter starts from the
    // defaults.
    for (const auto& key : {kTypesKey, kLabelsKey, kSerialsKey})
        if (auto k = RegKey::open(HKEY_LOCAL_MACHINE, key)) k.deleteValue(driveName(letter));
    return ERROR_SUCCESS;
}

LONG Drives::addProcessDrive(char letter, const fs::path& image) {
    letter = normalLetter(letter);
    if (!letter) return ERROR_INVALID_DRIVE;
    std::error_code ec;
    if (!fs::is_regular_file(image, ec)) return ERROR_PATH_NOT_FOUND;
    // find covers both the map and current process drives. The emplace result below also reports a
    // letter taken by another thread between this check and the lock.
    if (find(letter)) return ERROR_ALREADY_EXISTS;
    std::lock_guard lock(g_processDrivesMutex);
    const fs::path absolute = fs::absolute(image, ec);
    return g_processDrives.emplace(letter, ec ? image : absolute).second ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
}

LONG Drives::removeProcessDrive(char letter) {
    std::lock_guard lock(g_processDrivesMutex);
    return g_processDrives.erase(normalLetter(letter)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

bool Drives::isProcessDrive(char letter) { return processDrive(normalLetter(letter)).has_value(); }

LONG Drives::setType(char letter, UINT type) {
    letter = normalLetter(letter);
    if (!letter) return ERROR_INVALID_DRIVE;
    // typeName answers "unknown" for any type it does not list, such as DRIVE_NO_ROOT_DIR, so
    // those are refused.
    if (typeName(type) == "unknown") return ERROR_INVALID_PARAMETER;
    return writeSetting(kTypesKey, letter, typeName(type));
}

LONG Drives::setLabel(char letter, std::string_view label) {
    letter = normalLetter(letter);
    if (!letter) return ERROR_INVALID_DRIVE;
    // At most 32 bytes with no embedded NUL; an empty label is accepted and stored.
    if (label.size() > 32 || label.find('\0') != std::string_view::npos) return ERROR_INVALID_NAME;
    return writeSetting(kLabelsKey, letter, label);
}

UINT Drives::typeFromName(std::string_view name) {
    static const std::pair<std::string_view, UINT> names[] = {{"removable", DRIVE_REMOVABLE}, {"fixed", DRIVE_FIXED},
                                                              {"remote", DRIVE_REMOTE},       {"cdrom", DRIVE_CDROM},
                                                              {"ramdisk", DRIVE_RAMDISK}};
    // The name is lower-cased before comparing, so "CDROM" yields DRIVE_CDROM.
    for (auto [text, type] : names)
        if (lower(name) == text) return type;
    return DRIVE_UNKNOWN;
}

std::string_view Drives::typeName(UINT type) {
    switch (type) {
        case DRIVE_REMOVABLE: return "removable";
        case DRIVE_FIXED: return "fixed";
        case DRIVE_REMOTE: return "remote";
        case DRIVE_CDROM: return "cdrom";
        case DRIVE_RAMDISK: return "ramdisk";
        default: return "unknown";
    }
}

std::optional<std::string> Drives::volumeLabel(char letter, LONG* error) {
    LONG local = ERROR_SUCCESS;
    // err refers to the caller's slot or to a local, so the code below can assign it even when
    // error is null.
    LONG& err = error ? *error : local;
    auto entry = find(letter);
    if (!entry) return err = ERROR_INVALID_DRIVE, std::nullopt;
    // Only a CD-ROM drive with a raw target reports its disc's volume identifier. Every other
    // drive reports the label setting, which may be empty.
    if (entry->type == DRIVE_CDROM && entry->raw) {
        auto volume = cdVolume(entry->letter, &err);
        if (!volume) return std::nullopt;
        err = ERROR_SUCCESS;
        return volume->volumeId;
    }
    err = ERROR_SUCCESS;
    return entry->label;
}

std::optional<int> Drives::audioTrackCount(char letter) {
    auto entry = find(letter);
    if (!entry || entry->type != DRIVE_CDROM || !entry->raw) return std::nullopt;
    std::vector<bool> data;  // per track: a data track
    // An image is read from its track layout. A drive without a host raw target, such as one whose
    // x:: holds a device path, is asked for its table of contents instead.
    if (auto raw = rawTarget(entry->letter)) {
        std::string message;
        auto image = cd::CdImage::open(*raw, &message);
        if (!image) return std::nullopt;
        for (const auto& t : image->layout().tracks) data.push_back(t.mode != cd::TrackMode::Audio);
    } else {
        LONG error = ERROR_SUCCESS;
        auto toc = cd::readDeviceToc(entry->letter, &error);
        if (!toc) return std::nullopt;
        for (const auto& t : toc->tracks) data.push_back(t.isData());
    }
    // No tracks at all, or any data track, gives nullopt; a disc of 12 audio tracks gives 12.
    if (data.empty() || std::find(data.begin(), data.end(), true) != data.end()) return std::nullopt;
    return static_cast<int>(data.size());
}

DWORD GetLogicalDrives() {
    DWORD mask = 0;
    // Bit 0 is A and bit 2 is C, so drives C: and Z: give 0x2000004.
    for (const auto& entry : Drives::list()) mask |= 1u << (entry.letter - 'A');
    return mask;
}

DWORD GetLogicalDriveStrings(DWORD bufferLength, char* buffer) {
    std::string strings;
    for (const auto& entry : Drives::list()) {
        strings += driveName(entry.letter) + "\\";
        strings.push_back('\0');
    }
    // If the buffer is too small or null, the call returns the size needed, including the final
    // NUL. C: and Z: make "C:\<NUL>Z:\<NUL>", 8 characters, so 9 is needed, and 8 is returned on
    // success.
    if (strings.size() + 1 > bufferLength || !buffer) return static_cast<DWORD>(strings.size() + 1);
    std::memcpy(buffer, strings.data(), strings.size());
    buffer[strings.size()] = '\0';
    return static_cast<DWORD>(strings.size());
}

UINT GetDriveType(std::string_view root) {
    // A UNC root is remote when the share's host folder exists, and no root directory otherwise.
    if (isUncRoot(root)) {
        auto folder = DosPath::toHost(root);
        std::error_code ec;
        return folder && fs::is_directory(*folder, ec) ? DRIVE_REMOTE : DRIVE_NO_ROOT_DIR;
    }
    char letter = rootLetter(root);
    auto entry = letter ? Drives::find(letter) : std::nullopt;
    if (!entry) return DRIVE_NO_ROOT_DIR;
    // A folder drive whose folder is gone reports no root directory. A drive with a raw target
    // reports its type even when no disc can be read.
    if (!entry->raw) {
        auto folder = entry->folder ? linkFolder(*entry->folder) : std::nullopt;
        std::error_code ec;
        if (folder && !fs::is_directory(*folder, ec)) return DRIVE_NO_ROOT_DIR;
    }
    return entry->type;
}

BOOL GetVolumeInformation(std::string_view root, char* volumeName, DWORD volumeNameSize, DWORD* serialNumber,
                          DWORD* maxComponentLength, DWORD* fileSystemFlags, char* fileSystemName,
                          DWORD fileSystemNameSize) {
    char letter = rootLetter(root);
    auto entry = letter ? Drives::find(letter) : std::nullopt;
    if (!entry) return failWith(ERROR_PATH_NOT_FOUND);
    std::string label, fsName;
    DWORD serial = 0, flags = 0, maxLength = 255;
    // CD: the label and serial come from the disc, with CDFS, read-only case-sensitive flags and
    // 110 as the longest name component.
    if (entry->type == DRIVE_CDROM && entry->raw) {
        LONG error = ERROR_SUCCESS;
        auto volume = cdVolume(letter, &error);
        if (!volume) return failWith(error);
        label = volume->volumeId;
        serial = volume->serialNumber;
        fsName = "CDFS";
        flags = FILE_CASE_SENSITIVE_SEARCH | FILE_READ_ONLY_VOLUME;
        maxLength = 110;
    } else {
        auto folder = Drives::folder(letter);
        struct statvfs vfs;
        if (!folder || ::statvfs(folder->c_str(), &vfs) != 0) return failWith(ERROR_NOT_READY);
        label = entry->label;
        auto fsid = static_cast<std::uint64_t>(vfs.f_fsid);
        // The 64-bit file-system id is folded into 32 bits by XOR of its halves, so
        // 0x0000000100000002 gives 3. A DWORD in the serials setting overrides the result.
        serial = static_cast<DWORD>(fsid ^ (fsid >> 32));
        if (auto k = RegKey::open(HKEY_LOCAL_MACHINE, kSerialsKey))
            serial = k.dword(driveName(letter)).value_or(serial);
        fsName = System::kind() == VER_PLATFORM_WIN32_NT ? "NTFS" : "FAT";
        flags = FILE_CASE_PRESERVED_NAMES;
    }
    // The strings are copied before the numeric outputs, so a too-small buffer fails the call
    // before serial, length and flags are set.
    if (!copyText(label, volumeName, volumeNameSize) || !copyText(fsName, fileSystemName, fileSystemNameSize))
        return failWith(ERROR_INSUFFICIENT_BUFFER);
    if (serialNumber) *serialNumber = serial;
    if (maxComponentLength) *maxComponentLength = maxLength;
    if (fileSystemFlags) *fileSystemFlags = flags;
    return 1;
}

namespace {

// Counts are in clusters of unit bytes; available is the part an unprivileged user may use.
struct Space {
    std::uint64_t unit = 0;  // bytes per cluster
    std::uint64_t total = 0, free = 0, available = 0;  // clusters
};

std::optional<Space> spaceOf(char letter, const std::optional<fs::path>& folder, LONG* error) {
    auto entry = letter ? Drives::find(letter) : std::nullopt;
    if (entry && entry->type == DRIVE_CDROM && entry->raw) {
        auto volume = cdVolume(letter, error);
        if (!volume) return std::nullopt;
        // A CD is counted in 2048-byte units with nothing free: 300000 blocks of 2048 bytes give
        // 300000 units.
        return Space{2048, std::uint64_t{volume->volumeSpaceSize} * volume->logicalBlockSize / 2048, 0, 0};
    }
    struct statvfs vfs;
    if (!folder || ::statvfs(folder->c_str(), &vfs) != 0) return *error = ERROR_PATH_NOT_FOUND, std::nullopt;
    // statvfs counts blocks in f_frsize units; f_bsize is used when that is 0.
    std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    return Space{unit, vfs.f_blocks, vfs.f_bfree, vfs.f_bavail};
}

}  // namespace

BOOL GetDiskFreeSpace(std::string_view root, DWORD* sectorsPerCluster, DWORD* bytesPerSector, DWORD* freeClusters,
                      DWORD* totalClusters) {
    char letter = rootLetter(root);
    LONG error = ERROR_PATH_NOT_FOUND;
    auto space = letter ? spaceOf(letter, Drives::folder(letter), &error) : std::nullopt;
    if (!space) return failWith(error);
    // A CD result (2048-byte units, none free) reports 2048-byte sectors, anything else 512. A
    // 4096-byte unit then gives 8 sectors per cluster, and a unit smaller than a sector still
    // reports 1.
    DWORD sectorSize = space->unit == 2048 && space->free == 0 ? 2048 : 512;
    if (bytesPerSector) *bytesPerSector = sectorSize;
    if (sectorsPerCluster) *sectorsPerCluster = static_cast<DWORD>(std::max<std::uint64_t>(1, space->unit / sectorSize));
    // Free clusters are those available to unprivileged users (f_bavail), not f_bfree.
    if (freeClusters) *freeClusters = clamp32(space->available);
    if (totalClusters) *totalClusters = clamp32(space->total);
    return 1;
}

BOOL GetDiskFreeSpaceEx(std::string_view directory, std::uint64_t* freeBytesAvailable, std::uint64_t* totalBytes,
                        std::uint64_t* totalFreeBytes) {
    LONG error = ERROR_SUCCESS;
    // An empty directory means the current drive; otherwise the letter is taken from the path
    // itself.
    char letter = directory.empty() ? rootLetter(directory) : DosPath::driveLetter(directory);
    auto folder = DosPath::toHost(directory.empty() ? std::string_view(".") : directory, &error);
    // Only ERROR_NOT_READY is tolerated, because spaceOf can still measure a CD drive without any
    // folder.
    if (!folder && error != ERROR_NOT_READY) return failWith(error);
    // The folder itself may not exist yet: measure its nearest existing parent.
    std::error_code ec;
    while (folder && !fs::exists(*folder, ec) && folder->has_relative_path()) *folder = folder->parent_path();
    auto space = spaceOf(letter, folder, &error);
    if (!space) return failWith(error);
    // Byte counts are clusters times unit in 64 bits, without the 32-bit clamping of
    // GetDiskFreeSpace.
    if (freeBytesAvailable) *freeBytesAvailable = space->available * space->unit;
    if (totalBytes) *totalBytes = space->total * space->unit;
    if (totalFreeBytes) *totalFreeBytes = space->free * space->unit;
    return 1;
}

DWORD QueryDosDevice(std::string_view name, char* target, DWORD max) {
    Drives::ensureDefaults();
    std::string out;
    if (name.empty()) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& item : fs::directory_iterator(dosDevicesPath(), ec)) {
            auto file = item.path().filename().string();
            // An x:: link is listed under its x: name. Sorting and unique then merge a letter that
            // has both links into one entry.
            if (file.ends_with("::")) file.pop_back();
            if (validDeviceName(file) && readLink(item.path())) names.push_back(upper(file));
        }
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        for (const auto& n : names) out += n + '\0';
    } else {
        if (!validDeviceName(name)) return SetLastError(ERROR_FILE_NOT_FOUND), 0;
        auto link = dosDevicesPath() / lower(name);
        std::optional<std::string> text;
        if (name.size() == 2) {  // a drive with a device names the device, as on Windows
            text = readLink(link.string() + ":");
            if (!isDevicePath(text)) text.reset();
        }
        bool folderLink = false;
        // Otherwise the x: or named link is used, and a relative folder target is made absolute so
        // callers get a host path.
        if (!text) folderLink = (text = readLink(link)).has_value();
        // A drive with only a raw image falls back to its x:: link.
        if (!text && name.size() == 2) text = readLink(link.string() + ":");
        if (!text) return SetLastError(ERROR_FILE_NOT_FOUND), 0;
        if (folderLink && !text->empty() && (*text)[0] != '\\' && fs::path(*text).is_relative())
            *text = linkFolder(*text)->string();
        out = *text + '\0';
    }
    // The second NUL ends the result: "E:" with target "/mnt" stores "/mnt" plus two NULs and
    // returns 6.
    out += '\0';
    if (!target || out.size() > max) return SetLastError(ERROR_INSUFFICIENT_BUFFER), 0;
    std::memcpy(target, out.data(), out.size());
    return static_cast<DWORD>(out.size());
}

BOOL DefineDosDevice(DWORD flags, std::string_view name, std::string_view target) {
    Drives::ensureDefaults();
    if (!validDeviceName(name)) return failWith(ERROR_INVALID_PARAMETER);
    if (target.find('\0') != std::string_view::npos || target.size() > 4000) return failWith(ERROR_INVALID_PARAMETER);
    bool drive = name.size() == 2;
    auto link = dosDevicesPath() / lower(name);
    if (flags & DDD_REMOVE_DEFINITION) {
        char current[4096];
        // The current target comes from QueryDosDevice, so for a drive with a device an exact
        // match is compared against the device path.
        if (!QueryDosDevice(name, current, sizeof current)) return failWith(ERROR_FILE_NOT_FOUND);
        if ((flags & DDD_EXACT_MATCH_ON_REMOVE) && target != current) return failWith(ERROR_FILE_NOT_FOUND);
        ::unlink(link.c_str());
        if (drive) ::unlink((link.string() + ":").c_str());
        return 1;
    }
    if (target.empty()) return failWith(ERROR_INVALID_PARAMETER);
    std::string text(target);
    // Without DDD_RAW_TARGET_PATH the target is a DOS path translated to its host path, and a
    // failed translation returns that error.
    if (!(flags & DDD_RAW_TARGET_PATH)) {
        LONG error = ERROR_SUCCESS;
        auto folder = DosPath::toHost(target, &error);
        if (!folder) return failWith(error);
        text = folder->string();
    }
    // A device path on a drive letter takes the x: folder / x:: device layout.
    if (drive && text[0] == '\\') {
        LONG rc = linkDevice(normalLetter(name[0]), text);
        return rc == ERROR_SUCCESS ? 1 : failWith(rc);
    }
    // A drive's file (not folder) target is its raw-access image or device.
    std::error_code ec;
    if (drive && text[0] == '/' && fs::exists(text, ec) && !fs::is_directory(text, ec)) link += ":";
    // Any other name, or a drive with a folder target, has its single link replaced atomically.
    LONG rc = writeLink(link, text);
    return rc == ERROR_SUCCESS ? 1 : failWith(rc);
}

}  // namespace host
