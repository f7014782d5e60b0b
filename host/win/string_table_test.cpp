/*
 * Checks StringTable against two tables built the way a program builds its own, one for each
 * placeholder syntax, and against small deliberately broken tables. Lookup and uniqueness are
 * proven at compile time with static_assert. Formatting, the placeholders for missing ids and the
 * fault list of check() are tested at run time.
 */
#include "host/win/string_table.h"

#include <gtest/gtest.h>

namespace host {
namespace {

// Tables in the shape each program declares its own (see string_table.h).
inline constexpr StringEntry kBuilderEntries[] = {
    {108, "Unable to open file, %1!s!."},
    {120, "Error reading from drive %1!c!:."},
    {137, "Please insert the CD labeled %1!s! into drive %2!c!:."},
    {199, "Building Track %1!d! of %2!d!"},
    {132, "%1!9s!% Data Compression Ratio\n"},
};
// Ids need not be sorted: 132 comes last, and find() scans the entries in order.
inline constexpr StringTable kBuilderStrings{"solbuild", kBuilderEntries, StringSyntax::Insert};
static_assert(kBuilderStrings.hasUniqueIds());
static_assert(kBuilderStrings.size() == 5);
// find() is constexpr, so a present id and an absent id are both checked while compiling.
static_assert(kBuilderStrings.find(199).has_value() && !kBuilderStrings.find(200).has_value());

inline constexpr StringEntry kMountEntries[] = {
    {61234, "Unable to insert %s in %s"},
    {61236, "Unable to eject disc from %s"},
    {61250, "(%c:)"},
    {61224, "%d Files Found"},
};
inline constexpr StringTable kMountStrings{"solmount", kMountEntries, StringSyntax::Printf};
static_assert(kMountStrings.hasUniqueIds());

TEST(StringTable, LooksUpExactTexts) {
    EXPECT_EQ(kBuilderStrings.text(137), "Please insert the CD labeled %1!s! into drive %2!c!:.");
    EXPECT_EQ(kBuilderStrings.text(132), "%1!9s!% Data Compression Ratio\n");
    EXPECT_EQ(kMountStrings.text(61250), "(%c:)");
    EXPECT_EQ(kBuilderStrings.program(), "solbuild");
}

TEST(StringTable, MissingIdGivesAPlaceholderNamingIt) {
    EXPECT_FALSE(kBuilderStrings.find(4242).has_value());
    EXPECT_EQ(kBuilderStrings.text(4242), "[solbuild: missing string 4242]");
    EXPECT_EQ(kMountStrings.format(1, {"x"}), "[solmount: missing string 1]");
    const FormattedText missing = kBuilderStrings.formatChecked(4242, {"x"});
    EXPECT_EQ(missing.text, "[solbuild: missing string 4242]");
    EXPECT_EQ(missing.problem, "no string 4242 in solbuild");
}

TEST(StringTable, FormatsWithTheTablesOwnSyntax) {
    EXPECT_EQ(kBuilderStrings.format(137, {"GAMES", 'D'}),
              "Please insert the CD labeled GAMES into drive D:.");
    // %1!9s! pads the three-character "40%" to width nine, which gives six blanks before it.
    EXPECT_EQ(kBuilderStrings.format(132, {"40%"}), "      40% Data Compression Ratio\n");
    EXPECT_EQ(kMountStrings.format(61234, {"C:\\A.TWK", "E:"}), "Unable to insert C:\\A.TWK in E:");
    EXPECT_EQ(kMountStrings.format(61224, {12}), "12 Files Found");
    // The same kind of argument error as the formatters report.
    const FormattedText wrong = kMountStrings.formatChecked(61224, {"twelve"});
    // A string given to %d leaves the text unformatted and marks the result as not ok.
    EXPECT_EQ(wrong.text, "%d Files Found");
    EXPECT_FALSE(wrong.ok());
}

TEST(StringTable, SoundTablesPassTheCheck) {
    EXPECT_TRUE(kBuilderStrings.check().empty());
    EXPECT_TRUE(kMountStrings.check().empty());
}

TEST(StringTable, CheckNamesDuplicatesAndBrokenPlaceholders) {
    static constexpr StringEntry entries[] = {
        {10, "fine %1!d!"},
        {11, "broken %1!d"},
        {10, "again"},
        {12, "unknown %2!q!"},
    };
    constexpr StringTable table{"solplay", entries, StringSyntax::Insert};
    static_assert(!table.hasUniqueIds());
    const std::vector<std::string> faults = table.check();
    // There are three faults: entry 11's unclosed placeholder, the second id 10 and entry 12.
    // Faults follow the order of the entries, so the duplicate comes second.
    ASSERT_EQ(faults.size(), 3u);
    EXPECT_NE(faults[0].find("solplay string 11: "), std::string::npos) << faults[0];
    EXPECT_NE(faults[0].find("no closing '!'"), std::string::npos) << faults[0];
    EXPECT_EQ(faults[1], "solplay string 10: duplicate id");
    EXPECT_NE(faults[2].find("solplay string 12: "), std::string::npos) << faults[2];
    // The first of two equal ids is the one looked up.
    EXPECT_EQ(table.text(10), "fine %1!d!");
}

TEST(StringTable, PrintfTablesAreCheckedAsPrintf) {
    static constexpr StringEntry entries[] = {{1, "%d%%"}, {2, "%1!s!"}, {3, "50%"}};
    // An insert-syntax text slipped into a printf table is caught ("%1!" reads
    // as width 1 with conversion '!'), and so is a text ending in a lone '%'.
    const std::vector<std::string> faults =
        StringTable{"solmount", entries, StringSyntax::Printf}.check();
    // "%d%%" passes, which leaves exactly entry 2 with its insert syntax and entry 3 with its
    // trailing '%'.
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_NE(faults[0].find("string 2: "), std::string::npos);
    EXPECT_NE(faults[1].find("string 3: "), std::string::npos);
}

}  // namespace
}  // namespace host
