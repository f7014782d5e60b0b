// The mount manager as a user meets it: every step enters through a visible
// menu item, a context menu, a key or a click on a row, on a host root that
// `solhost init` made, on both system kinds. Dialogs are shown without their
// own modal loop (the frame's dialog port) and worked through their widgets.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QActionGroup>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>

#include "common/drive_service.h"
#include "mount/gui/container_model.h"
#include "mount/gui/find_dialog.h"
#include "mount/gui/gui_fixture.h"
#include "mount/gui/image_view.h"
#include "mount/gui/mount_view.h"
#include "mount/gui/num_drives_dialog.h"
#include "mount/gui/property_sheets.h"
#include "mount/gui/user_fixture.h"
#include "mount/strings.h"

using namespace mount;
using namespace mount::gui;
using namespace mount::gui::testing;

namespace {

// Five containers whose order differs by every column that tells them apart.
struct Disc {
    // The container's DOS path: both the key FindEntry looks up and the text written to the index,
    // so alphabetical order by path runs opposite to this array's order.
    const char* path;
    // Each description names a different disc than its path, so sorting by description gives an
    // order unlike the path order: ALPHA, BRAVO, CHARLIE, DELTA, ECHO become positions 5, 4, 1, 2,
    // 3 in description order.
    const char* description;
    // Sizes repeat (40 and 512 twice each), so rows that tie in this column keep whatever order
    // the sort leaves among them.
    std::uint32_t sectors;
    // Passed to makeContainer; two of the five are compressed, giving this column its own order.
    bool compressed;
};
// Array order is catalogue order: catalogueFive writes the index in this order, and the list shows
// it before any heading is clicked.
constexpr Disc kDiscs[] = {
    {"C:\\IMAGES\\ECHO.TWK", "Delta", 512, true},
    {"C:\\IMAGES\\DELTA.TWK", "Echo", 40, false},
    {"C:\\IMAGES\\CHARLIE.TWK", "Alpha", 1024, false},
    {"C:\\IMAGES\\BRAVO.TWK", "Charlie", 40, true},
    {"C:\\IMAGES\\ALPHA.TWK", "Bravo", 512, false},
};

// The containers a build left (solbuild appends each to ContainerIndex).
void catalogueFive() {
    // Semicolon-separated list of the paths, built up as each container is made.
    std::string index;
    for (const Disc& disc : kDiscs) {
        mount::testing::makeContainer(disc.path, disc.description, disc.sectors, disc.compressed);
        // No separator before the first path, so the result reads
        // "C:\IMAGES\ECHO.TWK;C:\IMAGES\DELTA.TWK;..." with four semicolons for five discs.
        index += std::string(index.empty() ? "" : ";") + disc.path;
    }
    // Written once, after all five container files exist, so the opened document finds every
    // listed path.
    mount::testing::setProduct(common::kContainerIndex, index);
}

// --- commands act on the entry the user chose ---------------------------------

class SortedRowTest : public UserTest, public ::testing::WithParamInterface<std::tuple<std::string, int>> {
protected:
    // The system kind comes from the first parameter, "nt" or "95"; the pointer points into the
    // test's own parameter, which outlives the test body.
    const char* system() const override { return std::get<0>(GetParam()).c_str(); }
    // Deletes the chosen row with the Delete key and checks that exactly
    // its container went.
    void deleteAndCheck(const QString& chosen) {
        // Looked up before the delete because the entry's drive unit decides whether a
        // confirmation will be asked.
        const int index = m_doc->FindEntry(chosen.toStdString());
        ASSERT_GE(index, 0);
        // An entry with a unit of 0 or more sits in a drive and Delete asks first; the queued Yes
        // lets the delete go on.
        if (m_doc->Entry(index)->m_unit >= 0) m_box.answer(host::IDYES);  // asked when it sits in a drive
        // Delete acts on the report's current row, so this removes the chosen container only if
        // the selection still points at it.
        QTest::keyClick(report(), Qt::Key_Delete);
        EXPECT_EQ(m_doc->FindEntry(chosen.toStdString()), -1) << "the chosen entry stays";
        // Five catalogued minus exactly one.
        EXPECT_EQ(m_doc->EntryCount(), 4);
        // Each container's host file must exist exactly when its path differs from the chosen one,
        // which catches a delete that hit a neighbouring row.
        for (const Disc& disc : kDiscs)
            EXPECT_EQ(std::filesystem::exists(mount::testing::hostPathOf(disc.path)), chosen != disc.path) << disc.path;
    }
};

TEST_P(SortedRowTest, AfterSortingByTheColumnAndInsertingTheFifthRowDeleteRemovesThatRow) {
    // The column index to sort by, from 0 to kContainerColumns - 1.
    const int column = std::get<1>(GetParam());
    catalogueFive();
    open();
    trigger("View", "Details");
    clickHeading(column);
    // The fifth row in sorted order; which container that is depends on the column, so every
    // column exercises a different entry.
    const QString chosen = pathAt(4);
    // A double click's first click chooses the row, its second inserts it.
    QTest::mouseClick(report()->viewport(), Qt::LeftButton, {}, rowCentre(4));
    // The double click inserts the container into a drive, which refreshes the list and may
    // reorder its rows.
    QTest::mouseDClick(report()->viewport(), Qt::LeftButton, {}, rowCentre(4));
    const int index = m_doc->FindEntry(chosen.toStdString());
    ASSERT_GE(index, 0);
    // A unit of 0 or more means the entry now sits in a drive.
    EXPECT_GE(m_doc->Entry(index)->m_unit, 0) << "the double click inserted the row's container";
    // The refresh put the rows back into catalogue order; the choice followed.
    EXPECT_EQ(pathAt(report()->currentIndex().row()), chosen);
    EXPECT_EQ(selectedPaths(), QStringList{chosen}) << "one highlighted row, the chosen one";
    // The model's highlighted row must match the view's current row, or the highlight would mark
    // another container.
    EXPECT_EQ(m_frame->ImageView()->Model()->HighlightRow(), report()->currentIndex().row());
    // Deleting through the current row proves the choice survived both the sort and the refresh.
    deleteAndCheck(chosen);
}

TEST_P(SortedRowTest, AfterSortingByTheColumnAndRenamingTheFifthRowDeleteRemovesThatRow) {
    const int column = std::get<1>(GetParam());
    catalogueFive();
    open();
    trigger("View", "Details");
    clickHeading(column);
    const QString chosen = pathAt(4);
    QTest::mouseClick(report()->viewport(), Qt::LeftButton, {}, rowCentre(4));
    // F2 opens the in-place editor on the chosen row; the typed text becomes the entry's
    // description.
    QTest::keyClick(report(), Qt::Key_F2);
    auto* editor = report()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "Renamed");
    QTest::keyClick(editor, Qt::Key_Return);
    // Lets the edit commit and the list refresh before the entry and the selection are checked.
    QCoreApplication::processEvents();
    const int index = m_doc->FindEntry(chosen.toStdString());
    ASSERT_GE(index, 0);
    EXPECT_EQ(m_doc->Entry(index)->m_description, "Renamed");
    EXPECT_EQ(pathAt(report()->currentIndex().row()), chosen);
    EXPECT_EQ(selectedPaths(), QStringList{chosen});
    deleteAndCheck(chosen);
}

