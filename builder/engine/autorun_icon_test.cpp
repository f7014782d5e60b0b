// The icon= line of AUTORUN.INF and the icon file it leads to.
#include "builder/engine/autorun_icon.h"

#include <gtest/gtest.h>

#include "builder/cd/cd_test_support.h"
#include "host/drives/dos_path.h"
#include "host/drives/drives.h"
#include "host/icon/icon.h"
#include "host/icon/test_icons.h"
#include "tests/test_support.h"

namespace builder::engine {
namespace {

namespace fs = std::filesystem;

// Each case shows one parsing rule. The second shows that the section and key match whatever their
// case, with blanks allowed around '='. The third shows that a leading backslash is not doubled.
TEST(ParseAutorunIcon, FileAndIndex) {
    struct Case {
        const char* text;
        const char* file;
        int index;
    } cases[] = {
        {"[autorun]\r\nopen=setup.exe\r\nicon=setup.exe,2\r\n", "G:\\setup.exe", 2},
        {"[AutoRun]\nICON = disc.ico\n", "G:\\disc.ico", 0},
        {"[autorun]\nicon=\\ICONS\\A.ICO,\n", "G:\\ICONS\\A.ICO", 0},
        {"[autorun]\nicon=\"x.dll,12\"\n", "G:\\x.dll", 1},  // one digit is read
        {"[autorun]\nicon=a.exe, 3\n", "G:\\a.exe", 0},      // a blank is no digit
    };
    for (const Case& c : cases) {
        const auto icon = ParseAutorunIcon(c.text, 'G');
        ASSERT_TRUE(icon) << c.text;
        EXPECT_EQ(icon->file, c.file);
        EXPECT_EQ(icon->index, c.index);
    }
    // No icon comes from empty text, a missing icon= line, an icon= outside [autorun] or an empty
    // value.
    for (const char* none : {"", "[autorun]\nopen=setup.exe\n", "[other]\nicon=a.ico\n", "[autorun]\nicon=\n"})
        EXPECT_FALSE(ParseAutorunIcon(none, 'G')) << none;
}

// A disc whose AUTORUN.INF names icon 2 of SETUP.EXE, which holds three
// icon groups of different colours.
TEST(SaveAutorunIcon, TakesTheNamedIconOfTheDiscsProgram) {
    using namespace host::icon::testing;
    const fs::path tree = testsupport::scratch() / "tree";
    fs::create_directories(tree);
    testsupport::writeFile(tree / "AUTORUN.INF", "[autorun]\r\nopen=setup.exe\r\nicon=setup.exe,2\r\n");
    std::vector<Group> groups;
    std::uint16_t id = 1;
    // Three one-image groups with ids 1 to 3. With the INF's index 2 the third group's colour must
    // come out, so the index counts groups from zero.
    for (std::uint32_t colour : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu})
        groups.push_back(Group{u"", id++, {dibImage(solidIcon(32, colour), 4)}});
    const Bytes exe = peFile(groups).bytes;
    testsupport::writeFile(tree / "SETUP.EXE", std::string(exe.begin(), exe.end()));
    // The tree becomes a data disc in drive G, so SaveAutorunIcon reads G:\AUTORUN.INF and
    // G:\SETUP.EXE from it.
    cd::testing::attach('G', cd::testing::makeDisc("data", {"--folder", tree.string()}));
    host::Drives::ensureDefaults();

    ASSERT_TRUE(SaveAutorunIcon('G', "C:\\GAME.TWK"));

    // The icon lands beside C:\GAME.TWK under the container's base name with the .ico extension,
    // at the fixed size of an icon file.
    const fs::path ico = *host::DosPath::toHost("C:\\GAME.ico");
    ASSERT_EQ(fs::file_size(ico), host::icon::kIconFileBytes);
    const auto icon = host::icon::readIconFile(ico.string());
    ASSERT_TRUE(icon);
    // The mask drops the top byte, so only the pixel's colour is compared.
    EXPECT_EQ(icon->at(5, 5) & 0xFFFFFF, 0x0000FFu);  // the third group is blue
}

TEST(SaveAutorunIcon, NothingWithoutAnAutorunFile) {
    cd::testing::attach('G', cd::testing::makeDisc("data"));
    host::Drives::ensureDefaults();
    EXPECT_FALSE(SaveAutorunIcon('G', "C:\\GAME.TWK"));
    EXPECT_FALSE(fs::exists(*host::DosPath::toHost("C:\\GAME.ico")));
}

}  // namespace
}  // namespace builder::engine
