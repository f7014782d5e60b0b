// soldrive as a user meets it: a real service process on a temporary host
// root, the programs' device requests, and real NBD clients reading the
// export (nbdinfo, nbdcopy, nbdfuse + iso-info / iso-read).

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "common/drive_service.h"
#include "common/driver_requests.h"
#include "common/product_key.h"
#include "driver/boot.h"
#include "driver/drive_requests.h"
#include "driver/fuse_mount.h"
#include "driver/service_fixture.h"
#include "host/drives/device.h"
#include "host/win/process.h"
#include "host/drives/drives.h"
#include "host/registry/registry.h"
#include "host/registry/system.h"
#include "tests/test_support.h"

namespace driver {
namespace {

namespace ts = testsupport;
using host::DWORD;

// The disc's ISO, its compressed container and the ISO that twk extracts back from that container;
// the exports are compared against the extracted bytes.
struct Made {
    std::filesystem::path container, extracted, iso;
};

// An ISO made by genisoimage with a text file and a larger binary one, its
// compressed container in the C: drive's folder and `twk extract` of it.
Made makeDisc() {
    const auto tree = ts::scratch() / "tree";
    ts::writeFile(tree / "README.TXT", "Solvane test disc\n");
    std::string big(300 * 1024, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 5);
    ts::writeFile(tree / "DATA" / "BIG.BIN", big);
    Made m;
    m.iso = ts::scratch() / "disc.iso";
    auto r = ts::runCommand({"genisoimage", "-quiet", "-R", "-J", "-V", "SOLTEST", "-o", m.iso.string(), tree.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The container sits under the host root's drive_c. The test later names it as
    // C:\IMAGES\DISC.TWK, which differs in case from this path, so the service must resolve that
    // name regardless of case.
    m.container = ts::root() / "drive_c" / "Images" / "Disc.twk";
    std::filesystem::create_directories(m.container.parent_path());
    r = ts::runProgram("twk", {"create", "--compress", m.iso.string(), m.container.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    m.extracted = ts::scratch() / "extracted.iso";
    r = ts::runProgram("twk", {"extract", m.container.string(), m.extracted.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return m;
}

// `nbdfuse` the export to a file and read it with iso-info and iso-read.
void readFileSystemThroughFuse(char letter) {
    // This fails rather than skips. FAIL() returns from this void function, so nothing below runs.
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        FAIL() << "/dev/fuse cannot be opened by this account: run scripts/setup (as root) first";
    }
    const auto mount = ts::scratch() / "mnt";
    std::filesystem::create_directories(mount);
    const auto pidFile = ts::scratch() / "nbdfuse.pid";
    // -r exports read-only, and -P writes the pid file once nbdfuse is serving. The loop below
    // waits for that file for up to 100 × 50 ms = 5 s.
    auto fuse = host::Process::start({"nbdfuse", "-r", "-P", pidFile.string(), (mount / "disc.iso").string(),
                                      common::nbdUri(letter)});
    ASSERT_TRUE(fuse);
    for (int i = 0; i < 100 && !std::filesystem::exists(pidFile); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(std::filesystem::exists(pidFile)) << "nbdfuse did not come up";
    const auto image = (mount / "disc.iso").string();
    // Both reads run while the image is mounted, and their results are checked only after the
    // unmount. That way the unmount and the wait for nbdfuse happen whatever the reads returned.
    auto listing = ts::runCommand({"iso-info", "--no-header", "-f", "-i", image});
    auto readme = ts::runCommand({"iso-read", "-i", image, "-e", "/README.TXT", "-o", (ts::scratch() / "r.txt").string()});
    // As root or, through fusermount3, as the ordinary account that mounted it.
    EXPECT_TRUE(FuseMount::unmountLazily(mount));
    EXPECT_TRUE(fuse->wait(std::chrono::seconds(60))) << "nbdfuse did not end after the unmount";
    EXPECT_EQ(listing.exitCode, 0) << listing.err;
    EXPECT_NE(listing.out.find("/DATA/BIG.BIN"), std::string::npos) << listing.out;
    EXPECT_EQ(readme.exitCode, 0) << readme.err;
    EXPECT_EQ(ts::readFile(ts::scratch() / "r.txt"), "Solvane test disc\n");
}

// Each test runs once per platform kind, with the kind as its parameter.
class ServiceKinds : public testing::TestWithParam<DWORD> {};

TEST_P(ServiceKinds, ContainerInSlotOneIsADiscLinuxToolsRead) {
    const DWORD kind = GetParam();
    const bool win95 = kind == host::VER_PLATFORM_WIN32_WINDOWS;
    // Traced through installDrives and the checks below: on the 95 kind, drive 1's entry carries
    // the assignment that gives it G; on NT the two drives take the letters D and E in order.
    installDrives(kind, 2, win95 ? std::vector<std::string>{"", "GG"} : std::vector<std::string>{});
    const Made disc = makeDisc();
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << service.log();

    // Boot: letters, drive map, registry.
    auto status = common::queryService();
    ASSERT_TRUE(status);
    ASSERT_EQ(status->drives.size(), 2u);
    const char letter = status->drives[1].letter;
    EXPECT_EQ(letter, win95 ? 'G' : 'E');
    EXPECT_EQ(status->drives[0].letter, 'D');
    EXPECT_EQ(host::GetDriveType(std::string(1, letter) + ":\\"), host::DRIVE_CDROM);
    // installDrives set NeedReboot to 1, so seeing 0 shows that the boot cleared it.
    EXPECT_EQ(common::readProductDword(common::kNeedReboot), 0u);
    if (win95) {
        // installDrives names entry i "ROOT&ADAPTER&0000" + i + "0", so this is drive 1's entry.
        auto entry = host::RegKey::open(host::HKEY_LOCAL_MACHINE, std::string(kDriveEntriesKey) + "\\ROOT&ADAPTER&000010");
        EXPECT_EQ(entry.string("CurrentDriveLetterAssignment"), "G");
    } else {
        EXPECT_EQ(status->scsiPort, 1);  // after the "Scsi Port 0" of another adapter
        EXPECT_EQ(status->drives[1].address, (common::ScsiAddress{1, 1, 1, 0}));
    }

    // Insert into slot 1 and rescan the unit.
    ASSERT_TRUE(common::writeProductString(common::kContainerFiles, ";C:\\IMAGES\\DISC.TWK;"));
    ASSERT_EQ(sendRescan(kind, *status, 1, true), host::ERROR_SUCCESS);
    const std::string expected = ts::readFile(disc.extracted);
    auto size = ts::runCommand({"nbdinfo", "--size", common::nbdUri(letter)});
    EXPECT_EQ(size.exitCode, 0) << size.err;
    // nbdinfo --size prints the byte count and a newline, which must equal the length of the
    // extracted ISO.
    EXPECT_EQ(size.out, std::to_string(expected.size()) + "\n");
    auto list = ts::runCommand({"nbdinfo", "--list", common::nbdUri(letter)});
    // Each drive is listed as an export named by its letter.
    EXPECT_NE(list.out.find("export=\"" + std::string(1, letter) + "\""), std::string::npos) << list.out;
    const auto copy = ts::scratch() / "copy.iso";
    auto copied = ts::runCommand({"nbdcopy", common::nbdUri(letter), copy.string()});
    ASSERT_EQ(copied.exitCode, 0) << copied.err;
    EXPECT_TRUE(ts::readFile(copy) == expected) << "nbdcopy of the export differs from twk extract";
    auto info = ts::runCommand({"iso-info", "--no-header", "-f", "-i", copy.string()});
    EXPECT_NE(info.out.find("/README.TXT"), std::string::npos) << info.out;

    // The drive's own device: address, table of contents, ReadFile of the volume descriptor.
    DriveDevice device(letter);
    ASSERT_TRUE(device.open());
    auto address = device.call(common::IOCTL_SCSI_GET_ADDRESS, {}, 8);
    ASSERT_EQ(address.status, host::ERROR_SUCCESS);
    EXPECT_EQ(common::decodeScsiAddress(bytesOf(address.output))->targetId, 1);
    // 804 bytes is room enough; 20 bytes back is a 4-byte header plus two 8-byte track
    // descriptors, one data track and the lead-out.
    auto toc = device.call(IOCTL_CDROM_READ_TOC, {}, 804);
    ASSERT_EQ(toc.status, host::ERROR_SUCCESS);
    EXPECT_EQ(toc.output.size(), 20u);
    // Sector 16 at 2048 bytes per sector (offset 32768) holds the ISO 9660 primary volume
    // descriptor.
    auto pvd = device.call(IOCTL_SOLDRIVE_READ_FILE, encodeReadFile(16 * 2048), 2048);
    ASSERT_EQ(pvd.status, host::ERROR_SUCCESS);
    EXPECT_EQ(pvd.output, expected.substr(16 * 2048, 2048));

    readFileSystemThroughFuse(letter);

    // Empty the slot: the export and the device have no disc.
    ASSERT_TRUE(common::writeProductString(common::kContainerFiles, ";;"));
    // present=false rescans slot 1 after it was emptied.
    ASSERT_EQ(sendRescan(kind, *status, 1, false), host::ERROR_SUCCESS);
    auto gone = ts::runCommand({"nbdinfo", "--size", common::nbdUri(letter)});
    EXPECT_NE(gone.exitCode, 0) << gone.out;
    // The device stays open across the removal and now answers reads with ERROR_NOT_READY.
    EXPECT_EQ(device.call(IOCTL_SOLDRIVE_READ_FILE, encodeReadFile(16 * 2048), 2048).status, host::ERROR_NOT_READY);
    EXPECT_EQ(common::queryService()->drives[1].container, "");
}

// The name generator relies on VER_PLATFORM_WIN32_WINDOWS being 1, so any other kind is named
// WindowsNT.
INSTANTIATE_TEST_SUITE_P(BothKinds, ServiceKinds,
                         testing::Values(host::VER_PLATFORM_WIN32_WINDOWS, host::VER_PLATFORM_WIN32_NT),
                         [](const auto& p) { return p.param == 1 ? "Windows95" : "WindowsNT"; });

}  // namespace
}  // namespace driver