// Every column is tried on both system kinds: 2 × kContainerColumns cases.
INSTANTIATE_TEST_SUITE_P(EachColumnBothKinds, SortedRowTest,
                         ::testing::Combine(::testing::Values("nt", "95"), ::testing::Range(0, kContainerColumns)),
                         [](const auto& info) {
                             // Names read "NT_column0" through "Windows95_column" plus the last
                             // column index.
                             return std::string(std::get<0>(info.param) == "95" ? "Windows95" : "NT") + "_column" +
                                    std::to_string(std::get<1>(info.param));
                         });

// An outside change (another program inserting) refreshes the list; the
// selection stays on the entry the user chose in the sorted list.
TEST_F(UserTest, AnOutsideInsertKeepsTheSelectionOnTheChosenEntry) {
    catalogueFive();
    open();
    trigger("View", "Details");
    // Row 0 of this sort is ALPHA, which sits last in catalogue order, so a refresh back to
    // catalogue order would move it.
    clickHeading(1);  // ALPHA, BRAVO, CHARLIE, DELTA, ECHO
    QTest::mouseClick(report()->viewport(), Qt::LeftButton, {}, rowCentre(0));
    ASSERT_EQ(pathAt(report()->currentIndex().row()), "C:\\IMAGES\\ALPHA.TWK");
    // A separate solmount process inserts DELTA into drive E, a change the open window learns of
    // only from outside.
    host::Process insert = startProgram("solmount", {"C:\\IMAGES\\DELTA.TWK", "/D:E"});
    ASSERT_EQ(finish(insert), 0);
    // Unit 1 is the second drive, E on a fresh root, so this waits until the document has noticed
    // the outside insert.
    ASSERT_TRUE(pumpUntil([&] { return m_doc->Entry(m_doc->FindEntry("C:\\IMAGES\\DELTA.TWK"))->m_unit == 1; }));
    // Lets the list rebuild its rows after the document's refresh.
    QCoreApplication::processEvents();
    EXPECT_EQ(pathAt(report()->currentIndex().row()), "C:\\IMAGES\\ALPHA.TWK");
    EXPECT_EQ(selectedPaths(), QStringList{"C:\\IMAGES\\ALPHA.TWK"});
}

