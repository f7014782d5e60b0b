/*
 * Tests the drive entry writers against the host registry and DOS device table. The 95 tests build
 * old entries and adapter keys with small helpers. They then check the names RebuildDriveEntries
 * derives, each value it writes, the NeedReboot flag, SetAutoInsert and preferred letters by unit.
 * The NT tests define DOS names for SolvaneCd devices beside folder and image drives from
 * host::Drives. They check that letters move all at once or not at all, with the refused letter
 * reported.
 */
#include "common/drive_entries.h"

#include <gtest/gtest.h>

#include "common/product_key.h"
#include "host/drives/drives.h"
#include "host/registry/registry.h"
#include "host/registry/system.h"
#include "tests/test_support.h"

using namespace common;
using host::RegKey;

namespace {

constexpr host::DWORD k95 = host::VER_PLATFORM_WIN32_WINDOWS;
constexpr host::DWORD kNt = host::VER_PLATFORM_WIN32_NT;

// Creates the entries key if needed, so tests can refer to it before adding any entry.
RegKey entries() { return RegKey::create(host::HKEY_LOCAL_MACHINE, kDriveEntriesKey); }

// A null currentLetter leaves the entry without CurrentDriveLetterAssignment, so it names no
// adapter instance.
void oldEntry(const std::string& name, const char* currentLetter) {
    RegKey e = RegKey::create(entries().handle(), name);
    if (currentLetter) e.setString("CurrentDriveLetterAssignment", currentLetter);
}

void adapter(const std::string& sub, const char* desc) {
    RegKey::create(host::HKEY_LOCAL_MACHINE, std::string(kAdapterClassKey) + "\\" + sub).setString("DriverDesc", desc);
}

TEST(DriveEntries, RebuildTakesTheAdapterInstanceFromAnOldEntryAndWritesEveryValue) {
    // Created so the NeedReboot value checked at the end has its key.
    RegKey::create(host::HKEY_LOCAL_MACHINE, kProductKey);
    oldEntry("ROOT&ADAPTER&000200", "D");
    oldEntry("ROOT&ADAPTER&000210", "E");
    adapter("0005", kAdapterDescription);  // an old entry wins over the adapter list

    // The first old entry gives instance 0002, so three drives are named ROOT&ADAPTER&000200 to
    // ROOT&ADAPTER&000220, reusing the old names.
    ASSERT_TRUE(RebuildDriveEntries(k95, 3, "EFG"));
    EXPECT_EQ(entries().subKeys(),
              (std::vector<std::string>{"ROOT&ADAPTER&000200", "ROOT&ADAPTER&000210", "ROOT&ADAPTER&000220"}));
    RegKey first = RegKey::open(entries().handle(), "ROOT&ADAPTER&000200");
    // Stored with a terminating NUL, three bytes for EE. The old entry's
    // CurrentDriveLetterAssignment is gone because its key was deleted and recreated.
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

    // Adapters 0001 and 0003 both match, so the instance is 0003. With only one letter, only the
    // first drive gets UserDriveLetterAssignment.
    ASSERT_TRUE(RebuildDriveEntries(k95, 2, "K"));
    EXPECT_EQ(entries().subKeys(), (std::vector<std::string>{"ROOT&ADAPTER&000300", "ROOT&ADAPTER&000310"}));
    EXPECT_FALSE(RegKey::open(entries().handle(), "ROOT&ADAPTER&000310").value("UserDriveLetterAssignment"));
}

TEST(DriveEntries, RebuildWithoutAnyInstanceUsesAnEmptyOneAndDoesNothingOnNt) {
    entries();
    RegKey::create(host::HKEY_LOCAL_MACHINE, kAdapterClassKey);
    // The NT kind returns false before touching the entries.
    EXPECT_FALSE(RebuildDriveEntries(kNt, 2, ""));
    EXPECT_TRUE(entries().subKeys().empty());
    // The class key exists without a matching adapter, so the instance is empty: names are the
    // prefix, then the index character, then 0.
    ASSERT_TRUE(RebuildDriveEntries(k95, 11, ""));
    auto names = entries().subKeys();
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names[0], "ROOT&ADAPTER&00");
    EXPECT_EQ(names[10], "ROOT&ADAPTER&:0");  // past the tenth drive the characters go on
    // Without the adapter class key there is nothing to build from.
    RegDeleteTree(host::HKEY_LOCAL_MACHINE, kAdapterClassKey);
    // Without the class key the adapter lookup gives nullopt, and the rebuild fails.
    EXPECT_FALSE(RebuildDriveEntries(k95, 1, ""));
}

