/*
 * Tests the container list's column ordering, its label edit rule, dropped files, and the table
 * that enables commands for a selection. Sorting uses stable_sort over CompareEntries, as the list
 * would. The later tests run against an opened document whose catalogue lists two containers.
 */
#include "mount/container_order.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "mount/command_state.h"
#include "mount/commands.h"
#include "mount/mount_doc.h"
#include "mount/test_fixture.h"

using namespace mount;
using namespace mount::testing;

namespace {

// Builds a row directly with chosen field values, so the comparisons can be tested without files.
CContainerEntry entry(std::string description, std::string path, char drive, int unit, std::uint32_t format,
                      std::uint32_t size, std::string date) {
    CContainerEntry e(std::move(path));
    e.m_description = std::move(description);
    e.m_defaultDrive = drive;
    e.m_unit = unit;
    e.m_formatWord = format;
    e.m_size = size;
    e.m_date = std::move(date);
    return e;
}

// Sorting by `column` gives `expected` (descriptions in order), whichever
// order the rows start in.
void expectOrder(std::vector<CContainerEntry> rows, int column, const std::vector<std::string>& expected,
                 int passes = 2) {
    // The second pass reverses the rows, so the expected order must come from the comparison alone
    // and not from the order the rows started in.
    for (int pass = 0; pass < passes; ++pass) {
        if (pass == 1) std::reverse(rows.begin(), rows.end());
        std::vector<const CContainerEntry*> sorted;
        for (const auto& r : rows) sorted.push_back(&r);
        std::stable_sort(sorted.begin(), sorted.end(), [column](auto* a, auto* b) {
            return CompareEntries(*a, *b, column) < 0;
        });
        std::vector<std::string> got;
        for (auto* r : sorted) got.push_back(r->m_description);
        EXPECT_EQ(got, expected) << "column " << column << (pass ? " from reversed rows" : "");
    }
}

TEST(ContainerOrder, EachColumnSortsAscendingByItsOwnComparison) {
    const std::vector<CContainerEntry> rows = {
        entry("beta", "C:\\B.TWK", 'E', -1, 1, 700, "12-31-98  10:00:00"),
        entry("Alpha", "C:\\A.TWK", ' ', 0, 0x20005, 5, "01-05-99  09:00:00"),
        entry("gamma", "C:\\C.TWK", 'D', 1, 0, 40, "06-01-98  08:00:00"),
    };
    expectOrder(rows, 0, {"Alpha", "beta", "gamma"});  // byte-wise: capitals first
    expectOrder(rows, 1, {"Alpha", "beta", "gamma"});
    // The blank (0x20) sorts before 'D' (0x44), which sorts before 'E' (0x45).
    expectOrder(rows, 2, {"Alpha", "gamma", "beta"});  // blank < D < E
    // Only one pass here: Alpha and gamma are both in a drive and compare equal, so stable_sort
    // keeps their input order, and reversing the rows would change the expected result.
    expectOrder(rows, 3, {"beta", "Alpha", "gamma"}, 1);  // in no drive first, the rest keep their order
    // With the input reversed, the tied rows keep the new order, gamma before Alpha.
    expectOrder({rows[2], rows[1], rows[0]}, 3, {"beta", "gamma", "Alpha"}, 1);
    // Sizes 5, 40, 700.
    expectOrder(rows, 5, {"Alpha", "gamma", "beta"});
    expectOrder(rows, 6, {"Alpha", "gamma", "beta"});  // text order: 01-05-99 before 12-31-98
}

TEST(ContainerOrder, CompressedContainersSortLastAndTheOthersKeepTheirOrder) {
    const std::vector<CContainerEntry> rows = {
        entry("one", "C:\\1.TWK", ' ', -1, 1, 1, ""),
        entry("two", "C:\\2.TWK", ' ', -1, 0, 1, ""),
        entry("three", "C:\\3.TWK", ' ', -1, 3, 1, ""),
        entry("four", "C:\\4.TWK", ' ', -1, 5, 1, ""),
    };
    std::vector<const CContainerEntry*> sorted;
    for (const auto& r : rows) sorted.push_back(&r);
    // Formats 1 and 3 are compressed; 0 and 5 are not. Each group keeps its input order because
    // the sort is stable.
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return CompareEntries(*a, *b, 4) < 0; });
    std::vector<std::string> got;
    for (auto* r : sorted) got.push_back(r->m_description);
    EXPECT_EQ(got, (std::vector<std::string>{"two", "four", "one", "three"}));
}

