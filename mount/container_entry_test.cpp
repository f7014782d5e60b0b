/*
 * Checks container entries against files made on a scratch drive. It covers header reading for
 * single- and multi-track containers, a file that cannot be opened, the container test's exact
 * magic, icon paths, the drag record's byte layout and the string table.
 */
#include "mount/container_entry.h"

#include <gtest/gtest.h>

#include <regex>

#include "mount/drag_record.h"
#include "mount/strings.h"
#include "mount/test_fixture.h"

using namespace mount;
using namespace mount::testing;

namespace {

constexpr std::uint64_t kMiB = 1048576;

TEST(ContainerEntry, SingleTrackHeaderGivesDescriptionWordSizeAndDate) {
    std::filesystem::path file = makeContainer("C:\\IMAGES\\GAME.TWK", "Game disc", 1200, true);
    CContainerEntry entry("C:\\IMAGES\\GAME.TWK");
    entry.ReadHeader();
    entry.SetIconPath();
    EXPECT_TRUE(entry.m_available);
    EXPECT_EQ(entry.m_description, "Game disc");
    EXPECT_EQ(entry.m_formatWord, 1u);
    EXPECT_EQ(entry.m_size, std::filesystem::file_size(file) / kMiB);
    EXPECT_TRUE(std::regex_match(entry.m_date, std::regex(R"(\d\d-\d\d-\d\d  \d\d:\d\d:\d\d)"))) << entry.m_date;
    EXPECT_EQ(entry.m_iconPath, "C:\\IMAGES\\GAME.ico");
    EXPECT_EQ(DataCompressedText(entry), "Yes");
    // The lower-case DOS path finds the same file.
    EXPECT_TRUE(IsContainerFile("c:\\images\\game.twk"));
}

TEST(ContainerEntry, MultiTrackSizeCountsTheTrackFilesThatExist) {
    // Disc kind 1 puts a 1 into the high half of the first word: the layout is the low half.
    std::filesystem::path file = makeMultiTrack("C:\\CD\\MIXED.TWK", container::kDiscMixed);
    testsupport::writeFile(file.parent_path() / "MIXED_2.WAV", std::string(3 * kMiB + 5, 'w'));
    CContainerEntry entry("C:\\CD\\MIXED.TWK");
    entry.ReadHeader();
    EXPECT_EQ(entry.m_formatWord, 0x00010005u);
    EXPECT_EQ(entry.Layout(), 5);
    // The container itself is under a megabyte, so adding the 3 MiB + 5 bytes of MIXED_2.WAV
    // truncates to 3. Adding the 2 MiB MIXED_3.WAV later makes it 5.
    EXPECT_EQ(entry.m_size, (std::filesystem::file_size(file) + 3 * kMiB + 5) / kMiB);  // MIXED_3.WAV is missing
    EXPECT_EQ(entry.m_size, 3u);
    EXPECT_EQ(DataCompressedText(entry), "No");  // its first non-audio track is plain

    testsupport::writeFile(file.parent_path() / "MIXED_3.WAV", std::string(2 * kMiB, 'w'));
    entry.ReadHeader();
    EXPECT_EQ(entry.m_size, 5u);
}

TEST(ContainerEntry, AFileThatCannotBeOpenedIsNotAvailable) {
    CContainerEntry entry("C:\\IMAGES\\GONE.TWK");
    // A size set beforehand shows that the failed open resets it to 0.
    entry.m_size = 12;
    entry.ReadHeader();
    EXPECT_FALSE(entry.m_available);
    EXPECT_EQ(entry.m_description, "Not Available");
    EXPECT_EQ(entry.m_size, 0u);
    EXPECT_EQ(entry.Label(), "Not Available");
    EXPECT_EQ(DataCompressedText(entry), "No");  // format word 0
}

TEST(ContainerEntry, ContainerTestNeedsTheExactMagicIn152Bytes) {
    // A valid header is 152 bytes with the magic and its closing NUL at offset 140; each case
    // breaks one of these conditions.
    std::string header(152, '\0');
    header.replace(140, 8, "TWK V1.0");
    struct Case {
        std::string bytes;
        bool container;
    } cases[] = {
        {header, true},
        {header.substr(0, 151), false},                    // too short
        {std::string(header).replace(140, 3, "twk"), false},  // case matters
        {std::string(header).replace(148, 1, "x"), false},    // not NUL-terminated there
        {std::string(152, 'x'), false},
    };
    for (const Case& c : cases) {
        testsupport::writeFile(hostPathOf("C:\\T\\X.TWK"), c.bytes);
        EXPECT_EQ(IsContainerFile("C:\\T\\X.TWK"), c.container) << c.bytes.size();
    }
    EXPECT_FALSE(IsContainerFile("C:\\T\\NOTHERE.TWK"));
}

TEST(ContainerEntry, IconPathReplacesOnlyTheFileNamesExtension) {
    struct Case {
        const char* path;
        const char* icon;
    } cases[] = {{"C:\\IMAGES\\GAME.TWK", "C:\\IMAGES\\GAME.ico"},
                 {"C:\\IMAGES\\GAME", "C:\\IMAGES\\GAME.ico"},
                 {"C:\\MY.DIR\\GAME", "C:\\MY.DIR\\GAME.ico"}};
    for (const Case& c : cases) {
        CContainerEntry entry(c.path);
        entry.SetIconPath();
        EXPECT_EQ(entry.m_iconPath, c.icon);
    }
}

TEST(DragRecord, RoundTripsWithEachLengthPrefix) {
    for (std::size_t length : {std::size_t{0}, std::size_t{254}, std::size_t{255}, std::size_t{0xFFFD},
                               std::size_t{0xFFFE}, std::size_t{70000}}) {
        DragRecord record{std::string(length, 'd'), "C:\\IMAGES\\GAME.TWK", -1};
        std::string bytes = encodeDragRecord(record);
        // The description's length prefix is 1 byte below 0xFF, 3 bytes below 0xFFFE and 7 bytes
        // beyond. The rest is the path's 1-byte length, its 18 bytes and a 4-byte unit. For a
        // length of 254 that makes 1 + 254 + 1 + 18 + 4 = 278 bytes.
        std::size_t prefix = length < 0xFF ? 1 : length < 0xFFFE ? 3 : 7;
        EXPECT_EQ(bytes.size(), prefix + length + 1 + 18 + 4) << length;
        EXPECT_EQ(decodeDragRecord(bytes), record) << length;
        // Losing the last byte must make the record fail to decode.
        EXPECT_FALSE(decodeDragRecord(bytes.substr(0, bytes.size() - 1))) << length;
    }
    CContainerEntry entry("C:\\A.TWK");
    entry.m_description = "Desc";
    entry.m_unit = 3;
    // The layout is length byte, description, length byte, path, then unit 3 as four little-endian
    // bytes: 18 bytes in all.
    EXPECT_EQ(encodeDragRecord(entry.Serialize()), std::string("\x04" "Desc" "\x08" "C:\\A.TWK" "\x03\0\0\0", 18));
    EXPECT_FALSE(decodeDragRecord("\xFF\x01"));
}

TEST(Strings, TheTableIsSound) {
    // check() must return an empty result for this table, and format fills the placeholders in
    // order.
    EXPECT_TRUE(kStrings.check().empty());
    EXPECT_EQ(kStrings.format(IDS_UNABLE_TO_INSERT, {"C:\\A.TWK", "drive E"}), "Unable to insert C:\\A.TWK in drive E");
}

}  // namespace