// --- Delete puts the files into the trash ---------------------------------------

TEST_F(UserTest, DeleteFromTheContextMenuMovesTheContainerItsTracksAndIconToTheTrash) {
    mount::testing::makeMultiTrack("C:\\IMAGES\\MIXED.TWK");
    // The container's companions: two track files and its icon, named after the container; their
    // content does not matter.
    for (const char* companion : {"C:\\IMAGES\\MIXED_2.WAV", "C:\\IMAGES\\MIXED_3.WAV", "C:\\IMAGES\\MIXED.ico"})
        testsupport::writeFile(mount::testing::hostPathOf(companion), "companion");
    // Only MIXED is catalogued, so it is row 0.
    mount::testing::setProduct(common::kContainerIndex, "C:\\IMAGES\\MIXED.TWK");
    open();
    trigger("View", "Details");
    QTest::mouseClick(report()->viewport(), Qt::LeftButton, {}, rowCentre(0));
    bool chosen = false;
    chooseInNextPopup("Delete", &chosen);
    rightClickRow(report(), 0);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(m_doc->EntryCount(), 0);
    // Each of the four files must leave the images folder and arrive in the trash together with
    // its record.
    for (const char* name : {"MIXED.TWK", "MIXED_2.WAV", "MIXED_3.WAV", "MIXED.ico"}) {
        EXPECT_FALSE(std::filesystem::exists(mount::testing::hostPathOf(std::string("C:\\IMAGES\\") + name))) << name;
        // The freedesktop trash layout keeps the moved file under files/ and a name.trashinfo
        // record under info/.
        EXPECT_TRUE(std::filesystem::exists(trash() / "files" / name)) << name << " is not in the trash";
        EXPECT_TRUE(std::filesystem::exists(trash() / "info" / (std::string(name) + ".trashinfo"))) << name;
    }
    // A move into the trash shows no message box.
    EXPECT_TRUE(m_box.shown().empty());
}

