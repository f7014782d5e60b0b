// The rules of the mount manager's dialogs without their windows: the
// container page, the drive letter page, the drive count dialog, the stepwise
// container search and the icon choice.

#include <gtest/gtest.h>

#include <fstream>

#include "common/drive_entries.h"
#include "host/icon/test_icons.h"
#include "host/win/process.h"
#include "mount/find_files.h"
#include "mount/icon_choice.h"
#include "mount/num_drives.h"
#include "mount/property_pages.h"
#include "mount/strings.h"
#include "mount/test_fixture.h"

using namespace mount;
using namespace mount::testing;

namespace {

// The fixture's first container is made with 40 and true, and the image page later reports it as
// compressed.
constexpr const char* kGame = "C:\\IMAGES\\GAME.TWK";
constexpr const char* kDemo = "C:\\IMAGES\\DEMO.TWK";

// Opens a document over virtual drives with the given letters and a catalogue listing GAME then
// DEMO.
struct Catalogue : OpenedDocument {
    explicit Catalogue(host::DWORD kind = kNt, const std::string& letters = "DE") : OpenedDocument(kind, letters) {
        makeContainer(kGame, "Game disc", 40, true);
        makeContainer(kDemo, "Demo disc");
        setProduct(common::kContainerIndex, std::string(kGame) + ";" + kDemo);
        open();
    }
};

// Reads the container file's first 152 bytes raw. The zeroed buffer makes a short file read as
// empty bytes. The description is taken from offset 12 up to its first zero byte.
std::string headerDescription(const std::string& dosPath) {
    std::ifstream in(hostPathOf(dosPath), std::ios::binary);
    char bytes[152] = {};
    in.read(bytes, sizeof bytes);
    return std::string(bytes + 12);
}

TEST(ImagePage, OpensWithTheEntrysFactsAndNoDefaultDriveSelected) {
    Catalogue c;
    // Puts GAME into drive E, which also makes E its default drive.
    ASSERT_EQ(c.doc->OnInsertCommand(0, 1), 1);
    ImagePage page;
    page.Open(*c.doc, 0);
    EXPECT_EQ(page.Path(), kGame);
    EXPECT_EQ(page.Description(), "Game disc");
    EXPECT_EQ(page.DriveItems(), (std::vector<std::string>{"D:", "E:"}));
    // DriveChoice indexes DriveItems, so 1 means "E:".
    EXPECT_EQ(page.DriveChoice(), 1) << "the insert made E its default drive";
    EXPECT_TRUE(page.Compressed());
    EXPECT_TRUE(page.InUse());
    EXPECT_EQ(page.DateText(), c.doc->Entry(0)->m_date);
    // Opening the page sets neither change flag.
    EXPECT_FALSE(page.DriveChanged() || page.DescriptionChanged());

    // DEMO's default drive is a blank, which the page shows as no selection (-1).
    page.Open(*c.doc, 1);
    EXPECT_EQ(page.DriveChoice(), -1);
    // With no flag set, Apply writes nothing and returns false.
    EXPECT_FALSE(page.Apply(*c.doc)) << "OK untouched changes nothing";
    EXPECT_EQ(c.doc->Entry(1)->m_defaultDrive, ' ');
    EXPECT_FALSE(page.Compressed());
    EXPECT_FALSE(page.InUse());
    // An index past the catalogue leaves the page empty.
    page.Open(*c.doc, 7);
    EXPECT_TRUE(page.Path().empty());
    EXPECT_TRUE(page.DriveItems().empty());
}

TEST(ImagePage, ChangesKeepTheirFlagEvenWhenUndoneAndRewriteTheHeader) {
    Catalogue c;
    ImagePage page;
    page.Open(*c.doc, 1);
    page.OnDriveSelected(1);
    // A selection of -1 is ignored, so the choice stays at 1.
    page.OnDriveSelected(-1);  // no real selection
    EXPECT_EQ(page.DriveChoice(), 1);
    page.OnDescriptionEdited("Demo disc 2");
    page.OnDescriptionEdited("Demo disc");
    // The flags stay set once raised, even though the description was typed back to its old text.
    EXPECT_TRUE(page.DriveChanged());
    EXPECT_TRUE(page.DescriptionChanged());
    EXPECT_TRUE(page.Apply(*c.doc));
    // The drive choice saved E as the default drive.
    EXPECT_EQ(c.doc->Entry(1)->m_defaultDrive, 'E');

    page.Open(*c.doc, 1);
    EXPECT_EQ(page.DriveChoice(), 1);
    // Text past kDescriptionLimit is cut off when entered, so 200 characters shrink to the limit.
    page.OnDescriptionEdited(std::string(200, 'x'));
    EXPECT_EQ(page.Description().size(), static_cast<std::size_t>(kDescriptionLimit));
    EXPECT_TRUE(page.Apply(*c.doc));
    EXPECT_EQ(headerDescription(kDemo), std::string(127, 'x')) << "the header holds 127 characters";
    EXPECT_EQ(c.doc->Entry(1)->m_defaultDrive, 'E');
}

// Besides D and E, F is removable, G is remote and H is a raw target backed by an image.
TEST(DrivePage, OffersOnlyLettersNoOtherDriveHolds) {
    VirtualDrives drives(kNt, "DE");
    host::Drives::setFolder('F', testsupport::scratch());
    host::Drives::setType('F', host::DRIVE_REMOVABLE);
    host::Drives::setFolder('G', testsupport::scratch());
    host::Drives::setType('G', host::DRIVE_REMOTE);
    host::Drives::setRawTarget('H', writeImage(16));  // a CD-ROM drive
    const common::DriveList list = common::FindVirtualDrives(kNt);
    ASSERT_EQ(list.letters(), "DE");
    // The row's own letter comes first, followed by the letters that remain offered. A to H and Z
    // are left out, except the row's own letter, and D is left out of row 1's list because row 0
    // holds it.
    EXPECT_EQ(DrivePageLetters(list, 1), "EIJKLMNOPQRSTUVWXY") << "Z is the root folder's drive";
    EXPECT_EQ(DrivePageLetters(list, 0), "DIJKLMNOPQRSTUVWXY");
}

TEST(DrivePage, NtLetterChangeTakesEffectAtOnceAndTheSameLetterChangesNothing) {
    Catalogue c;
    // Choosing the letter the drive already has returns false and shows no message.
    EXPECT_FALSE(ApplyDriveLetter(*c.doc, 1, 'E'));
    EXPECT_TRUE(c.box.shown().empty());
    // Queues the answer for the next message box.
    c.box.answer(host::IDOK);
    // A lowercase letter is accepted and stored in upper case.
    ASSERT_TRUE(ApplyDriveLetter(*c.doc, 1, 'k'));
    EXPECT_EQ(c.doc->Drives().letters(), "DK");
    ASSERT_EQ(c.box.shown().size(), 1u);
    EXPECT_EQ(c.box.shown()[0].text, "K:");
    char device[128] = {};
    // The drive's device now answers on K:, and E: no longer maps to anything.
    EXPECT_GT(host::QueryDosDevice("K:", device, sizeof device), 0u);
    EXPECT_EQ(std::string(device), "\\Device\\SolvaneCd1");
    EXPECT_EQ(host::QueryDosDevice("E:", device, sizeof device), 0u);
    host::RegKey disk = host::RegKey::open(host::HKEY_LOCAL_MACHINE, common::kSystemDiskKey);
    // The disk key records the new letter for the device, so the change persists.
    EXPECT_EQ(disk.string("\\Device\\SolvaneCd1").value_or(""), "K:");
    // D belongs to row 0, so the change is refused and the letters stay DK.
    EXPECT_FALSE(ApplyDriveLetter(*c.doc, 1, 'D')) << "D is held by the other drive";
    EXPECT_EQ(c.doc->Drives().letters(), "DK");
}

TEST(DrivePage, Windows95LetterChangeWaitsForTheRestart) {
    Catalogue c(k95);
    c.box.answer(host::IDOK);
    ASSERT_TRUE(ApplyDriveLetter(*c.doc, 1, 'G'));
    // On this kind the document still lists E; only the registry and the message record the
    // change.
    EXPECT_EQ(c.doc->Drives().letters(), "DE") << "the row keeps its letter until the restart";
    ASSERT_EQ(c.box.shown().size(), 1u);
    EXPECT_EQ(c.box.shown()[0].text, kStrings.text(IDS_CD_ROMS_CHANGED));
    host::RegKey entry = host::RegKey::open(host::HKEY_LOCAL_MACHINE,
                                            std::string(common::kDriveEntriesKey) + "\\ROOT&ADAPTER&000010");
    // The drive's entry gets the chosen letter written twice as its assignment.
    EXPECT_EQ(entry.string("UserDriveLetterAssignment").value_or(""), "GG");
}

// Floppy A:, hard disk C:, virtual D and E (the root folder's Z: removed).
struct DriveCount : Catalogue {
    // Removing Z leaves A (removable), C, G (remote) and the virtual D and E as the letters in
    // use. For k95 the loop creates the entries 000000 and 000010, with assignments "DD" and "EE".
    explicit DriveCount(host::DWORD kind) : Catalogue(kind) {
        host::Drives::remove('Z');
        host::Drives::setFolder('A', testsupport::scratch());
        host::Drives::setType('A', host::DRIVE_REMOVABLE);
        host::Drives::setFolder('G', testsupport::scratch());  // a network drive on G
        host::Drives::setType('G', host::DRIVE_REMOTE);
        if (kind == k95) {
            for (int i = 0; i < 2; ++i)
                host::RegKey::create(host::HKEY_LOCAL_MACHINE, std::string(common::kDriveEntriesKey) +
                                                                   "\\ROOT&ADAPTER&0000" + char('0' + i) + "0")
                    .setString("UserDriveLetterAssignment", std::string(2, "DE"[i]));
        }
    }
};

// Runs each test below once per kind of system.
class NumDrivesTest : public ::testing::TestWithParam<host::DWORD> {};

TEST_P(NumDrivesTest, MaximumFreeLettersAndTheCountGoingUpAndDown) {
    DriveCount c(GetParam());
    NumDrives dialog(*c.doc);
    // The two current drives plus 20 free letters give 22; A, B, C and G are never offered.
    EXPECT_EQ(dialog.Maximum(), 22) << "C: and the network drive G: are not virtual";
    EXPECT_EQ(dialog.CurrentLetters(), "DE");
    EXPECT_EQ(dialog.Items(), "DE");
    EXPECT_EQ(dialog.FreeLetters(), "FHIJKLMNOPQRSTUVWXYZ");
    // Growing to 4 takes the first two free letters, F then H.
    ASSERT_TRUE(dialog.SetCount(4));
    EXPECT_EQ(dialog.Items(), "DEFH");
    // 23 exceeds the maximum and 0 is below one drive, so both are refused and the items stay
    // DEFH.
    EXPECT_FALSE(dialog.SetCount(23));
    EXPECT_FALSE(dialog.SetCount(0));
    EXPECT_EQ(dialog.Items(), "DEFH");
    // Shrinking drops H and F from the end, and both return to the free letters.
    ASSERT_TRUE(dialog.SetCount(2));
    EXPECT_EQ(dialog.Items(), "DE");
    EXPECT_EQ(dialog.FreeLetters(), "FHIJKLMNOPQRSTUVWXYZ");
    // The count ended where it started, so Apply writes nothing and the stored count stays 2.
    EXPECT_EQ(dialog.Apply(), NumDrives::Result::Unchanged);
    EXPECT_EQ(common::readProductDword(common::kNumberofCDROMs), 2u);
}

TEST_P(NumDrivesTest, OkRecordsTheCountAndTheWindows95Letters) {
    DriveCount c(GetParam());
    NumDrives dialog(*c.doc);
    ASSERT_TRUE(dialog.SetCount(3));
    // The letters offered for item 2 start with F, the letter that item currently holds.
    EXPECT_EQ(dialog.OfferedLetters(2), "FHIJKLMNOPQRSTUVWXYZ");
    dialog.ReplaceItem(2, 'k');
    EXPECT_EQ(dialog.Items(), "DEK");
    // Replacing F with K puts F back at the front of the free letters.
    EXPECT_EQ(dialog.FreeLetters().find('F'), 0u);
    EXPECT_EQ(dialog.Apply(), NumDrives::Result::Changed);
    EXPECT_EQ(common::readProductDword(common::kNumberofCDROMs), 3u);
    host::RegKey service = host::RegKey::open(host::HKEY_LOCAL_MACHINE, common::kMiniportServiceKey);
    // The NT fixture never created the miniport key, and Apply did not create it.
    if (GetParam() == kNt) {
        EXPECT_FALSE(service) << "the miniport key is written only when it exists";
        return;
    }
    host::RegKey parent = host::RegKey::open(host::HKEY_LOCAL_MACHINE, common::kDriveEntriesKey);
    std::string letters;
    // The first character of each entry's assignment, in subkey order, gives the letters. Three
    // results mean Apply added an entry for the third drive. A missing value would show as '?'.
    for (const std::string& name : parent.subKeys())
        letters += host::RegKey::open(parent.handle(), name).string("UserDriveLetterAssignment").value_or("?")[0];
    EXPECT_EQ(letters, "DEK");
}

// Names the two instances Windows95 and NT in test output.
INSTANTIATE_TEST_SUITE_P(BothKinds, NumDrivesTest, ::testing::Values(k95, kNt),
                         [](const auto& info) { return info.param == k95 ? "Windows95" : "NT"; });

// A fresh Windows 95 installation: the drive entries carry only the letters
// the system gave them at start, no chosen ones.
TEST(NumDrives, FreshWindows95EntriesShowTheirLettersAndOkWithoutAChangeKeepsThem) {
    // Replaces each entry's chosen assignment with a single-letter current one.
    DriveCount c(k95);
    host::RegKey parent = host::RegKey::open(host::HKEY_LOCAL_MACHINE, common::kDriveEntriesKey);
    const auto names = parent.subKeys();
    ASSERT_EQ(names.size(), 2u);
    for (std::size_t i = 0; i < names.size(); ++i) {
        host::RegKey entry = host::RegKey::open(parent.handle(), names[i]);
        entry.deleteValue("UserDriveLetterAssignment");
        entry.setString("CurrentDriveLetterAssignment", std::string(1, "DE"[i]));
    }
    common::writeProductDword(common::kNumberofCDROMs, 2);
    NumDrives dialog(*c.doc);
    // Without chosen assignments, the current ones supply the letters.
    EXPECT_EQ(dialog.CurrentLetters(), "DE");
    EXPECT_EQ(dialog.Count(), 2);
    EXPECT_EQ(dialog.Apply(), NumDrives::Result::Unchanged);
    EXPECT_EQ(common::readProductDword(common::kNumberofCDROMs), 2u);
    // An unchanged Apply does not turn the current letters into chosen ones.
    for (const std::string& name : names)
        EXPECT_FALSE(host::RegKey::open(parent.handle(), name).string("UserDriveLetterAssignment")) << name;

    // Entries without any letter give no drives: OK records no count of 0.
    for (const std::string& name : names) host::RegKey::open(parent.handle(), name).deleteValue("CurrentDriveLetterAssignment");
    // With no letter in any entry the count is 0, and Apply refuses it as Invalid, keeping the
    // stored 2.
    NumDrives none(*c.doc);
    EXPECT_EQ(none.Count(), 0);
    EXPECT_EQ(none.Apply(), NumDrives::Result::Invalid);
    EXPECT_EQ(common::readProductDword(common::kNumberofCDROMs), 2u);
}

TEST(NumDrives, NtCountGoesToTheMiniportKeyAndAMissingProductKeyKeepsTheDialogOpen) {
    DriveCount c(kNt);
    // On NT the count is read from and written to the miniport key when that key exists.
    host::RegKey::create(host::HKEY_LOCAL_MACHINE, common::kMiniportServiceKey).setDword(common::kNumberofCDROMs, 2);
    NumDrives dialog(*c.doc);
    ASSERT_TRUE(dialog.SetCount(4));
    EXPECT_EQ(dialog.Apply(), NumDrives::Result::Changed);
    EXPECT_EQ(host::RegKey::open(host::HKEY_LOCAL_MACHINE, common::kMiniportServiceKey)
                  .dword(common::kNumberofCDROMs)
                  .value_or(0),
              4u);
    // Deleting the product key makes the next Apply fail with KeyUnavailable rather than report a
    // change.
    ASSERT_EQ(host::RegDeleteTree(host::HKEY_LOCAL_MACHINE, std::string(common::kProductKey)), host::ERROR_SUCCESS);
    EXPECT_EQ(dialog.Apply(), NumDrives::Result::KeyUnavailable);
    // The key back, so that the document's end can store the catalogue.
    host::RegKey::create(host::HKEY_LOCAL_MACHINE, common::kProductKey);
}

// A tree C:\TREE with `folders` folders in two levels, a container in some.
struct Tree {
    // Folder i lies in F(i/50)\S(i%50), so 300 folders give F0 to F5 with 50 subfolders each.
    explicit Tree(int folders) {
        for (int i = 0; i < folders; ++i) {
            const std::string folder = "C:\\TREE\\F" + std::to_string(i / 50) + "\\S" + std::to_string(i % 50);
            hostPathOf(folder + "\\x");  // creates the folder
            // Containers sit where i%100 is 7: folders 7, 107 and 207, that is F0\S7, F2\S7 and
            // F4\S7.
            if (i % 100 == 7) makeContainer(folder + "\\GAME.TWK", "Tree disc");
        }
    }
};

// With an observer set, matches go to OnMatch instead of to Collected.
class RecordingObserver : public FindFilesObserver {
public:
    void OnFolderListed(const std::string& folder) override { folders.push_back(folder); }
    void OnMatch(const std::string& path) override { matches.push_back(path); }
    std::vector<std::string> folders, matches;
};

TEST(FindFiles, FindsValidContainersOnlyAndSkipsHiddenAndReadOnlyFolders) {
    makeContainer("C:\\DISCS\\GAME.TWK", "Game");
    // This file has the extension but fails the container test.
    testsupport::writeFile(hostPathOf("C:\\DISCS\\game2.twk"), std::string(4096, 'x'));  // no magic
    // A zero-length file is skipped before it is opened.
    testsupport::writeFile(hostPathOf("C:\\DISCS\\EMPTY.TWK"), "");
    makeContainer("C:\\DISCS\\.HIDDEN\\IN.TWK", "Hidden");
    makeContainer("C:\\DISCS\\LOCKED\\IN.TWK", "Read-only folder");
    // Removing write permission makes the folder carry extra attributes, so the walk skips it like
    // the hidden folder.
    std::filesystem::permissions(hostPathOf("C:\\DISCS\\LOCKED\\x").parent_path(),
                                 std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    // The extension is matched regardless of case, so .twk is found.
    makeContainer("C:\\DISCS\\SUB\\DEEP.twk", "Deep");
    CFindFiles search;
    search.SearchFolder("C:\\DISCS\\");
    EXPECT_EQ(search.Collected(), (std::vector<std::string>{"C:\\DISCS\\GAME.TWK", "C:\\DISCS\\SUB\\DEEP.twk"}));
}

TEST(FindFiles, StepwiseWalkVisitsFoldersInTheRecursiveOrderAndStopsWhenTold) {
    Tree tree(300);
    CFindFiles whole;
    whole.SearchFolder("C:\\TREE\\");
    ASSERT_EQ(whole.Collected().size(), 3u);
    // The root, its 6 F folders and their 300 S folders make 307 visits.
    EXPECT_EQ(whole.FoldersVisited(), 1 + 6 + 300);

    RecordingObserver seen;
    CFindFiles steps(&seen);
    steps.Begin({"C:\\TREE\\F0\\", "C:\\TREE\\F1\\"});
    int turns = 0;
    while (steps.Step()) ++turns;
    // Two roots of 50 subfolders each make 102 folders. The step that visits the last one returns
    // false, so only 101 steps count as turns.
    EXPECT_EQ(turns + 1, 2 + 100) << "one folder per step";
    ASSERT_EQ(seen.folders.size(), 102u);
    // The walk is depth first: F0, then its S0 to S49 at positions 1 to 50, then F1 at 51.
    EXPECT_EQ(seen.folders[0], "C:\\TREE\\F0\\");
    EXPECT_EQ(seen.folders[1], "C:\\TREE\\F0\\S0\\");
    EXPECT_EQ(seen.folders[51], "C:\\TREE\\F1\\");
    // Of the three containers, only F0\S7's lies under these roots.
    EXPECT_EQ(seen.matches, (std::vector<std::string>(whole.Collected().begin(), whole.Collected().begin() + 1)));

    CFindFiles stopped(&seen);
    stopped.Begin({"C:\\TREE\\"});
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(stopped.Step());
    stopped.SetSearching(false);
    // Stopping makes Step return false and drops all remaining work.
    EXPECT_FALSE(stopped.Step());
    stopped.SetSearching(true);
    // Turning searching back on does not restore the dropped folders.
    EXPECT_FALSE(stopped.Step()) << "a stopped walk has nothing left";
    EXPECT_EQ(stopped.FoldersVisited(), 10);
}

TEST(IconChoice, WritesTheFirstIconOfAnIconFileAndFailsWithoutOne) {
    using namespace host::icon::testing;
    makeContainer(kGame, "Game");
    const auto ico = testsupport::scratch() / "red.ico";
    // A single 32x32 icon filled with one colour.
    const auto bytes = icoFile({dibImage(solidIcon(32, 0xFFFF0000), 32)});
    testsupport::writeFile(ico, std::string(bytes.begin(), bytes.end()));
    const auto text = testsupport::scratch() / "notes.txt";
    testsupport::writeFile(text, "no icon here");

    IconChoice choice;
    EXPECT_FALSE(choice.Write(kGame)) << "nothing chosen";
    EXPECT_FALSE(choice.Select(text.string()));
    ASSERT_TRUE(choice.Select(ico.string()));
    // A failed Select leaves the earlier choice in place.
    EXPECT_FALSE(choice.Select(text.string()));
    ASSERT_TRUE(choice.Chosen()) << "a file without an icon keeps the earlier choice";
    ASSERT_TRUE(choice.Write(kGame));
    // The icon is written beside the container, under the container's name with the .ico
    // extension.
    const auto written = hostPathOf("C:\\IMAGES\\GAME.ico");
    EXPECT_EQ(std::filesystem::file_size(written), host::icon::kIconFileBytes);
    auto back = host::icon::readIconFile(written.string());
    ASSERT_TRUE(back);
    // The low 24 bits of the pixel are the red of the source colour.
    EXPECT_EQ(back->at(5, 5) & 0xFFFFFF, 0xFF0000u);
    // Write returns false for this path.
    EXPECT_FALSE(choice.Write("Q:\\NOWHERE\\GAME.TWK"));
}

}  // namespace
