/*
 * Exercises the drive map through its Windows-style calls: drive letters and strings, drive types,
 * free space, volume information, DOS device definitions and drives that belong to one process
 * alone. The expectations rest on the host root named by rootPath() and dosDevicesPath(), with C:
 * mapped to drive_c and Z: to the host's root folder as the defaults, which the first test expects
 * without any setup call. Settings are read back after closeRegistry() to show that the map is
 * kept on disk and not in the process. Device drives are checked both through the calls and by
 * reading their symlinks under the DOS devices folder directly.
 */
#include "host/drives/drives.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>

#include "host/base/device_events.h"
#include "host/drives/dos_path.h"
#include "host/registry/registry.h"
#include "host/root/root.h"
#include "host/registry/system.h"
#include "tests/test_support.h"

namespace host {
namespace {

namespace fs = std::filesystem;

std::string query(std::string_view name) {
    char buffer[1024];
    DWORD n = QueryDosDevice(name, buffer, sizeof buffer);
    return n ? std::string(buffer) : std::string("<none>");
}

TEST(Drives, DefaultMapHasCAndZ) {
    // Bit n stands for letter 'A' + n: bit 2 is C and bit 25 is Z, so the default map holds
    // exactly those two.
    EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 25));
    char strings[64];
    DWORD n = GetLogicalDriveStrings(sizeof strings, strings);
    // Each root is followed by its NUL, 8 bytes in all; the count returned leaves out the final
    // terminating NUL.
    EXPECT_EQ(std::string(strings, n), std::string("C:\\\0Z:\\\0", 8));
    // A 4-byte buffer cannot hold 8 characters plus the final NUL, so the call fills nothing and
    // returns the 9 bytes it needs.
    EXPECT_EQ(GetLogicalDriveStrings(4, strings), 9u);  // the size needed
    // A lower-case letter is accepted; both sides are normalised so a "." or ".." in the root path
    // does not upset the comparison.
    EXPECT_EQ(Drives::folder('c'), (rootPath() / "drive_c").lexically_normal());
    EXPECT_EQ(Drives::folder('Z'), fs::path("/"));
    // Removing a default drive is remembered: the defaults are made only once.
    ASSERT_EQ(Drives::remove('Z'), ERROR_SUCCESS);
    EXPECT_EQ(GetLogicalDrives(), 1u << 2);
}