TEST_F(UserTest, WhereNoTrashCanTakeThemDeleteRemovesTheFilesOutright) {
    catalogue();
    std::filesystem::create_directories(trash().parent_path());
    // A plain file where the trash folder would go keeps the trash from being created, so moving
    // there fails.
    testsupport::writeFile(trash(), "a file where the trash folder would be");
    open();
    trigger("View", "Details");
    // The row is looked up through the model because the report's order need not match document
    // order.
    const int row = m_frame->ImageView()->Model()->RowOf(m_doc->Entry(m_doc->FindEntry(kTools)));
    QTest::mouseClick(report()->viewport(), Qt::LeftButton, {}, rowCentre(row));
    QTest::keyClick(report(), Qt::Key_Delete);
    EXPECT_EQ(m_doc->FindEntry(kTools), -1);
    EXPECT_FALSE(std::filesystem::exists(mount::testing::hostPathOf(kTools)));
    // Only the chosen container goes; GAME stays.
    EXPECT_TRUE(std::filesystem::exists(mount::testing::hostPathOf(kGame)));
    // Guards against the files landing in a relative "files" folder when the trash cannot be used.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "files" / "TOOLS.TWK"))
        << "moved beside the program's current folder instead of deleted";
}

// --- the drive count dialog on a fresh root -------------------------------------

class FreshDriveCountTest : public UserTest, public ::testing::WithParamInterface<std::string> {
protected:
    const char* system() const override { return GetParam().c_str(); }
    std::string drivesOfEntries() {
        // Runs `solhost drive list` and returns its output, so the drive entries can be compared
        // before and after the dialog.
        auto listed = testsupport::runProgram("solhost", {"drive", "list"});
        return listed.out;
    }
};

TEST_P(FreshDriveCountTest, NumberOfDrivesListsTheDrivesAndOkWithoutAChangeKeepsThem) {
    open();
    const std::string before = drivesOfEntries();
    onNextDialog<CNumDrives>([&](CNumDrives& dialog) {
        // A fresh root has two drives, D and E.
        EXPECT_EQ(dialog.Count()->value(), 2);
        ASSERT_EQ(dialog.Letters()->count(), 2);
        EXPECT_EQ(dialog.Letters()->item(0)->text(), "(D:)");
        EXPECT_EQ(dialog.Letters()->item(1)->text(), "(E:)");
        clickButton(dialog, QDialogButtonBox::Ok);
    });
    trigger("Edit", "Number of Drives...");
    EXPECT_EQ(m_dialogs, 1);
    EXPECT_TRUE(m_box.shown().empty()) << m_box.shown()[0].text;
    // The stored drive count stays 2 after OK with no change.
    EXPECT_EQ(common::readProductDword(common::kNumberofCDROMs), 2u);
    EXPECT_EQ(drivesOfEntries(), before);
}

TEST_P(FreshDriveCountTest, ATypedCountOutOfRangeIsRefusedAndChangesNothing) {
    open();
    // Two OKs queued, one for each refused count below.
    m_box.answer({host::IDOK, host::IDOK});  // the range message, twice
    onNextDialog<CNumDrives>([&](CNumDrives& dialog) {
        QSpinBox* count = dialog.Count();
        const int maximum = count->maximum();
        // 25 must lie beyond the spin box's maximum for the refusal to happen.
        ASSERT_LT(maximum, 25);
        count->setFocus();
        count->selectAll();
        QTest::keyClicks(count, "25");
        // Typing "25" passes through "2", which is in range; the letter list must not follow it
        // before editing ends.
        EXPECT_EQ(dialog.Letters()->count(), 2) << "the list follows no digit on the way";
        // Tab ends the edit, which is when the count is checked.
        QTest::keyClick(count, Qt::Key_Tab);
        QCoreApplication::processEvents();
        ASSERT_EQ(m_box.shown().size(), 1u);
        EXPECT_EQ(m_box.shown()[0].text, "Please enter an integer between 1 and " + std::to_string(maximum) + ".");
        EXPECT_EQ(count->value(), 2);
        EXPECT_EQ(dialog.Letters()->count(), 2);

        // Typed again and OK pressed at once: refused, and the dialog stays.
        count->setFocus();
        count->selectAll();
        QTest::keyClicks(count, "99");
        // OK pressed straight after the typing, with the edit not yet finished, must still check
        // the count.
        clickButton(dialog, QDialogButtonBox::Ok);
        QCoreApplication::processEvents();
        EXPECT_EQ(m_box.shown().size(), 2u);
        EXPECT_TRUE(dialog.isVisible()) << "OK with a refused count stays open";
        EXPECT_EQ(dialog.Letters()->count(), 2);

        // A count in range typed whole changes the list once.
        count->setFocus();
        count->selectAll();
        QTest::keyClicks(count, "3");
        QTest::keyClick(count, Qt::Key_Tab);
        // Three letters after a valid count of 3; Cancel then leaves the stored count at 2, as
        // checked below.
        EXPECT_EQ(dialog.Letters()->count(), 3);
        clickButton(dialog, QDialogButtonBox::Cancel);
    });
    trigger("Edit", "Number of Drives...");
    EXPECT_EQ(m_dialogs, 1);
    EXPECT_EQ(common::readProductDword(common::kNumberofCDROMs), 2u);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, FreshDriveCountTest, ::testing::Values("95", "nt"),
                         [](const auto& info) { return info.param == "95" ? "Windows95" : "NT"; });

