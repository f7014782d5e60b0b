/*
 * Tests CMountDoc against scripted message boxes, virtual drives that record rescans, and a
 * product key the tests write directly. Each test builds its catalogue, runs commands, then checks
 * the entries, the stored ContainerFiles, ContainerIndex and Default Mounts, the rescan sequence
 * and the exact messages shown. The cases cover insert and eject order, the choice of drive,
 * unreadable or read-only containers, drive count mismatches, case-insensitive paths, start-up
 * adoption, outside rewrites, paths holding ';' and watched shares.
 */
#include "mount/mount_doc.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "mount/strings.h"
#include "mount/test_fixture.h"

using namespace mount;
using namespace mount::testing;

namespace {

constexpr const char* kGame = "C:\\IMAGES\\GAME.TWK";
constexpr const char* kDemo = "C:\\IMAGES\\DEMO.TWK";
constexpr const char* kTools = "C:\\IMAGES\\TOOLS.TWK";

std::string containerFiles() { return common::readProductString(common::kContainerFiles); }

// A single Refresh overrides both interfaces. This object is only installed as the container view,
// so the counter counts container refreshes.
class CountingViews : public DriveListView, public ContainerListView {
public:
    void Refresh() override { ++containerRefreshes; }
    bool ShowsDetails() const override { return details; }
    int containerRefreshes = 0;
    bool details = false;
};
class CountingDriveView : public DriveListView {
public:
    void Refresh() override { ++refreshes; }
    int refreshes = 0;
};

// A document on NT drives D and E with GAME, DEMO and TOOLS catalogued.
struct Catalogue : OpenedDocument {
    explicit Catalogue(host::DWORD kind = kNt, const std::string& letters = "DE") : OpenedDocument(kind, letters) {
        makeContainer(kGame, "Game disc");
        makeContainer(kDemo, "Demo disc");
        makeContainer(kTools, "");
        setProduct(common::kContainerIndex, std::string(kGame) + ";" + kDemo + ";" + kTools);
        open();
    }
};

// The second insert into the drive that already holds GAME ejects it and then presents it again,
// hence three rescans of unit 1.
TEST(MountDoc, InsertingIntoTheDriveThatHoldsTheEntryEmptiesItAndPutsItBack) {
    Catalogue c;
    ASSERT_EQ(c.doc->Drives().letters(), "DE");
    ASSERT_EQ(c.doc->OnInsertCommand(0, 1), 1);
    ASSERT_EQ(c.doc->OnInsertCommand(0, 1), 1);
    EXPECT_EQ(c.drives.rescans(), (std::vector<Rescan>{{1, true}, {1, false}, {1, true}}));
    EXPECT_EQ(containerFiles(), std::string(";") + kGame + ";");
    EXPECT_TRUE(c.box.shown().empty());
}

TEST(MountDoc, InsertingIntoAnOccupiedDriveEjectsTheOldContainerFirst) {
    Catalogue c;
    ASSERT_EQ(c.doc->OnInsertCommand(0, 0), 0);  // GAME in D
    ASSERT_EQ(c.doc->OnInsertCommand(1, 1), 1);  // DEMO in E
    // GAME moves to E: DEMO leaves E, GAME leaves D, then E presents GAME.
    ASSERT_EQ(c.doc->OnInsertCommand(0, 1), 1);
    EXPECT_EQ(c.drives.rescans(), (std::vector<Rescan>{{0, true}, {1, true}, {1, false}, {0, false}, {1, true}}));
    EXPECT_EQ(c.doc->Entry(1)->m_unit, -1);
    EXPECT_EQ(c.doc->EntryInUnit(1), c.doc->Entry(0));
    EXPECT_EQ(c.doc->FirstFreeUnit(), 0);
    EXPECT_EQ(containerFiles(), std::string(";") + kGame + ";");
}

// Entry 1 (DEMO) gets E as its default, and unit 2 is refused because only D and E exist.
TEST(MountDoc, ChoosingADriveTakesTheDefaultThenTheFirstFreeAndReportsAFullHouse) {
    Catalogue c;
    ASSERT_TRUE(c.doc->SetDefaultDrive(1, 1));
    EXPECT_FALSE(c.doc->SetDefaultDrive(1, 2));  // no third drive
    EXPECT_EQ(c.doc->Entry(1)->m_defaultDrive, 'E');
    EXPECT_EQ(c.doc->InsertEntry(1, -1), 1);  // its default drive E
    EXPECT_EQ(c.doc->InsertEntry(0, -1), 0);  // the first free one, which becomes its default
    EXPECT_EQ(c.doc->Entry(0)->m_defaultDrive, 'D');
    const std::string before = containerFiles();
    const auto rescans = c.drives.rescans();

    c.box.answer(host::IDOK);
    // With both drives filled and no default for TOOLS, the insert fails with one message, and
    // neither ContainerFiles nor the rescans change.
    EXPECT_EQ(c.doc->InsertEntry(2, -1), -1);  // TOOLS: no default, no free drive
    ASSERT_EQ(c.box.shown().size(), 1u);
    EXPECT_EQ(c.box.shown()[0].text,
              "Unable to auto insert the Solvane file.  There is no default drive defined and no drives currently "
              "available.");
    EXPECT_EQ(c.box.shown()[0].caption, "Solvane");
    EXPECT_EQ(c.doc->Entry(2)->m_unit, -1);
    EXPECT_EQ(containerFiles(), before);
    EXPECT_EQ(c.drives.rescans(), rescans);
    EXPECT_EQ(c.doc->InsertEntry(2, 2), -1);  // past the drive list: silent
    EXPECT_EQ(c.doc->InsertEntry(7, 0), -1);  // no such entry
    EXPECT_EQ(c.box.shown().size(), 1u);
}

// With DEMO's file removed, the insert fails once with a message, and the entry is marked
// unavailable with the text "Not Available".
TEST(MountDoc, AContainerThatCannotBeOpenedIsMarkedAndRefused) {
    Catalogue c;
    std::filesystem::remove(hostPathOf(kDemo));
    c.box.answer(host::IDOK);
    EXPECT_EQ(c.doc->InsertEntry(1, 0), -1);
    ASSERT_EQ(c.box.shown().size(), 1u);
    EXPECT_EQ(c.box.shown()[0].text, "This Solvane file is currently unavailable.");
    EXPECT_FALSE(c.doc->Entry(1)->m_available);
    EXPECT_EQ(c.doc->Entry(1)->m_description, "Not Available");
    EXPECT_TRUE(c.drives.rescans().empty());  // initialised: no rescan
}

// A stored count of 3 against two drives makes CheckDriveCount show one message. Every later
// insert is then refused with the reboot message, and nothing is stored.
TEST(MountDoc, ADriveCountMismatchRefusesInsertsOnceInitialised) {
    Catalogue c;
    host::RegKey::open(host::HKEY_LOCAL_MACHINE, common::kProductKey).setDword(common::kNumberofCDROMs, 3);
    c.box.answer({host::IDOK, host::IDOK});
    EXPECT_FALSE(c.doc->CheckDriveCount());
    ASSERT_EQ(c.box.shown().size(), 1u);
    EXPECT_EQ(c.doc->InsertEntry(0, 0), -1);
    ASSERT_EQ(c.box.shown().size(), 2u);
    EXPECT_EQ(c.box.shown()[1].text,
              "The number of drives has changed.  You must reboot before Solvane drives can be used."
              "\n\nOn this host, run 'solhost reboot' to restart the Solvane drive service in its place.");
    EXPECT_EQ(containerFiles(), "");
}

// The two lines that differ only in case add nothing, so the count stays at three.
TEST(MountDoc, PathsAreOneEntryWhateverTheirCase) {
    Catalogue c;
    c.doc->AddEntries("c:\\images\\game.twk;C:\\Images\\Demo.Twk");
    EXPECT_EQ(c.doc->EntryCount(), 3);
    EXPECT_EQ(c.doc->FindEntry("c:\\IMAGES\\tools.TWK"), 2);
    EXPECT_EQ(c.doc->InsertByPath("c:\\images\\demo.twk", 0), 0);
    EXPECT_EQ(c.doc->EntryCount(), 3);
    EXPECT_EQ(c.doc->EjectByPath("C:\\IMAGES\\DEMO.twk"), 0);
    EXPECT_FALSE(c.doc->UnitHasEntry(0));
    EXPECT_EQ(c.doc->EjectByPath("C:\\NOWHERE.TWK"), -1);
}

// The drives are E and F only, so the letter D has no unit.
TEST(MountDoc, NewDefaultLettersFollowTheirPositionInTheIndex) {
    VirtualDrives drives(kNt, "EF");
    for (const char* path : {kGame, kDemo, kTools}) makeContainer(path);
    setProduct(common::kContainerIndex, kGame);
    host::ScriptedMessageBox box;
    CMountDoc doc(box, kNt);
    ASSERT_EQ(doc.EntryCount(), 1);
    // The builder appended two containers; the first entry is known already.
    setProduct(common::kContainerIndex, std::string("c:\\images\\game.twk;;") + kDemo + ";" + kTools);
    setProduct(common::kDefaultMounts, "DEF");
    // The test expects the empty field to take no letter: GAME, already known, keeps its blank
    // default, DEMO gets E and TOOLS gets F.
    EXPECT_EQ(doc.OnCatalogueReload(), 0);
    ASSERT_EQ(doc.EntryCount(), 3);
    EXPECT_EQ(doc.Entry(0)->m_defaultDrive, ' ');
    EXPECT_EQ(doc.Entry(1)->m_defaultDrive, 'E');
    EXPECT_EQ(doc.Entry(2)->m_defaultDrive, 'F');
    EXPECT_EQ(doc.Entry(1)->m_path, kDemo);
}

// The ContainerFiles value names LOST, which is catalogued but missing, and GAME, which is in no
// catalogue. GAME is expected in unit 2 with the default F, and LOST stays out of any drive, with
// one "unavailable" message.
TEST(MountDoc, StartUpAdoptsContainersOfContainerFilesAndEmptiesDrivesOfLostOnes) {
    VirtualDrives drives(k95, "DEF");
    makeContainer(kGame, "Game disc");
    makeContainer(kDemo, "Demo disc");
    setProduct(common::kContainerIndex, std::string(kDemo) + ";C:\\IMAGES\\LOST.TWK");
    setProduct(common::kContainerFiles, std::string("C:\\IMAGES\\LOST.TWK;") + "x;" + kGame + ";" + "C:\\NONE.TWK;");
    host::ScriptedMessageBox box;
    box.answer(host::IDOK);
    {
        CMountDoc doc(box, k95);
        ASSERT_EQ(doc.EntryCount(), 3);
        EXPECT_EQ(doc.Entry(2)->m_path, kGame);  // adopted: it was in no catalogue
        EXPECT_EQ(doc.Entry(2)->m_unit, 2);
        EXPECT_EQ(doc.Entry(2)->m_defaultDrive, 'F');
        EXPECT_FALSE(doc.Entry(1)->m_available);
        EXPECT_EQ(doc.Entry(1)->m_unit, -1);
        EXPECT_EQ(doc.UnitHasEntry(0), false);
    }
    ASSERT_EQ(box.shown().size(), 1u);
    EXPECT_EQ(box.shown()[0].text, "This Solvane file is currently unavailable.");
    // The stored index gains GAME at its end when the document closes, and the default letters are
    // blank for the two entries that have none.
    EXPECT_EQ(containerFiles(), std::string(";;") + kGame + ";");
    // The lost container's drive was rescanned, then GAME's assignment stored.
    EXPECT_EQ(drives.rescans().size(), 1u);
    EXPECT_EQ(common::readProductString(common::kContainerIndex),
              std::string(kDemo) + ";C:\\IMAGES\\LOST.TWK;" + kGame);
    EXPECT_EQ(common::readProductString(common::kDefaultMounts), "  F");
}

// The document is destroyed inside the block, so its destructor's store is what the checks read.
TEST(MountDoc, TheCatalogueIsStoredInUpperCaseWithABlankForNoDefault) {
    VirtualDrives drives(kNt, "DE");
    makeContainer("C:\\images\\Mixed Case.twk");
    makeContainer(kDemo);
    setProduct(common::kContainerIndex, std::string("C:\\images\\Mixed Case.twk;") + kDemo);
    host::ScriptedMessageBox box;
    {
        CMountDoc doc(box, kNt);
        doc.SetDefaultDrive(1, 1);
    }
    EXPECT_EQ(common::readProductString(common::kContainerIndex), std::string("C:\\IMAGES\\MIXED CASE.TWK;") + kDemo);
    EXPECT_EQ(common::readProductString(common::kDefaultMounts), " E");
}

// The description occupies bytes 12 to 138 of the file, 127 bytes. The byte at 139 is marked so
// the test shows it survives. Text of 200 bytes is cut to 127, and "Short" is padded with 122 zero
// bytes that read back as "Short".
TEST(MountDoc, DescriptionsAreCutAt127BytesAndTheByteAfterIsKept) {
    Catalogue c;
    std::filesystem::path file = hostPathOf(kGame);
    std::string bytes = testsupport::readFile(file);
    bytes[139] = 'Z';
    testsupport::writeFile(file, bytes);
    const std::string text(200, 'd');
    ASSERT_TRUE(c.doc->SetDescription(0, text));
    EXPECT_EQ(c.doc->Entry(0)->m_description, text.substr(0, 127));
    std::string after = testsupport::readFile(file);
    EXPECT_EQ(after.substr(12, 127), text.substr(0, 127));
    EXPECT_EQ(after[139], 'Z');
    EXPECT_EQ(after.substr(140), bytes.substr(140));
    ASSERT_TRUE(c.doc->SetDescription(0, "Short"));
    after = testsupport::readFile(file);
    EXPECT_EQ(after.substr(12, 127), "Short" + std::string(122, '\0'));
    CContainerEntry again(kGame);
    again.ReadHeader();
    EXPECT_EQ(again.m_description, "Short");
}

// The file is made read-only; if the process can still write it, the test is skipped.
TEST(MountDoc, AReadOnlyContainerGivesTheSharingViolationMessage) {
    Catalogue c;
    std::filesystem::path file = hostPathOf(kGame);
    ::chmod(file.c_str(), 0444);
    if (::access(file.c_str(), W_OK) == 0) GTEST_SKIP() << "running as a user who may write read-only files";
    c.box.answer(host::IDOK);
    EXPECT_FALSE(c.doc->SetDescription(0, "Other"));
    ASSERT_EQ(c.box.shown().size(), 1u);
    EXPECT_EQ(c.box.shown()[0].text, "Sharing violation.  The Solvane file is currently in use or is read only.");
}

// An insert refreshes the drive view but not the container view while the report is not shown.
// With details on, one clear refreshes the container view exactly once.
TEST(MountDoc, AssignmentsRefreshTheDriveViewAndTheContainerViewOnlyInDetails) {
    Catalogue c;
    CountingDriveView driveView;
    CountingViews containerView;
    c.doc->SetDriveView(&driveView);
    c.doc->SetContainerView(&containerView);
    c.doc->InsertEntry(0, 0);
    EXPECT_GT(driveView.refreshes, 0);
    EXPECT_EQ(containerView.containerRefreshes, 0);
    containerView.details = true;
    c.doc->ClearUnit(0);
    EXPECT_EQ(containerView.containerRefreshes, 1);
    c.doc->SetDriveView(nullptr);
    c.doc->SetContainerView(nullptr);
}

// The first resync finds only the document's own write. After the outside rewrite, GAME leaves
// unit 0, DEMO takes it, and FRESH is appended as entry 3 in unit 1 with the description read from
// its header.
TEST(MountDoc, AnOutsideRewriteOfContainerFilesIsAdoptedAndOurOwnIsNot) {
    Catalogue c;
    c.doc->InsertEntry(0, 0);
    EXPECT_FALSE(c.doc->OnResyncAssignments());  // what we wrote ourselves
    makeContainer("C:\\NEW\\FRESH.TWK", "Fresh");
    setProduct(common::kContainerFiles, std::string(kDemo) + ";C:\\NEW\\FRESH.TWK;");
    EXPECT_TRUE(c.doc->OnResyncAssignments());
    EXPECT_EQ(c.doc->Entry(0)->m_unit, -1);
    EXPECT_EQ(c.doc->Entry(1)->m_unit, 0);
    ASSERT_EQ(c.doc->EntryCount(), 4);
    EXPECT_EQ(c.doc->Entry(3)->m_unit, 1);
    EXPECT_EQ(c.doc->Entry(3)->m_description, "Fresh");
    EXPECT_EQ(containerFiles(), std::string(kDemo) + ";C:\\NEW\\FRESH.TWK;");
}

// The path is refused by InsertByPath and again by AddFiles, one message each, and the catalogue
// and unit 0 stay unchanged.
TEST(MountDoc, PathsHoldingASemicolonAreRefusedWithAMessage) {
    Catalogue c;
    makeContainer("C:\\ODD;NAME\\GAME.TWK");
    c.box.answer({host::IDOK, host::IDOK});
    EXPECT_EQ(c.doc->InsertByPath("C:\\ODD;NAME\\GAME.TWK", 0), -1);
    c.doc->AddFiles({"C:\\ODD;NAME\\GAME.TWK"});
    EXPECT_EQ(c.doc->EntryCount(), 3);
    EXPECT_EQ(c.doc->EntryInUnit(0), nullptr);
    ASSERT_EQ(c.box.shown().size(), 2u);
    EXPECT_EQ(c.box.shown()[0].text,
              "The path C:\\ODD;NAME\\GAME.TWK contains a ';'.  Solvane cannot keep such a file in its catalogue; "
              "rename the file or its folder.");
}

// Of the files under C:\SHARE, the test expects only ONE and the deeper two.twk to be catalogued,
// in that entry order. The missing share produces no message.
TEST(MountDoc, WatchedSharesAddTheContainersFoundBelowThem) {
    VirtualDrives drives(kNt, "D");
    makeContainer("C:\\SHARE\\ONE.TWK", "One");
    makeContainer("C:\\SHARE\\DEEP\\ER\\two.twk", "Two");
    makeContainer("C:\\SHARE\\.HIDDEN\\THREE.TWK");
    makeContainer("C:\\OTHER\\FOUR.TWK");
    testsupport::writeFile(hostPathOf("C:\\SHARE\\FAKE.TWK"), std::string(400, 'x'));  // no magic
    testsupport::writeFile(hostPathOf("C:\\SHARE\\EMPTY.TWK"), "");
    std::filesystem::copy_file(hostPathOf("C:\\SHARE\\ONE.TWK"), hostPathOf("C:\\SHARE\\ONE.BAK"));
    setProduct(common::kWatchedShares, "C:\\SHARE;C:\\MISSING\\");
    host::ScriptedMessageBox box;
    CMountDoc doc(box, kNt);
    ASSERT_EQ(doc.EntryCount(), 2);
    EXPECT_EQ(doc.Entry(0)->m_path, "C:\\SHARE\\DEEP\\ER\\two.twk");
    EXPECT_EQ(doc.Entry(1)->m_path, "C:\\SHARE\\ONE.TWK");
    EXPECT_EQ(doc.Entry(1)->m_description, "One");
    EXPECT_TRUE(box.shown().empty());
}

}  // namespace