TEST(Drives, TypesComeFromTheRegistrySettingOrTheDefaults) {
    // The one scratch folder backs every drive in the table; setFolder needs the folder to exist,
    // as the V: case below shows.
    auto dir = testsupport::scratch();
    struct Case {
        char letter;
        const char* type;  // nullptr: no setting
        UINT expected;
    };
    // E: has no type setting and falls back to DRIVE_FIXED for a folder drive; each other letter
    // names its type.
    const Case cases[] = {{'E', nullptr, DRIVE_FIXED}, {'F', "removable", DRIVE_REMOVABLE}, {'N', "remote", DRIVE_REMOTE},
                          {'R', "ramdisk", DRIVE_RAMDISK}, {'K', "cdrom", DRIVE_CDROM}};
    for (const auto& c : cases) {
        ASSERT_EQ(Drives::setFolder(c.letter, dir), ERROR_SUCCESS);
        if (c.type) {
            ASSERT_EQ(Drives::setType(c.letter, Drives::typeFromName(c.type)), ERROR_SUCCESS);
        }
        EXPECT_EQ(GetDriveType(std::string{c.letter, ':', '\\'}), c.expected) << c.letter;
    }
    // The type setting lives where Wine keeps it: one value per drive.
    EXPECT_EQ(RegKey::open(HKEY_LOCAL_MACHINE, "Software\\Solvane Host\\Drives").string("F:"), "removable");
    // A lower-case letter without the backslash is still taken as the drive's root.
    EXPECT_EQ(GetDriveType("f:"), DRIVE_REMOVABLE);
    EXPECT_EQ(GetDriveType("Q:\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveType("C:\\Windows"), DRIVE_NO_ROOT_DIR);  // not a root
    // A drive whose folder vanished has no root.
    ASSERT_EQ(Drives::setFolder('V', dir / "gone"), ERROR_PATH_NOT_FOUND);
    fs::create_directories(dir / "gone");
    ASSERT_EQ(Drives::setFolder('V', dir / "gone"), ERROR_SUCCESS);
    fs::remove(dir / "gone");
    // The folder is checked when the type is asked for, so the vanished folder gives
    // DRIVE_NO_ROOT_DIR.
    EXPECT_EQ(GetDriveType("V:\\"), DRIVE_NO_ROOT_DIR);
}

TEST(Drives, FreeSpaceIsTheFileSystemsOwn) {
    struct statvfs vfs;
    auto folder = rootPath() / "drive_c";
    // Makes sure drive_c exists before statvfs is called on it.
    Drives::ensureDefaults();
    ASSERT_EQ(::statvfs(folder.c_str(), &vfs), 0);
    std::uint64_t available = 0, total = 0, free = 0;
    // A path under C: that does not exist still succeeds: the answer is that of the drive's file
    // system.
    ASSERT_TRUE(GetDiskFreeSpaceEx("C:\\NOT\\YET\\MADE", &available, &total, &free));
    EXPECT_EQ(total, std::uint64_t{vfs.f_blocks} * vfs.f_frsize);
    EXPECT_GT(available, 0u);
    EXPECT_LE(available, free);
    // The tolerance is 1% of the total size.
    EXPECT_NEAR(static_cast<double>(free), static_cast<double>(std::uint64_t{vfs.f_bfree} * vfs.f_frsize),
                static_cast<double>(total) * 0.01);  // other writers may change it meanwhile
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    ASSERT_TRUE(GetDiskFreeSpace("C:\\", &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters));
    // One cluster in bytes equals the file system's fragment size.
    EXPECT_EQ(std::uint64_t{sectorsPerCluster} * bytesPerSector, vfs.f_frsize);
    EXPECT_GT(totalClusters, 0u);
    // An undefined drive fails before anything is written, so null output pointers are enough.
    EXPECT_FALSE(GetDiskFreeSpace("Q:\\", nullptr, nullptr, nullptr, nullptr));
}

TEST(Drives, FolderVolumeInformationUsesTheLabelSetting) {
    ASSERT_EQ(Drives::setLabel('C', "SYSTEM"), ERROR_SUCCESS);
    char label[33], fsName[16];
    DWORD serial = 0, maxLength = 0, flags = 0;
    ASSERT_TRUE(GetVolumeInformation("C:\\", label, sizeof label, &serial, &maxLength, &flags, fsName, sizeof fsName));
    EXPECT_STREQ(label, "SYSTEM");
    EXPECT_STREQ(fsName, "NTFS");
    EXPECT_EQ(maxLength, 255u);
    // With the system kind set to the Windows 9x platform the same drive reports FAT instead of
    // NTFS.
    ASSERT_EQ(System::setKind(VER_PLATFORM_WIN32_WINDOWS), ERROR_SUCCESS);
    ASSERT_TRUE(GetVolumeInformation("C:\\", nullptr, 0, nullptr, nullptr, nullptr, fsName, sizeof fsName));
    EXPECT_STREQ(fsName, "FAT");
    // Three bytes cannot hold "SYSTEM" and its NUL, so the call fails with
    // ERROR_INSUFFICIENT_BUFFER.
    EXPECT_FALSE(GetVolumeInformation("C:\\", label, 3, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Drives, DosDeviceDefinitionsRoundTripAndSurviveARestart) {
    // The letter change of a virtual drive: learn D:'s device, remove D:, define H: for it.
    ASSERT_TRUE(DefineDosDevice(DDD_RAW_TARGET_PATH, "D:", "\\Device\\Solvane0"));
    EXPECT_EQ(query("D:"), "\\Device\\Solvane0");
    std::string target = query("D:");
    ASSERT_TRUE(DefineDosDevice(DDD_REMOVE_DEFINITION, "D:", ""));
    ASSERT_TRUE(DefineDosDevice(DDD_RAW_TARGET_PATH, "H:", target));
    EXPECT_EQ(query("D:"), "<none>");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The drive defined with a device target reports DRIVE_CDROM.
    EXPECT_EQ(GetDriveType("H:\\"), DRIVE_CDROM);

    // A plain definition maps a DOS folder (as SUBST does); exact-match removal checks the target.
    fs::create_directories(rootPath() / "drive_c" / "Data");
    // Flags 0 resolve the target as a DOS path without regard to case: "C:\DATA" finds the "Data"
    // folder, and the host path is what is stored.
    ASSERT_TRUE(DefineDosDevice(0, "S:", "C:\\DATA"));
    EXPECT_EQ(query("S:"), (rootPath() / "drive_c" / "Data").string());
    // Exact-match removal with a different target fails and leaves S: as it was.
    EXPECT_FALSE(DefineDosDevice(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, "S:", "/elsewhere"));
    EXPECT_EQ(query("S:"), (rootPath() / "drive_c" / "Data").string());
    ASSERT_TRUE(DefineDosDevice(DDD_RAW_TARGET_PATH, "COM7", "/dev/null"));
    // A name that would leave the DOS devices folder is refused.
    EXPECT_FALSE(DefineDosDevice(DDD_RAW_TARGET_PATH, "../escape", "/tmp"));

    // Nothing lives in the process: after the registry is reopened the map is unchanged.
    closeRegistry();
    EXPECT_EQ(query("H:"), "\\Device\\Solvane0");
    EXPECT_EQ(GetDriveType("H:\\"), DRIVE_CDROM);
    char all[1024];
    // An empty name lists every definition, each with its NUL, sorted, plus a final NUL: 3 + 5 + 3
    // + 3 + 3 + 1 = 18 bytes.
    DWORD n = QueryDosDevice("", all, sizeof all);
    EXPECT_EQ(std::string(all, n), std::string("C:\0COM7\0H:\0S:\0Z:\0\0", 18));
}

// Wine's layout: a device drive's `x:` is the folder where its disc's files
// appear, `x::` its device; roots made with the device in `x:` are converted
// once, and a folder drive is left alone.
TEST(Drives, DeviceDrivesKeepTheirDeviceInDoubleColonAndTheirFilesInTheMediaFolder) {
    ASSERT_TRUE(DefineDosDevice(DDD_RAW_TARGET_PATH, "E:", "\\Device\\SolvaneCd1"));
    const auto e = dosDevicesPath() / "e:";
    // e: is a relative link to the media folder, where the disc's files appear.
    EXPECT_EQ(fs::read_symlink(e), "../media/E");
    EXPECT_EQ(fs::read_symlink(dosDevicesPath() / "e::"), "\\Device\\SolvaneCd1");
    EXPECT_EQ(query("E:"), "\\Device\\SolvaneCd1");
    // The media folder is created when the device is defined.
    EXPECT_EQ(Drives::folder('E'), mediaPath('E'));
    EXPECT_TRUE(fs::is_directory(mediaPath('E')));
    EXPECT_EQ(GetDriveType("E:\\"), DRIVE_CDROM);
    testsupport::writeFile(mediaPath('E') / "Setup.exe", "MZ");
    // The DOS name is matched without regard to case inside the media folder.
    EXPECT_EQ(DosPath::toHost("E:\\SETUP.EXE"), mediaPath('E') / "Setup.exe");
    // Removal deletes both links.
    ASSERT_TRUE(DefineDosDevice(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, "E:", "\\Device\\SolvaneCd1"));
    EXPECT_FALSE(fs::is_symlink(e));
    EXPECT_FALSE(fs::is_symlink(dosDevicesPath() / "e::"));

    // An older root: the device in `f:`, a folder drive in `g:`.
    fs::remove(dosDevicesPath() / ".device-links");
    fs::create_directory_symlink("\\Device\\SolvaneCd2", dosDevicesPath() / "f:");
    fs::create_directory_symlink("../drive_c", dosDevicesPath() / "g:");
    // The query converts the root first: the device moves to f:: and f: is pointed at media/F.
    EXPECT_EQ(query("F:"), "\\Device\\SolvaneCd2");
    EXPECT_EQ(fs::read_symlink(dosDevicesPath() / "f:"), "../media/F");
    EXPECT_EQ(fs::read_symlink(dosDevicesPath() / "f::"), "\\Device\\SolvaneCd2");
    // g: targets a folder, so it is left as it is and no g:: is made.
    EXPECT_EQ(fs::read_symlink(dosDevicesPath() / "g:"), "../drive_c");
    EXPECT_FALSE(fs::exists(dosDevicesPath() / "g::"));
    // Once only: a later hand-made link stays as it is.
    fs::create_directory_symlink("\\Device\\Other", dosDevicesPath() / "h:");
    EXPECT_EQ(query("H:"), "\\Device\\Other");
    EXPECT_EQ(fs::read_symlink(dosDevicesPath() / "h:"), "\\Device\\Other");
}

}  // namespace
}  // namespace host

namespace host {
namespace {

TEST(Drives, AProcessDriveIsSeenHereAloneAndNeverWrittenToTheMap) {
    Drives::ensureDefaults();
    const auto tree = testsupport::scratch() / "tree";
    testsupport::writeFile(tree / "A.TXT", "a");
    const auto iso = testsupport::scratch() / "disc.iso";
    // Builds an image labelled "PRIVATE" from a tree holding one file; the test needs genisoimage
    // at that path.
    auto made = testsupport::runCommand({"/usr/bin/genisoimage", "-quiet", "-V", "PRIVATE", "-o", iso.string(), tree.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // The size of the map beforehand shows at the end that the process drive added nothing to it.
    const auto mapBefore = Drives::list().size();

    // A lower-case letter is accepted and the drive is then found as 'Y'.
    ASSERT_EQ(Drives::addProcessDrive('y', iso), ERROR_SUCCESS);
    EXPECT_TRUE(Drives::isProcessDrive('Y'));
    EXPECT_EQ(Drives::rawTarget('Y'), iso);
    // The image is not mounted as a host folder, so the drive has no folder.
    EXPECT_FALSE(Drives::folder('Y'));
    EXPECT_TRUE(GetLogicalDrives() & (1u << ('Y' - 'A')));
    EXPECT_EQ(GetDriveType("Y:\\"), DRIVE_CDROM);
    char label[64] = {};
    // The label is read from the image's own volume descriptor.
    ASSERT_TRUE(GetVolumeInformation("Y:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_STREQ(label, "PRIVATE");
    // Nothing of it is in the host root, so other processes never see it.
    std::error_code ec;
    // symlink_status would also find a dangling link.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dosDevicesPath() / "y::", ec)));

    const struct {
        char letter;
        std::filesystem::path image;
        LONG expected;
    } refusals[] = {
        {'Y', iso, ERROR_ALREADY_EXISTS},                          // taken here
        {'C', iso, ERROR_ALREADY_EXISTS},                          // in the map
        {'1', iso, ERROR_INVALID_DRIVE},
        {'X', testsupport::scratch() / "none.iso", ERROR_PATH_NOT_FOUND},
    };
    // A letter taken by this process or by the map, a non-letter and a missing image are each
    // refused with their own code.
    for (const auto& r : refusals) EXPECT_EQ(Drives::addProcessDrive(r.letter, r.image), r.expected) << r.letter;

    EXPECT_EQ(Drives::removeProcessDrive('Y'), ERROR_SUCCESS);
    // A second removal finds nothing to remove.
    EXPECT_EQ(Drives::removeProcessDrive('Y'), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetDriveType("Y:\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(Drives::list().size(), mapBefore);
}

}  // namespace
}  // namespace host
