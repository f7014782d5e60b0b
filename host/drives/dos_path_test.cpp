/*
 * Exercises the mapping between DOS paths and host paths in both directions, and the check that
 * spots paths a shell has stripped of their backslashes. Each fixture test first makes sure the
 * default drive map exists and writes drive_c/Images/Games.twk under the host root, so
 * case-insensitive lookups have a real mixed-case file to find. The tests check successful
 * mappings, the Win32 error codes written to the optional out-parameter on refusal, and that a
 * drive added with setFolder takes over paths below its folder.
 */
#include "host/drives/dos_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/drives/drives.h"
#include "host/root/root.h"
#include "tests/test_support.h"

namespace host {
namespace {

namespace fs = std::filesystem;

class DosPathTest : public testing::Test {
protected:
    void SetUp() override {
        Drives::ensureDefaults();
        driveC = rootPath() / "drive_c";
        // The file's mixed case is what lets the upper-case lookups below prove that matching
        // ignores case.
        testsupport::writeFile(driveC / "Images" / "Games.twk", "TWK");
    }
    fs::path driveC;
};

TEST_F(DosPathTest, UpperCasedPathOpensAMixedCaseFile) {
    auto host = DosPath::toHost("C:\\IMAGES\\GAMES.TWK");
    ASSERT_TRUE(host);
    EXPECT_EQ(*host, driveC / "Images" / "Games.twk");
    std::ifstream in(*host);
    EXPECT_TRUE(in.good());
    // Forward slashes, lower-case drive, "." and ".." inside the drive all resolve.
    EXPECT_EQ(DosPath::toHost("c:/images/./x/../games.twk"), *host);
}

// Components that do not exist on disk keep their written case so a caller can create them, while
// existing ones take the on-disk spelling: IMAGES becomes Images but New.TWK stays as written.
TEST_F(DosPathTest, MissingComponentsAreKeptAsWrittenForCreation) {
    EXPECT_EQ(DosPath::toHost("C:\\IMAGES\\New.TWK"), driveC / "Images" / "New.TWK");
    EXPECT_EQ(DosPath::toHost("C:\\NoDir\\Sub\\X"), driveC / "NoDir" / "Sub" / "X");
}

TEST_F(DosPathTest, BadPathsAreRefused) {
    struct Case {
        const char* path;
        LONG error;
    };
    // Each refusal carries its expected error. Climbing above a drive or share root is a bad
    // pathname. Reserved characters, a colon after the drive, or a device-namespace prefix are
    // invalid names. An unmapped letter or an empty path is not found.
    const Case cases[] = {
        {"C:\\..\\etc\\passwd", ERROR_BAD_PATHNAME},
        {"C:\\IMAGES\\..\\..\\x", ERROR_BAD_PATHNAME},
        {"\\\\SERVER\\SHARE\\..\\..\\x", ERROR_BAD_PATHNAME},
        {"\\\\SERVER", ERROR_BAD_PATHNAME},
        {"C:\\a<b", ERROR_INVALID_NAME},
        {"C:\\a\\b?", ERROR_INVALID_NAME},
        {"C:\\a:b", ERROR_INVALID_NAME},
        {"\\\\.\\E:", ERROR_INVALID_NAME},
        {"Q:\\x.twk", ERROR_PATH_NOT_FOUND},
        {"", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // Starting from ERROR_SUCCESS shows that toHost itself wrote the error checked below.
        LONG error = ERROR_SUCCESS;
        EXPECT_FALSE(DosPath::toHost(c.path, &error)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
}

TEST_F(DosPathTest, HostAndUncPathsMapWhereExpected) {
    EXPECT_EQ(DosPath::toHost("/etc/hostname"), fs::path("/etc/hostname"));
    testsupport::writeFile(rootPath() / "unc" / "Server" / "Share" / "X.twk", "");
    EXPECT_EQ(DosPath::toHost("\\\\SERVER\\SHARE\\X.TWK"), rootPath() / "unc" / "Server" / "Share" / "X.twk");
    EXPECT_EQ(DosPath::toHost("\\\\?\\C:\\IMAGES"), driveC / "Images");
}

TEST_F(DosPathTest, HostPathsBecomeDosPathsOnTheLongestDrive) {
    auto games = driveC / "Images" / "Games.twk";
    EXPECT_EQ(DosPath::fromHost(games), "C:\\Images\\Games.twk");
    EXPECT_EQ(DosPath::fromHost(driveC), "C:\\");
    EXPECT_EQ(DosPath::fromHost("/usr/bin"), "Z:\\usr\\bin");
    // A drive rooted deeper inside C: wins for what lies below it.
    ASSERT_EQ(Drives::setFolder('D', driveC / "Images"), ERROR_SUCCESS);
    EXPECT_EQ(DosPath::fromHost(games), "D:\\Games.twk");
    // Round trip: the D: path produced above maps back to the same host file.
    EXPECT_EQ(DosPath::toHost(*DosPath::fromHost(games)), games);
    testsupport::writeFile(rootPath() / "unc" / "srv" / "pub" / "a.twk", "");
    EXPECT_EQ(DosPath::fromHost(rootPath() / "unc" / "srv" / "pub" / "a.twk"), "\\\\srv\\pub\\a.twk");
    LONG error = ERROR_SUCCESS;
    EXPECT_FALSE(DosPath::fromHost(driveC / "back\\slash", &error));
    EXPECT_EQ(error, ERROR_INVALID_NAME);
    // With Z:, which maps / by default, removed, a host path outside every drive has no DOS form.
    ASSERT_EQ(Drives::remove('Z'), ERROR_SUCCESS);
    EXPECT_FALSE(DosPath::fromHost("/usr/bin", &error));
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
}

TEST_F(DosPathTest, RelativePathsStartFromTheCurrentFolder) {
    auto saved = fs::current_path();
    // The process working directory changes here and is restored at the end of the test.
    fs::current_path(driveC / "Images");
    EXPECT_EQ(DosPath::toHost("GAMES.TWK"), driveC / "Images" / "Games.twk");
    // A leading backslash is rooted at the current drive, which is C: here.
    EXPECT_EQ(DosPath::toHost("\\IMAGES"), driveC / "Images");
    LONG error = ERROR_SUCCESS;
    EXPECT_FALSE(DosPath::toHost("..\\..\\x", &error));
    EXPECT_EQ(error, ERROR_BAD_PATHNAME);
    fs::current_path(saved);
}

}  // namespace
}  // namespace host

// C:IMAGESDATA.TWK is what remains of C:\IMAGES\DATA.TWK once a shell drops the backslashes. The
// cases fix that short remainders such as D:E or U:12, forward-slash and home paths, plain names
// and a digit before the colon are not flagged.
TEST(DosPathShell, PathsThatLostTheirBackslashesAreRecognised) {
    struct Case {
        const char* text;
        bool lost;
    };
    const Case cases[] = {
        {"C:IMAGESDATA.TWK", true}, {"c:GAME.TWK", true},   {"D:IMAGES", true},  {"C:\\IMAGES\\DATA.TWK", false},
        {"D:E", false},             {"U:12", false},        {"S:F", false},      {"A:1", false},
        {"~/images/x.twk", false},  {"C:/images/x", false}, {"GAME.TWK", false}, {"1:ABC.TWK", false},
    };
    for (const Case& c : cases) EXPECT_EQ(host::DosPath::lostBackslashes(c.text), c.lost) << c.text;
}