// --- the drive's letter from its own row -------------------------------------------

TEST_F(UserTest, AnNtLetterChangeFromTheDriveRowsContextMenuMovesTheExportAndTheDiscAtOnce) {
    catalogue();
    open();
    CMountView* drives = m_frame->DriveView();
    // GAME into E with Edit > Insert.
    QTest::mouseClick(drives->viewport(), Qt::LeftButton, {}, drives->visualRect(drives->model()->index(1, 0)).center());
    trigger("View", "Details");
    // Row 0 is GAME in catalogue order.
    QTest::mouseClick(report()->viewport(), Qt::LeftButton, {}, rowCentre(0));
    trigger("Edit", "Insert");
    ASSERT_EQ(m_doc->Entry(0)->m_unit, 1);
    // nbdinfo reads the export's size; exit code 0 means E's disc is being served.
    ASSERT_EQ(testsupport::runCommand({"nbdinfo", "--size", common::nbdUri('E')}).exitCode, 0);

    onNextDialog<CMountPropertySheet>([&](CMountPropertySheet& sheet) {
        QComboBox* letters = sheet.PageWindow()->Letters();
        EXPECT_EQ(letters->currentText(), "E");
        // Picking K moves the drive from E to K when the sheet's OK is pressed.
        letters->setCurrentIndex(letters->findText("K"));
        clickButton(sheet, QDialogButtonBox::Ok);
    });
    // One OK is queued for a message box that can come up during the change.
    m_box.answer(host::IDOK);
    bool chosen = false;
    chooseInNextPopup("CD-ROM Drive Properties", &chosen);
    rightClickRow(drives, 1);
    ASSERT_TRUE(chosen) << "the drive row's context menu offers the drive's properties";
    ASSERT_EQ(m_dialogs, 1);
    EXPECT_EQ(drives->model()->index(1, 0).data().toString(), "(K:)");
    EXPECT_EQ(testsupport::runCommand({"nbdinfo", "--size", common::nbdUri('K')}).exitCode, 0);
    // The old export at E must be gone, so the disc moved rather than being copied.
    EXPECT_NE(testsupport::runCommand({"nbdinfo", "--size", common::nbdUri('E')}).exitCode, 0);
    auto list = testsupport::runProgram("solhost", {"drive", "list"});
    // The drive list now reports the slot under K.
    EXPECT_NE(list.out.find("K:  slot"), std::string::npos) << list.out;

    // Alt+Enter on the row opens the same sheet.
    onNextDialog<CMountPropertySheet>([&](CMountPropertySheet& sheet) {
        EXPECT_EQ(sheet.PageWindow()->Letters()->currentText(), "K");
        clickButton(sheet, QDialogButtonBox::Cancel);
    });
    drives->setFocus();
    // Alt+Return on the focused drive row opens the same property sheet.
    QTest::keyClick(drives, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(m_dialogs, 2);
}

// --- the search dialog with a long path ----------------------------------------------

TEST_F(UserTest, FindNowOverA243CharacterPathKeepsTheDialogsSizeAndScrollsTheList) {
    std::string folder = "C:\\ARCHIVE";
    // "C:\ARCHIVE" is 10 characters and each level adds 44, giving 230; "\LONGGAME.TWK" adds 13
    // for 243.
    for (int level = 0; level < 5; ++level) folder += "\\" + std::string(43, 'F');
    const std::string path = folder + "\\LONGGAME.TWK";
    ASSERT_EQ(path.size(), 243u);
    mount::testing::makeContainer(path, "Long");
    open();
    QSize opened;
    onNextDialog<gui::CFindFiles>([&](gui::CFindFiles& dialog) {
        opened = dialog.size();
        const int item = dialog.LookIn()->findText("C:\\");
        ASSERT_GT(item, 0);
        dialog.LookIn()->setCurrentIndex(item);
        QTest::mouseClick(dialog.FindNow(), Qt::LeftButton);
        // While it searches, the status names each folder, the long ones too.
        bool grewWhileSearching = false;
        ASSERT_TRUE(pumpUntil([&] {
            // OR-ed over every pump, so a growth that was later undone still fails the test.
            grewWhileSearching |= dialog.width() > opened.width();
            // The search is over when the status line ends with "Files Found".
            return dialog.Status()->text().endsWith("Files Found");
        }));
        EXPECT_FALSE(grewWhileSearching);
        ASSERT_EQ(dialog.Results()->count(), 1);
        EXPECT_EQ(dialog.Results()->item(0)->text().toStdString(), path);
        EXPECT_EQ(dialog.width(), opened.width());
        // Every visible button must lie inside the dialog, so none is pushed off the edge by the
        // long path.
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            if (button->isVisible())
                EXPECT_TRUE(dialog.rect().contains(button->geometry())) << button->text().toStdString();
        }
        // A scroll range above 0 shows the long path scrolls inside the list instead of widening
        // the dialog.
        EXPECT_GT(dialog.Results()->horizontalScrollBar()->maximum(), 0) << "the long path scrolls";
        save(dialog, "search_long_path");
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text() == "Cancel") QTest::mouseClick(button, Qt::LeftButton);
        // Cancel must reject the dialog.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    });
    trigger("Edit", "Find...");
    EXPECT_EQ(m_dialogs, 1);
}

// --- renaming with text beyond ASCII ------------------------------------------------

TEST_F(UserTest, ARenameBeyondTheFieldWithNonAsciiTextKeepsWholeCharacters) {
    catalogue();
    open();
    trigger("View", "Details");
    const int row = m_frame->ImageView()->Model()->RowOf(m_doc->Entry(m_doc->FindEntry(kDemo)));
    QTest::mouseClick(report()->viewport(), Qt::LeftButton, {}, rowCentre(row));
    QTest::keyClick(report(), Qt::Key_F2);
    auto* editor = report()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    // 128 characters, 256 bytes: the field's 127 bytes end inside the 64th.
    editor->insert(QString(128, QChar(0xE9)));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    // 63 characters are 126 bytes; the 64th would need bytes 127 and 128, one past the field, so
    // it is dropped whole.
    const std::string expected = QString(63, QChar(0xE9)).toStdString();
    EXPECT_EQ(m_doc->Entry(m_doc->FindEntry(kDemo))->m_description, expected);
    auto info = testsupport::runProgram("twk", {"info", mount::testing::hostPathOf(kDemo).string()});
    EXPECT_NE(info.out.find(expected), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("\xEF\xBF\xBD"), std::string::npos) << "a replacement character: half a character stored";
    EXPECT_EQ(info.out.find(expected + "\xC3"), std::string::npos) << "a lone lead byte after the whole characters";
}

// --- tray mode on a desktop without a tray ----------------------------------------------

TEST_F(UserTest, WithoutATrayTrayModeActsAsTaskBarModeAndItsItemSaysWhy) {
    open();
    trigger("View", "Minimize to Tool Tray");  // chosen on a desktop that had a tray
    close();
    // The next open runs on a desktop with no tray, while the saved mode still asks for tray mode.
    m_trayAvailable = false;
    CMainFrame& frame = open();
    QAction* trayItem = nullptr;
    for (QAction* top : frame.menuBar()->actions())
        if (plain(top->text()) == "View")
            for (QAction* action : top->menu()->actions())
                if (plain(action->text()).startsWith("Minimize to Tool Tray")) trayItem = action;
    ASSERT_NE(trayItem, nullptr);
    EXPECT_TRUE(plain(trayItem->text()).contains("no tray")) << trayItem->text().toStdString();
    EXPECT_FALSE(trayItem->isEnabled());
    EXPECT_FALSE(trayItem->isChecked());
    QAction* taskBar = menuItem(frame, "View", "Minimize to Task Bar");
    ASSERT_NE(taskBar, nullptr);
    EXPECT_TRUE(taskBar->isChecked());
    ASSERT_NE(taskBar->actionGroup(), nullptr);
    EXPECT_EQ(taskBar->actionGroup(), trayItem->actionGroup()) << "the two modes are radio items";
    EXPECT_TRUE(taskBar->actionGroup()->isExclusive());

    frame.showMinimized();
    QCoreApplication::processEvents();
    // No tray icon was added, so minimising did not hide the window into a tray.
    EXPECT_EQ(m_tray.added, 0);
    EXPECT_TRUE(frame.isVisible()) << "minimised to the task bar, not hidden";
    frame.showNormal();
    frame.close();  // the close box closes
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame.isVisible());
}

