#include "common/drive_entries.h"

#include <gtest/gtest.h>

#include "common/product_key.h"
#include "host/drives.h"
#include "host/registry.h"
#include "host/system.h"

using namespace common;
using host::RegKey;

namespace {

constexpr host::DWORD k95 = host::VER_PLATFORM_WIN32_WINDOWS;
constexpr host::DWORD kNt = host::VER_PLATFORM_WIN32_NT;

RegKey entries() { return RegKey::create(host::HKEY_LOCAL_MACHINE, kDriveEntriesKey); }

void oldEntry(const std::string& name, const char* currentLetter) {
    RegKey e = RegKey::create(entries().handle(), name);
    if (currentLetter) e.setString("CurrentDriveLetterAssignment", currentLetter);
}

void adapter(const std::string& sub, const char* desc) {
    RegKey::create(host::HKEY_LOCAL_MACHINE, std::string(kAdapterClassKey) + "\\" + sub).setString("DriverDesc", desc);
}

TEST(DriveEntries, RebuildTakesTheAdapterInstanceFromAnOldEntryAndWritesEveryValue) {
    RegKey::create(host::HKEY_LOCAL_MACHINE, kProductKey);
    oldEntry("ROOT&ADAPTER&000200", "D");
    oldEntry("ROOT&ADAPTER&000210", "E");
    adapter("0005", kAdapterDescription);  // an old entry wins over the adapter list

    ASSERT_TRUE(RebuildDriveEntries(k95, 3, "EFG"));
    EXPECT_EQ(entries().subKeys(),
              (std::vector<std::string>{"ROOT&ADAPTER&000200", "ROOT&ADAPTER&000210", "ROOT&ADAPTER&000220"}));
    RegKey first = RegKey::open(entries().handle(), "ROOT&ADAPTER&000200");
    EXPECT_EQ(first.value("UserDriveLetterAssignment")->data, std::string("EE\0", 3));
    EXPECT_FALSE(first.value("CurrentDriveLetterAssignment"));
    EXPECT_EQ(first.value("DeviceDesc")->data, std::string("Dediduv  UZ-IDU Drive   \0", 25));
    EXPECT_EQ(first.string("ProductId"), " CD-ROM Drive   ");
    EXPECT_EQ(first.string("RevisionLevel"), "    ");
    EXPECT_EQ(first.string("HardwareID"), "VIRTUAL__CD-ROM_DRIVE____,GenCD,ESDI\\VIRTUAL__CD-ROM_DRIVE____");
    EXPECT_EQ(first.binary("ConfigFlags"), std::string(4, '\0'));
    EXPECT_EQ(first.binary("DeviceType"), "\x05");
    EXPECT_EQ(first.binary("AutoInsertNotification"), "\x01");
    EXPECT_EQ(RegKey::open(entries().handle(), "ROOT&ADAPTER&000220").string("UserDriveLetterAssignment"), "GG");
    EXPECT_EQ(readProductDword(kNeedReboot), 1u);
}

TEST(DriveEntries, RebuildWithFewerLettersAndTheInstanceFromTheAdapterList) {
    oldEntry("ROOT&ADAPTER&999900", nullptr);  // no letter: deleted, but names no instance
    adapter("0001", kAdapterDescription);
    adapter("0002", "Some Other Controller");
    adapter("0003", kAdapterDescription);  // the last match counts

    ASSERT_TRUE(RebuildDriveEntries(k95, 2, "K"));
    EXPECT_EQ(entries().subKeys(), (std::vector<std::string>{"ROOT&ADAPTER&000300", "ROOT&ADAPTER&000310"}));
    EXPECT_FALSE(RegKey::open(entries().handle(), "ROOT&ADAPTER&000310").value("UserDriveLetterAssignment"));
}

TEST(DriveEntries, RebuildWithoutAnyInstanceUsesAnEmptyOneAndDoesNothingOnNt) {
    entries();
    RegKey::create(host::HKEY_LOCAL_MACHINE, kAdapterClassKey);
    EXPECT_FALSE(RebuildDriveEntries(kNt, 2, ""));
    EXPECT_TRUE(entries().subKeys().empty());
    ASSERT_TRUE(RebuildDriveEntries(k95, 11, ""));
    auto names = entries().subKeys();
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names[0], "ROOT&ADAPTER&00");
    EXPECT_EQ(names[10], "ROOT&ADAPTER&:0");  // past the tenth drive the characters go on
    // Without the adapter class key there is nothing to build from.
    RegDeleteTree(host::HKEY_LOCAL_MACHINE, kAdapterClassKey);
    EXPECT_FALSE(RebuildDriveEntries(k95, 1, ""));
}

TEST(DriveEntries, SetAutoInsertWritesOneByteAndTheScsiStrings) {
    oldEntry("ROOT&ADAPTER&000000", "D");
    oldEntry("ROOT&ADAPTER&000010", "E");
    struct Case {
        int flag;
        const char* byte;
    } cases[] = {{0, "\x00"}, {7, "\x01"}, {1, "\x01"}};
    for (auto c : cases) {
        ASSERT_TRUE(SetAutoInsert(k95, c.flag));
        for (const auto& sub : entries().subKeys()) {
            RegKey e = RegKey::open(entries().handle(), sub);
            EXPECT_EQ(e.binary("AutoInsertNotification"), std::string(c.byte, 1)) << c.flag;
            EXPECT_EQ(e.string("SCSILUN"), "0");
            EXPECT_EQ(e.string("SCSITargetID"), "0");
        }
    }
    EXPECT_FALSE(SetAutoInsert(kNt, 1));
}

TEST(DriveEntries, AssignDriveLetterOn95WritesThePreferredLetterOfTheUnitsEntry) {
    oldEntry("ROOT&ADAPTER&000000", "D");
    oldEntry("ROOT&ADAPTER&000010", "E");
    DriveList drives;
    ASSERT_TRUE(AssignDriveLetter(drives, k95, 1, 'K'));
    EXPECT_EQ(RegKey::open(entries().handle(), "ROOT&ADAPTER&000010").string("UserDriveLetterAssignment"), "KK");
    EXPECT_FALSE(AssignDriveLetter(drives, k95, 2, 'L'));
}

TEST(DriveEntries, AssignDriveLetterOnNtMovesTheDosNameAndRecordsIt) {
    ASSERT_TRUE(host::DefineDosDevice(host::DDD_RAW_TARGET_PATH, "D:", "\\Device\\SolvaneCd0"));
    DriveList drives;
    drives.add('D', DriveAddress{-1, ScsiAddress{1, 1, 0, 0}});
    ASSERT_TRUE(AssignDriveLetter(drives, kNt, 0, 'H'));
    char target[128];
    EXPECT_EQ(host::QueryDosDevice("D:", target, sizeof target), 0u);
    ASSERT_NE(host::QueryDosDevice("H:", target, sizeof target), 0u);
    EXPECT_STREQ(target, "\\Device\\SolvaneCd0");
    EXPECT_EQ(RegKey::open(host::HKEY_LOCAL_MACHINE, kSystemDiskKey).string("\\Device\\SolvaneCd0"), "H:");
    EXPECT_EQ(drives.letters(), "H");
    EXPECT_EQ(drives.addressOf('H')->scsi.targetId, 0);
    // A letter that is no DOS device fails at the first step.
    DriveList none;
    none.add('Q', {});
    EXPECT_FALSE(AssignDriveLetter(none, kNt, 0, 'R'));
}

}  // namespace