TEST(DriveEntries, SetAutoInsertWritesOneByteAndTheScsiStrings) {
    oldEntry("ROOT&ADAPTER&000000", "D");
    oldEntry("ROOT&ADAPTER&000010", "E");
    // Flag 7 shows that any nonzero flag writes the byte 1.
    struct Case {
        int flag;
        const char* byte;
    } cases[] = {{0, "\x00"}, {7, "\x01"}, {1, "\x01"}};
    for (auto c : cases) {
        // Applied case after case on the same entries, so each case overwrites the previous byte.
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
    // The 95 kind ignores the empty DriveList and picks the entry by enumeration index.
    ASSERT_TRUE(AssignDriveLetter(drives, k95, 1, 'K'));
    EXPECT_EQ(RegKey::open(entries().handle(), "ROOT&ADAPTER&000010").string("UserDriveLetterAssignment"), "KK");
    // Only two entries exist, so unit 2 fails.
    EXPECT_FALSE(AssignDriveLetter(drives, k95, 2, 'L'));
}

TEST(DriveEntries, AssignDriveLetterOnNtMovesTheDosNameAndRecordsIt) {
    // The drive's current letter must already name a device, since the move copies that device to
    // the new letter.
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
    // The unit's address stays with it under the new letter.
    EXPECT_EQ(drives.addressOf('H')->scsi.targetId, 0);
    // A letter that is no DOS device fails at the first step.
    DriveList none;
    none.add('Q', {});
    EXPECT_FALSE(AssignDriveLetter(none, kNt, 0, 'R'));
}

// Three virtual drives D:, E:, F: beside the host's C: and Z:, a folder drive
// H: and a source CD drive K: (image only). Every start letter whose range
// touches H:, K: or Z: is refused with nothing changed; every other one moves
// all three drives at once, also when the range overlaps their own letters.
TEST(DriveEntries, AssignDriveLettersOnNtNeverTakesAnotherDrivesLetter) {
    // Sets up the host's default drives, among them the C: and Z: that the comment above names.
    host::Drives::ensureDefaults();
    const auto scratch = testsupport::scratch();
    std::filesystem::create_directories(scratch / "share");
    testsupport::writeFile(scratch / "disc.iso", std::string(2048, '\0'));
    ASSERT_EQ(host::Drives::setFolder('H', scratch / "share"), host::ERROR_SUCCESS);
    ASSERT_EQ(host::Drives::setRawTarget('K', scratch / "disc.iso"), host::ERROR_SUCCESS);
    // Letters that belong to other drives; any wanted letter among them must be refused.
    const std::string others = "CHKZ";
    auto targetOf = [](char letter) {
        const char name[3] = {letter, ':', 0};
        char target[260] = {};
        return host::QueryDosDevice(name, target, sizeof target) ? std::string(target) : std::string();
    };
    // Snapshot of the host drives' targets, compared after every round to show that none was taken
    // over.
    const std::string hostBefore = targetOf('Z') + "|" + targetOf('H') + "|" + targetOf('C');
    // Starts run from E to X, so the three letters stay within Z.
    for (char start = 'E'; start + 2 <= 'Z'; ++start) {
        SCOPED_TRACE(std::string("start ") + start);
        // Removes any SolvaneCd names left by the previous round, so each round starts from D, E,
        // F.
        for (char c = 'A'; c <= 'Z'; ++c)
            if (targetOf(c).rfind("\\Device\\SolvaneCd", 0) == 0)
                host::DefineDosDevice(host::DDD_REMOVE_DEFINITION, std::string(1, c) + ":", {});
        DriveList drives;
        for (int unit = 0; unit < 3; ++unit) {
            const char letter = static_cast<char>('D' + unit);
            ASSERT_TRUE(host::DefineDosDevice(host::DDD_RAW_TARGET_PATH, std::string(1, letter) + ":",
                                              "\\Device\\SolvaneCd" + std::to_string(unit)));
            drives.add(letter, DriveAddress{-1, ScsiAddress{1, 1, static_cast<std::uint8_t>(unit), 0}});
        }
        const std::string wanted{start, static_cast<char>(start + 1), static_cast<char>(start + 2)};
        char expectedTaken = 0;
        // The first wanted letter found among the others, in unit order, is the one expected as
        // taken, because the letters are checked unit by unit.
        for (char c : wanted)
            if (!expectedTaken && others.find(c) != std::string::npos) expectedTaken = c;
        char taken = 0;
        const bool ok = AssignDriveLetters(drives, kNt, wanted, &taken);
        EXPECT_EQ(ok, expectedTaken == 0);
        EXPECT_EQ(taken, expectedTaken);
        // On refusal, the drives must still be D, E, F with their own devices.
        const std::string now = ok ? wanted : "DEF";
        EXPECT_EQ(drives.letters(), now);
        for (int unit = 0; unit < 3; ++unit)
            EXPECT_EQ(targetOf(now[static_cast<std::size_t>(unit)]), "\\Device\\SolvaneCd" + std::to_string(unit));
        EXPECT_EQ(targetOf('Z') + "|" + targetOf('H') + "|" + targetOf('C'), hostBefore);
        EXPECT_EQ(host::Drives::rawTarget('K'), scratch / "disc.iso");
    }
    // One drive given another one's letter is refused too.
    DriveList drives;
    drives.add('X', DriveAddress{-1, ScsiAddress{1, 1, 0, 0}});
    drives.add('Y', DriveAddress{-1, ScsiAddress{1, 1, 1, 0}});
    ASSERT_TRUE(host::DefineDosDevice(host::DDD_RAW_TARGET_PATH, "X:", "\\Device\\SolvaneCd0"));
    ASSERT_TRUE(host::DefineDosDevice(host::DDD_RAW_TARGET_PATH, "Y:", "\\Device\\SolvaneCd1"));
    char taken = 0;
    // Unit 0 asking for Y makes the wanted letters YY: unit 1 finds Y already wanted by unit 0, so
    // Y is refused and keeps its device.
    EXPECT_FALSE(AssignDriveLetter(drives, kNt, 0, 'Y', &taken));
    EXPECT_EQ(taken, 'Y');
    EXPECT_EQ(targetOf('Y'), "\\Device\\SolvaneCd1");
    // Z is held by a host drive, so it is refused.
    EXPECT_FALSE(AssignDriveLetter(drives, kNt, 1, 'Z', &taken));
    EXPECT_EQ(taken, 'Z');
}

}  // namespace
