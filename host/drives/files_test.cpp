/*
 * Checks how Files::list maps Linux properties to attributes, using a folder under C: that holds a
 * regular file, a dot file, a read-only file, a subfolder and a FIFO, and that GetTempFileName
 * both names and creates its files. Both tests call Drives::ensureDefaults() first so that C: maps
 * to drive_c.
 */
#include "host/drives/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "host/base/device_events.h"
#include "host/drives/drives.h"
#include "host/root/root.h"
#include "tests/test_support.h"

namespace host {
namespace {

namespace fs = std::filesystem;

TEST(Files, ListingMapsLinuxPropertiesToAttributes) {
    Drives::ensureDefaults();
    auto dir = rootPath() / "drive_c" / "Images";
    // Two seconds of slack allow for coarse file system timestamps.
    auto before = std::chrono::system_clock::now() - std::chrono::seconds(2);
    testsupport::writeFile(dir / "Games.twk", "12345");
    testsupport::writeFile(dir / ".hidden", "");
    testsupport::writeFile(dir / "locked.ico", "");
    fs::permissions(dir / "locked.ico", fs::perms::owner_write, fs::perm_options::remove);
    fs::create_directories(dir / "Sub");
    // A FIFO is neither folder nor regular file, so it gets SYSTEM without ARCHIVE.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    auto entries = Files::list("C:\\IMAGES");
    ASSERT_TRUE(entries);
    struct Expect {
        const char* name;
        DWORD attributes;
    };
    // Listed in list()'s byte-wise order.
    const Expect expected[] = {{".hidden", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
                               {"Games.twk", FILE_ATTRIBUTE_ARCHIVE},
                               {"Sub", FILE_ATTRIBUTE_DIRECTORY},
                               {"locked.ico", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
                               {"pipe", FILE_ATTRIBUTE_SYSTEM}};
    ASSERT_EQ(entries->size(), std::size(expected));
    for (std::size_t i = 0; i < entries->size(); ++i) {
        EXPECT_EQ((*entries)[i].name, expected[i].name);
        EXPECT_EQ((*entries)[i].attributes, expected[i].attributes) << expected[i].name;
        EXPECT_GE((*entries)[i].creationTime, before) << expected[i].name;
        // Creation time equals write time when no birth time is kept, so one second of slack
        // covers both cases.
        EXPECT_LE((*entries)[i].creationTime, (*entries)[i].writeTime + std::chrono::seconds(1));
    }
    EXPECT_EQ(Files::size("C:\\IMAGES\\GAMES.TWK"), 5u);
    EXPECT_FALSE(Files::size("C:\\IMAGES\\SUB"));
    EXPECT_EQ(GetFileAttributes("C:\\images\\sub"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributes("C:\\NOPE"), INVALID_FILE_ATTRIBUTES);
    LONG error = ERROR_SUCCESS;
    // A file named as a folder fails with ERROR_DIRECTORY.
    EXPECT_FALSE(Files::list("C:\\IMAGES\\GAMES.TWK", &error));
    EXPECT_EQ(error, ERROR_DIRECTORY);
    EXPECT_FALSE(Files::list("C:\\NOPE", &error));
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
}

TEST(Files, TempFileNamesAreUniqueAndCreated) {
    Drives::ensureDefaults();
    char first[260], second[260];
    // The first call creates its file, so the second must pick another number.
    UINT a = GetTempFileName("C:\\", "SOLVANE", 0, first);
    UINT b = GetTempFileName("C:\\", "SOLVANE", 0, second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(std::string(first), std::string(second));
    EXPECT_EQ(std::string(first).substr(0, 6), "C:\\SOL");
    EXPECT_TRUE(std::string(first).ends_with(".TMP"));
    // substr(3) drops "C:\", leaving the file name to look for in drive_c.
    EXPECT_TRUE(fs::exists(rootPath() / "drive_c" / std::string(first).substr(3)));
    EXPECT_EQ(GetTempFileName("C:\\", "x", 0x1A2B, first), 0x1A2Bu);
    EXPECT_STREQ(first, "C:\\x1A2B.TMP");
    // A missing folder returns 0.
    EXPECT_EQ(GetTempFileName("C:\\MISSING", "x", 0, first), 0u);
}

}  // namespace
}  // namespace host