// Opens a document with virtual drives D and E, plus a catalogue of two containers. The second
// container has an empty description.
struct Window : OpenedDocument {
    Window() : OpenedDocument(kNt, "DE") {
        makeContainer("C:\\IMAGES\\GAME.TWK", "Game disc");
        makeContainer("C:\\IMAGES\\BLANK.TWK", "");
        setProduct(common::kContainerIndex, "C:\\IMAGES\\GAME.TWK;C:\\IMAGES\\BLANK.TWK");
        open();
    }
};

TEST(ContainerOrder, ALabelEditBecomesTheDescriptionUnlessItIsThePath) {
    Window w;
    // Entry 1 has no description, so its label showed its path; ending the edit on that path
    // writes nothing.
    EXPECT_FALSE(ApplyLabelEdit(*w.doc, 1, "C:\\IMAGES\\BLANK.TWK"));  // the label it showed: nothing
    EXPECT_EQ(w.doc->Entry(1)->m_description, "");
    EXPECT_TRUE(ApplyLabelEdit(*w.doc, 0, "Renamed"));
    EXPECT_EQ(w.doc->Entry(0)->m_description, "Renamed");
    // A fresh entry that reads the container's header confirms that the edit was written into the
    // file, not only into the document.
    CContainerEntry reread("C:\\IMAGES\\GAME.TWK");
    reread.ReadHeader();
    EXPECT_EQ(reread.m_description, "Renamed");
    // Index 7 is past the two entries, so the edit is refused.
    EXPECT_FALSE(ApplyLabelEdit(*w.doc, 7, "x"));
}

TEST(ContainerOrder, DroppedFilesAddOnlyContainersAndEachOnce) {
    Window w;
    const auto extra = makeContainer("C:\\MORE\\EXTRA.TWK", "Extra");
    const auto text = hostPathOf("C:\\MORE\\NOTES.TXT");
    testsupport::writeFile(text, "not a container");
    const auto outside = testsupport::scratch() / "elsewhere.twk";
    std::filesystem::copy_file(extra, outside);
    // A file outside the C: folder is reached through Z:; a second drop of a known file adds nothing.
    EXPECT_EQ(AddDroppedFiles(*w.doc, {extra.string(), text.string(), outside.string(), extra.string()}), 3);
    EXPECT_EQ(w.doc->EntryCount(), 4);
    EXPECT_EQ(w.doc->Entry(2)->m_path, "C:\\MORE\\EXTRA.TWK");
    EXPECT_EQ(w.doc->Entry(3)->m_path.substr(0, 2), "Z:");
}

TEST(CommandState, TheEnablingTableFollowsTheSelection) {
    Window w;
    // Returns 1 for the insert that puts GAME into E, so in the cases below drive row 1 is
    // occupied and row 0 (D) is empty.
    ASSERT_EQ(w.doc->OnInsertCommand(0, 1), 1);  // GAME in E
    struct Case {
        host::UINT id;
        Selection selection;
        bool enabled;
    } cases[] = {
        {ID_INSERT, {0, 1, ID_DETAILS, false}, true},
        {ID_INSERT, {-1, 1, ID_DETAILS, false}, false},
        {ID_INSERT, {0, -1, ID_DETAILS, false}, false},
        {ID_INSERT, {2, 1, ID_DETAILS, false}, false},  // no third drive
        {ID_EJECT, {1, -1, ID_DETAILS, false}, true},
        {ID_EJECT, {0, -1, ID_DETAILS, false}, false},  // D is empty
        {ID_DELETE, {-1, 0, ID_DETAILS, false}, true},
        {ID_DELETE, {-1, 5, ID_DETAILS, false}, false},
        {ID_PROPERTIES, {-1, 1, ID_LARGE_ICONS, false}, true},
        {ID_CHANGE_ICON, {-1, -1, ID_LARGE_ICONS, false}, false},
        {ID_DRIVE_PROPERTIES, {0, -1, ID_LARGE_ICONS, false}, true},
        {ID_AUTO_ARRANGE, {-1, -1, ID_DETAILS, false}, false},
        {ID_AUTO_ARRANGE, {-1, -1, ID_SMALL_ICONS, false}, true},
        {ID_BUILD_IMAGE, {-1, -1, ID_DETAILS, false}, false},
        {ID_BUILD_IMAGE, {-1, -1, ID_DETAILS, true}, true},
        {ID_FIND, {-1, -1, ID_DETAILS, false}, true},
    };
    // A selection names a drive row, an entry index, the current view and a final flag. -1 means
    // nothing selected, and rows or entries past the end leave the command disabled.
    for (const Case& c : cases)
        EXPECT_EQ(CommandEnabled(*w.doc, c.id, c.selection), c.enabled)
            << c.id << " drive " << c.selection.driveRow << " entry " << c.selection.entryIndex;
}

}  // namespace