// --- the status bar ----------------------------------------------------------------------

TEST_F(UserTest, TheStatusBarSaysReadyAfterAMenuItemsHelpTextAndADialog) {
    open();
    QAction* item = menuItem(*m_frame, "Edit", "Number of Drives...");
    ASSERT_NE(item, nullptr);
    // Pointing at a menu item shows its help text; leaving it clears it.
    QStatusTipEvent tip(item->statusTip());
    // A status tip event is what the frame gets while the pointer rests on a menu item.
    QApplication::sendEvent(m_frame.get(), &tip);
    EXPECT_EQ(m_frame->statusBar()->currentMessage(), item->statusTip());
    // An empty tip stands for leaving the item; the bar must return to "Ready" and not go blank.
    QStatusTipEvent left{QString()};
    QApplication::sendEvent(m_frame.get(), &left);
    EXPECT_EQ(m_frame->statusBar()->currentMessage(), "Ready");
    onNextDialog<CNumDrives>([&](CNumDrives& dialog) { clickButton(dialog, QDialogButtonBox::Cancel); });
    trigger("Edit", "Number of Drives...");
    // Closing the dialog must also leave "Ready" rather than the item's help text.
    EXPECT_EQ(m_frame->statusBar()->currentMessage(), "Ready");
}

// --- screenshots -------------------------------------------------------------------------

