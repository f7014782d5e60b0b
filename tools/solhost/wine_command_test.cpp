// solhost wine, run as a user runs it, on a stand-in Wine prefix.

#include <gtest/gtest.h>

#include <filesystem>

#include "host/drives/drives.h"
#include "host/root/root.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::runProgram;

TEST(SolhostWine, LinksTheVirtualDrivesIntoAPrefixAndRemovesExactlyThose) {
    const auto prefix = testsupport::scratch() / "prefix";
    const auto dosdevices = prefix / "dosdevices";
    fs::create_directories(prefix / "drive_c");
    fs::create_directories(dosdevices);
    fs::create_directory_symlink("../drive_c", dosdevices / "c:");
    fs::create_directory_symlink("/srv/own", dosdevices / "f:");  // the prefix's own F:
    ASSERT_TRUE(host::DefineDosDevice(host::DDD_RAW_TARGET_PATH, "E:", "\\Device\\SolvaneCd1"));
    ASSERT_TRUE(host::DefineDosDevice(host::DDD_RAW_TARGET_PATH, "F:", "\\Device\\SolvaneCd2"));
    testsupport::writeFile(host::mediaPath('E') / "SETUP.EXE", "MZ");

    auto linked = runProgram("solhost", {"wine", prefix.string()});
    // F: is refused because the prefix's f: points elsewhere, and E: lacks a drive type because
    // this prefix has no system.reg.
    EXPECT_EQ(linked.exitCode, 1);  // F: could not be linked
    EXPECT_NE(linked.err.find((dosdevices / "f:").string() + " already exists; left alone"), std::string::npos)
        << linked.err;
    // Reading through e: reaches the file written to E's media path, so the link leads to the disc
    // folder.
    EXPECT_EQ(testsupport::readFile(dosdevices / "e:" / "SETUP.EXE"), "MZ");
    // No device link Wine cannot open; the drive type needs a prefix Wine set up.
    EXPECT_FALSE(fs::is_symlink(dosdevices / "e::"));
    EXPECT_NE(linked.err.find("could not make E: a CD-ROM drive of " + prefix.string()), std::string::npos)
        << linked.err;
    EXPECT_EQ(fs::read_symlink(dosdevices / "f:"), "/srv/own");
    // A second run still fails for f: and the drive type, and adds no links.
    EXPECT_EQ(runProgram("solhost", {"wine", prefix.string()}).exitCode, 1);  // again: nothing changes

    auto removed = runProgram("solhost", {"wine", prefix.string(), "--remove"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    // Only the e: link points into the host root's drive map, so it is the only one removed; c:
    // and f: stay.
    EXPECT_EQ(removed.out, "1 links removed\n");
    EXPECT_FALSE(fs::is_symlink(dosdevices / "e:"));
    EXPECT_FALSE(fs::is_symlink(dosdevices / "e::"));
    EXPECT_EQ(fs::read_symlink(dosdevices / "c:"), "../drive_c");
    EXPECT_EQ(fs::read_symlink(dosdevices / "f:"), "/srv/own");

    // drive_c has no dosdevices folder, which gives exit 1; a missing prefix argument gives 2.
    auto notPrefix = runProgram("solhost", {"wine", (prefix / "drive_c").string()});
    EXPECT_EQ(notPrefix.exitCode, 1);
    EXPECT_NE(notPrefix.err.find("is not a Wine prefix"), std::string::npos) << notPrefix.err;
    EXPECT_EQ(runProgram("solhost", {"wine"}).exitCode, 2);
    EXPECT_EQ(runProgram("solhost", {"wine", "--help"}).exitCode, 0);
}

}  // namespace