TEST_F(UserTest, ScreenshotOfTheDriveSheetFromTheDriveRowAndTheWindowAfterASortAndADelete) {
    catalogueFive();
    open();
    trigger("View", "Details");
    // Sorting by column 0 before the delete checks that the window still draws correctly after
    // both.
    clickHeading(0);
    // The third row of the sorted list is chosen and deleted.
    QTest::mouseClick(report()->viewport(), Qt::LeftButton, {}, rowCentre(2));
    const QString chosen = pathAt(2);
    QTest::keyClick(report(), Qt::Key_Delete);
    EXPECT_EQ(m_doc->FindEntry(chosen.toStdString()), -1);
    QCoreApplication::processEvents();
    save(*m_frame, "main_after_sort_and_delete");

    CMountView* drives = m_frame->DriveView();
    onNextDialog<CMountPropertySheet>([&](CMountPropertySheet& sheet) {
        save(sheet, "drive_sheet_from_row");
        clickButton(sheet, QDialogButtonBox::Cancel);
    });
    bool chosenItem = false;
    chooseInNextPopup("CD-ROM Drive Properties", &chosenItem);
    // Row 0 is the first drive; its context menu offers the drive sheet captured above.
    rightClickRow(drives, 0);
    EXPECT_TRUE(chosenItem);
    EXPECT_EQ(m_dialogs, 1);
}

}  // namespace
