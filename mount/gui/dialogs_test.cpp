// The mount manager's dialogs through the real window: the property sheets,
// the container search, the icon selection and the drive count, each shown
// by its command and scripted through the frame's dialog port instead of a
// blocking exec().

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include "common/drive_service.h"
#include "host/icon/test_icons.h"
#include "mount/commands.h"
#include "mount/gui/container_model.h"
#include "mount/gui/find_dialog.h"
#include "mount/gui/gui_fixture.h"
#include "mount/gui/image_view.h"
#include "mount/gui/mount_view.h"
#include "mount/gui/num_drives_dialog.h"
#include "mount/gui/property_sheets.h"
#include "mount/gui/select_icon.h"
#include "mount/strings.h"

using namespace mount;
using namespace mount::gui;
using namespace mount::gui::testing;

namespace {

// Adds helpers for scripting modal dialogs, saving screenshots and reading cells of the drive
// list.
class DialogTest : public WindowTest {
protected:
    // Runs the next dialog the frame shows through `body`; its return is
    // the dialog's result.
    template <typename Dialog>
    void script(std::function<int(Dialog&)> body) {
        // Hands the body to the fixture, so the frame's next dialog of this type runs it instead
        // of blocking; the tests then check m_dialogs to confirm one was shown.
        onNextDialogResult<Dialog>(std::move(body));
    }
    void save(QWidget& widget, const std::string& name) {
        // A failed save is reported with its path but does not stop the test.
        const auto path = screenshotFolder() / name;
        EXPECT_TRUE(widget.grab().save(QString::fromStdString(path.string()), "PNG")) << path;
    }
    // The unit is the row; column 0 holds the letter as text such as "(K:)".
    QString driveText(int unit, int column = 0) {
        return m_frame->DriveView()->model()->index(unit, column).data().toString();
    }
};

// The first sheet shows entry 1's facts, and the script edits the description and default drive,
// presses F1 and accepts. Afterwards help must have opened context 508, and the catalogue must
// hold the new values. The container file itself must also be rewritten, as twk info reads it.
TEST_F(DialogTest, ContainerSheetShowsTheFactsAndOkRewritesTheHeaderAndDefaultDrive) {
    catalogue();
    CMainFrame& frame = open();
    // Inserting catalogue entry 0 into unit 1 marks it in use, which the second sheet below shows
    // as checked with E: as its drive.
    ASSERT_EQ(m_doc->OnInsertCommand(0, 1), 1);  // GAME in E
    frame.ImageView()->FocusItem(frame.ImageView()->Model()->RowOf(m_doc->Entry(1)));
    script<CImagePropertySheet>([&](CImagePropertySheet& sheet) {
        CImagePropertyPage1* page = sheet.PageWindow();
        EXPECT_EQ(sheet.windowTitle(), "Solvane File Properties");
        EXPECT_EQ(page->File()->text().toStdString(), kDemo);
        EXPECT_EQ(page->Description()->text(), "Demo disc");
        // No default drive is set yet; index 0 is D, as the m_defaultDrive check after the dialog
        // shows.
        EXPECT_EQ(page->DefaultDrive()->currentIndex(), -1);
        EXPECT_EQ(page->DefaultDrive()->count(), 2);
        EXPECT_FALSE(page->Compressed()->isChecked());
        EXPECT_FALSE(page->InUse()->isChecked());
        QTest::mouseClick(page->InUse(), Qt::LeftButton);
        EXPECT_FALSE(page->InUse()->isChecked()) << "display only";
        page->Description()->selectAll();
        QTest::keyClicks(page->Description(), "Demo disc, revised");
        page->DefaultDrive()->setCurrentIndex(0);
        // F1 inside the sheet records a help request in m_help, checked after the dialog returns.
        QTest::keyClick(&sheet, Qt::Key_F1);
        save(sheet, "container_properties.png");
        return int(QDialog::Accepted);
    });
    frame.RunCommand(ID_PROPERTIES);
    ASSERT_EQ(m_dialogs, 1);
    ASSERT_EQ(m_help.size(), 1u);
    EXPECT_NE(m_help[0].find("#context-508"), std::string::npos) << m_help[0];
    EXPECT_EQ(m_doc->Entry(1)->m_description, "Demo disc, revised");
    EXPECT_EQ(m_doc->Entry(1)->m_defaultDrive, 'D');
    auto info = testsupport::runProgram("twk", {"info", mount::testing::hostPathOf(kDemo).string()});
    EXPECT_NE(info.out.find("Demo disc, revised"), std::string::npos) << info.out;

    frame.ImageView()->FocusItem(frame.ImageView()->Model()->RowOf(m_doc->Entry(0)));
    // Rejecting the sheet must leave entry 0's description as it was.
    script<CImagePropertySheet>([&](CImagePropertySheet& sheet) {
        EXPECT_TRUE(sheet.PageWindow()->Compressed()->isChecked());
        EXPECT_TRUE(sheet.PageWindow()->InUse()->isChecked());
        EXPECT_EQ(sheet.PageWindow()->DefaultDrive()->currentText(), "E:");
        sheet.PageWindow()->Description()->setText("Changed, then cancelled");
        return int(QDialog::Rejected);
    });
    frame.RunCommand(ID_PROPERTIES);
    EXPECT_EQ(m_doc->Entry(0)->m_description, "Game disc");
}

// The sheet lists only letters no other drive holds. Choosing K and accepting moves unit 1 at
// once. The box reports K:, the row shows (K:), solhost lists K and not E, and nbdinfo reaches the
// K export but not the E one.
TEST_F(DialogTest, DriveSheetMovesAnNtDriveAtOnceAndOffersNoHeldLetter) {
    catalogue();
    CMainFrame& frame = open();
    ASSERT_EQ(m_doc->OnInsertCommand(0, 1), 1);  // GAME in E
    frame.DriveView()->FocusRow(1);
    script<CMountPropertySheet>([&](CMountPropertySheet& sheet) {
        QComboBox* letters = sheet.PageWindow()->Letters();
        EXPECT_EQ(sheet.windowTitle(), "Device Properties");
        EXPECT_EQ(letters->currentText(), "E");
        EXPECT_EQ(letters->findText("D"), -1) << "D is the other virtual drive";
        EXPECT_EQ(letters->findText("Z"), -1) << "Z is a folder drive";
        letters->setCurrentIndex(letters->findText("K"));
        save(sheet, "drive_properties.png");
        return int(QDialog::Accepted);
    });
    // Queues IDOK for the box the move shows, so it does not block.
    m_box.answer(host::IDOK);
    frame.RunCommand(ID_DRIVE_PROPERTIES);
    ASSERT_EQ(m_box.shown().size(), 1u);
    EXPECT_EQ(m_box.shown()[0].text, "K:");
    EXPECT_EQ(driveText(1), "(K:)");
    auto list = testsupport::runProgram("solhost", {"drive", "list"});
    EXPECT_NE(list.out.find("K:  slot"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("E:  slot"), std::string::npos) << list.out;
    EXPECT_EQ(testsupport::runCommand({"nbdinfo", "--size", common::nbdUri('K')}).exitCode, 0);
    EXPECT_NE(testsupport::runCommand({"nbdinfo", "--size", common::nbdUri('E')}).exitCode, 0);

    // Accepting with the letter unchanged must show no box and leave the letters D and K.
    script<CMountPropertySheet>([&](CMountPropertySheet&) { return int(QDialog::Accepted); });
    frame.RunCommand(ID_DRIVE_PROPERTIES);  // the same letter again: nothing
    EXPECT_EQ(m_box.shown().size(), 1u);
    EXPECT_EQ(m_doc->Drives().letters(), "DK");
}

// Containers under C:\FIND: a valid GAME.TWK, a game.twk without the magic,
// and valid ones in a hidden folder and in a read-only folder (the host's
// folders carry no archive bit; read-only is the extra attribute here).
void searchTree() {
    mount::testing::makeContainer("C:\\FIND\\GAME.TWK", "Found");
    // This file lacks the container magic, so the search must reject it whatever its name.
    testsupport::writeFile(mount::testing::hostPathOf("C:\\FIND\\SUB\\game.twk"), std::string(4096, 'x'));
    mount::testing::makeContainer("C:\\FIND\\.HIDDEN\\IN.TWK", "Hidden");
    const auto locked = mount::testing::makeContainer("C:\\FIND\\LOCKED\\IN.TWK", "Locked").parent_path();
    // Removing owner write makes this folder read-only; the results below contain neither this
    // container nor the hidden one.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
}

void lookIn(gui::CFindFiles& dialog, const QString& root) {
    // Index 0 is the default entry, My Computer, so a match must lie above it.
    const int item = dialog.LookIn()->findText(root);
    ASSERT_GT(item, 0) << root.toStdString();
    dialog.LookIn()->setCurrentIndex(item);
}

// A second Find Now appends to the results instead of replacing them, so the one valid container
// is listed twice and the status counts 2. Add All returns both paths, each followed by a
// semicolon, yet the catalogue ends with a single entry for it.
TEST_F(DialogTest, SearchFindsOnlyValidContainersCountsTwiceOnFindNowTwiceAndAddsThem) {
    searchTree();
    CMainFrame& frame = open();
    script<gui::CFindFiles>([&](gui::CFindFiles& dialog) {
        EXPECT_EQ(dialog.LookIn()->currentText(), "My Computer");
        EXPECT_EQ(dialog.Status()->text(), "Ready");
        EXPECT_FALSE(dialog.Stop()->isEnabled());
        lookIn(dialog, "C:\\");
        QTest::mouseClick(dialog.FindNow(), Qt::LeftButton);
        EXPECT_TRUE(dialog.Animation()->isVisible());
        EXPECT_TRUE(dialog.Stop()->isEnabled());
        EXPECT_TRUE(pumpUntil([&] { return !dialog.Searching(); }));
        EXPECT_FALSE(dialog.Animation()->isVisible());
        EXPECT_EQ(dialog.Results()->count(), 1);
        EXPECT_EQ(dialog.Results()->item(0)->text(), "C:\\FIND\\GAME.TWK");
        EXPECT_EQ(dialog.Status()->text(), "1 Files Found");
        EXPECT_TRUE(dialog.AddAll()->isEnabled());
        // Add needs a selected result; with none selected, only Add All is enabled.
        EXPECT_FALSE(dialog.Add()->isEnabled());
        QTest::mouseClick(dialog.FindNow(), Qt::LeftButton);
        EXPECT_TRUE(pumpUntil([&] { return !dialog.Searching(); }));
        EXPECT_EQ(dialog.Results()->count(), 2);
        EXPECT_EQ(dialog.Status()->text(), "2 Files Found");
        save(dialog, "find_files.png");
        QTest::keyClick(&dialog, Qt::Key_F1);
        EXPECT_TRUE(!m_help.empty() && m_help.back().find("#context-509") != std::string::npos);
        QTest::mouseClick(dialog.AddAll(), Qt::LeftButton);
        EXPECT_EQ(dialog.Result(), "C:\\FIND\\GAME.TWK;C:\\FIND\\GAME.TWK;");
        return dialog.result();
    });
    frame.RunCommand(ID_FIND);
    ASSERT_EQ(m_dialogs, 1);
    // The duplicated path in the result is added only once.
    EXPECT_EQ(m_doc->EntryCount(), 1);
    EXPECT_EQ(m_doc->FindEntry("C:\\FIND\\GAME.TWK"), 0);
}

TEST_F(DialogTest, StopAndCancelEndALargeSearchAtOnce) {
    // Spreads 2000 paths over 50 folders of 40 sub-folders each (i / 40 and i % 40), a tree large
    // enough to stop midway.
    for (int i = 0; i < 2000; ++i)
        mount::testing::hostPathOf("C:\\TREE\\F" + std::to_string(i / 40) + "\\S" + std::to_string(i % 40) + "\\x");
    mount::testing::makeContainer("C:\\TREE\\F0\\S0\\GAME.TWK", "First");
    gui::CFindFiles dialog;
    dialog.show();
    lookIn(dialog, "C:\\");
    QTest::mouseClick(dialog.FindNow(), Qt::LeftButton);
    // Waits for 20 visited folders so the search is surely running when Stop is clicked.
    ASSERT_TRUE(pumpUntil([&] { return dialog.Search().FoldersVisited() >= 20; }));
    EXPECT_TRUE(dialog.Searching());
    EXPECT_TRUE(dialog.Status()->text().startsWith("Searching C:\\"));
    EXPECT_TRUE(dialog.Animation()->isVisible());
    save(dialog, "find_files_searching.png");
    QTest::mouseClick(dialog.Stop(), Qt::LeftButton);
    // The count taken right after Stop must not grow over 50 more event-loop passes, which shows
    // the search ended rather than paused.
    const int visited = dialog.Search().FoldersVisited();
    EXPECT_FALSE(dialog.Searching());
    EXPECT_LT(visited, 2000);
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(dialog.Search().FoldersVisited(), visited) << "the search really stopped";
    EXPECT_EQ(dialog.Results()->count(), 1);
    EXPECT_EQ(dialog.Status()->text(), "1 Files Found");
    EXPECT_TRUE(dialog.Stop()->isEnabled());

    QTest::mouseClick(dialog.FindNow(), Qt::LeftButton);  // a stopped search starts again
    ASSERT_TRUE(pumpUntil([&] { return dialog.Search().FoldersVisited() >= visited + 20; }));
    // Cancelling during a running search stops it the same way, leaves the dialog Rejected and the
    // result string empty.
    dialog.reject();
    const int afterCancel = dialog.Search().FoldersVisited();
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(dialog.Search().FoldersVisited(), afterCancel);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.Result().empty());
}

// A real executable with one icon, made with the MinGW resource compiler.
std::filesystem::path executableWithIcon(const std::filesystem::path& folder) {
    using namespace host::icon::testing;
    // Writes a single 32-pixel .ico and a resource script naming it as icon 1, compiles that to
    // COFF with windres and links it into app.exe with entry point 0. A failure of either tool
    // returns an empty path, which the caller turns into a failed assertion.
    const auto ico = folder / "app.ico";
    const auto bytes = icoFile({dibImage(quadrantIcon(32), 32)});
    testsupport::writeFile(ico, std::string(bytes.begin(), bytes.end()));
    testsupport::writeFile(folder / "app.rc", "1 ICON \"" + ico.string() + "\"\n");
    auto res = testsupport::runCommand({"x86_64-w64-mingw32-windres", "--preprocessor=cpp", (folder / "app.rc").string(),
                                        "-O", "coff", "-o", (folder / "app.o").string()});
    if (res.exitCode != 0) return {};
    auto link = testsupport::runCommand({"x86_64-w64-mingw32-ld", "-e", "0", "--subsystem", "windows", "-o",
                                         (folder / "app.exe").string(), (folder / "app.o").string()});
    return link.exitCode == 0 ? folder / "app.exe" : std::filesystem::path();
}

// Picking an executable with an icon must preview it and, on OK, write DEMO.ico with
// kIconFileBytes bytes and load it into the list. Picking a text file for entry 2 must show the
// extract error and write no icon file.
TEST_F(DialogTest, ChangeIconPreviewsTheExecutablesIconAndWritesTheContainersIconFile) {
    catalogue();
    CMainFrame& frame = open();
    const auto folder = mount::testing::hostPathOf("C:\\TOOLS\\x").parent_path();
    const auto exe = executableWithIcon(folder);
    ASSERT_FALSE(exe.empty()) << "x86_64-w64-mingw32-windres and -ld (binutils-mingw-w64-x86-64) are needed";
    testsupport::writeFile(folder / "readme.txt", "no icon");
    frame.ImageView()->FocusItem(frame.ImageView()->Model()->RowOf(m_doc->Entry(1)));
    script<CSelectIcon>([&](CSelectIcon& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Select Icon");
        EXPECT_TRUE(dialog.Preview()->pixmap().isNull());
        dialog.OnSelectionChanged(QString::fromStdString(exe.string()));
        EXPECT_FALSE(dialog.Preview()->pixmap().isNull());
        dialog.OnSelectionChanged(QString::fromStdString((folder / "readme.txt").string()));
        EXPECT_TRUE(dialog.Choice().Chosen()) << "a file without an icon keeps the preview";
        dialog.setDirectory(QString::fromStdString(folder.string()));
        // The file list (app.exe, app.ico) fills from a background thread.
        if (auto* files = dialog.findChild<QAbstractItemView*>("treeView"))
            pumpUntil([&] { return files->model()->rowCount(files->rootIndex()) >= 2; }, std::chrono::seconds(10));
        save(dialog, "select_icon.png");
        return int(QDialog::Accepted);
    });
    frame.RunCommand(ID_CHANGE_ICON);
    ASSERT_EQ(m_dialogs, 1);
    const auto icon = mount::testing::hostPathOf("C:\\IMAGES\\DEMO.ico");
    ASSERT_TRUE(std::filesystem::exists(icon));
    EXPECT_EQ(std::filesystem::file_size(icon), host::icon::kIconFileBytes);
    EXPECT_GT(m_doc->Entry(1)->m_imageIndex, 0) << "the list loaded the new icon";
    EXPECT_TRUE(m_box.shown().empty());

    frame.ImageView()->FocusItem(frame.ImageView()->Model()->RowOf(m_doc->Entry(2)));
    script<CSelectIcon>([&](CSelectIcon& dialog) {
        dialog.OnSelectionChanged(QString::fromStdString((folder / "readme.txt").string()));
        return int(QDialog::Accepted);
    });
    m_box.answer(host::IDOK);
    frame.RunCommand(ID_CHANGE_ICON);
    ASSERT_EQ(m_box.shown().size(), 1u);
    EXPECT_EQ(m_box.shown()[0].text, "Unable to extract the icon from the selected file.");
    EXPECT_FALSE(std::filesystem::exists(mount::testing::hostPathOf("C:\\IMAGES\\TOOLS.ico")));
}

// Stops the drive service that `solhost reboot` started in the fixture's place.
struct RestartedService {
    // Runs even when an assertion ends the test early, waiting up to 15 seconds for the service to
    // stop.
    ~RestartedService() { common::stopService(std::chrono::seconds(15)); }
};

// Runs each test once per system kind, "95" and "nt", which the fixture reads through system().
class DriveCountTest : public DialogTest, public ::testing::WithParamInterface<std::string> {
protected:
    const char* system() const override { return GetParam().c_str(); }
    // Sets the count in the dialog and OKs it, restarting the service.
    void changeCount(int count, const std::string& items, const char* screenshot) {
        script<CNumDrives>([&](CNumDrives& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Change Number of CD-ROMS");
            dialog.Count()->setValue(count);
            // One letter appears per drive as soon as the count changes; the texts are joined with
            // spaces and compared with items.
            EXPECT_EQ(dialog.Letters()->count(), count);
            QStringList texts;
            for (int i = 0; i < dialog.Letters()->count(); ++i) texts << dialog.Letters()->item(i)->text();
            EXPECT_EQ(texts.join(" ").toStdString(), items);
            if (screenshot) save(dialog, screenshot);
            dialog.accept();
            return dialog.result();
        });
        // IDOK answers the changed-drives notice and IDYES the restart question, in the order the
        // two checks below expect.
        m_box.answer({host::IDOK, host::IDYES});
        m_frame->RunCommand(ID_NUMBER_OF_DRIVES);
        ASSERT_GE(m_box.shown().size(), 2u);
        EXPECT_EQ(m_box.shown()[m_box.shown().size() - 2].text, kStrings.text(IDS_CD_ROMS_CHANGED));
        EXPECT_EQ(m_box.shown().back().text, kStrings.text(IDS_RESTART_SERVICE_NOW));
    }
};

// Raises the count from 2 to 4 and checks the stored count, the list and the restarted service's
// four drives. It then lowers the count back to 2 and confirms that an unchanged OK shows no box.
TEST_P(DriveCountTest, RaisingTheCountToFourAndBackShowsTheDrivesAfterTheRestart) {
    RestartedService cleanup;
    open();
    ASSERT_EQ(m_frame->DriveView()->model()->rowCount(), 2);
    // Only the nt run saves a screenshot, so the two runs never write the same file.
    changeCount(4, "(D:) (E:) (F:) (G:)", GetParam() == "nt" ? "number_of_drives.png" : nullptr);
    EXPECT_EQ(common::readProductDword(common::kNumberofCDROMs), 4u);
    EXPECT_EQ(m_frame->DriveView()->model()->rowCount(), 4);
    EXPECT_EQ(driveText(3), "(G:)");
    auto status = common::queryService();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->drives.size(), 4u);

    changeCount(2, "(D:) (E:)", nullptr);
    EXPECT_EQ(m_frame->DriveView()->model()->rowCount(), 2);
    EXPECT_EQ(common::readProductDword(common::kNumberofCDROMs), 2u);

    script<CNumDrives>([&](CNumDrives& dialog) {
        dialog.accept();  // the same count and letters: nothing to say
        return dialog.result();
    });
    const auto shown = m_box.shown().size();
    m_frame->RunCommand(ID_NUMBER_OF_DRIVES);
    EXPECT_EQ(m_box.shown().size(), shown);
}

// Raising the count to 3 adds F, and Properties is enabled once a row is selected. The sheet for
// row 2 offers neither D, which is held, nor C. Choosing M makes the items DEM and returns F and G
// to the free letters, while Cancel leaves the stored count at 2.
TEST_F(DialogTest, DriveCountPropertiesReplacesALetterWithOneTheSheetOffers) {
    open();
    CNumDrives dialog(*m_doc, m_frame.get());
    dialog.show();
    dialog.Count()->setValue(3);
    ASSERT_EQ(dialog.Letters()->count(), 3);
    EXPECT_FALSE(dialog.Properties()->isEnabled());
    dialog.Letters()->setCurrentRow(2);
    EXPECT_TRUE(dialog.Properties()->isEnabled());
    // Runs the sheet that Properties opens through this body instead of a blocking exec.
    dialog.runDialog = [&](QDialog& shown) {
        auto& sheet = dynamic_cast<CMountPropertySheet&>(shown);
        QComboBox* letters = sheet.PageWindow()->Letters();
        EXPECT_EQ(letters->currentText(), "F");
        EXPECT_EQ(letters->findText("D"), -1);
        EXPECT_EQ(letters->findText("C"), -1);
        letters->setCurrentIndex(letters->findText("M"));
        return int(QDialog::Accepted);
    };
    QTest::mouseClick(dialog.Properties(), Qt::LeftButton);
    EXPECT_EQ(dialog.Core().Items(), "DEM");
    EXPECT_EQ(dialog.Letters()->item(2)->text(), "(M:)");
    EXPECT_EQ(dialog.Core().FreeLetters().substr(0, 2), "FG");
    dialog.reject();
    EXPECT_EQ(common::readProductDword(common::kNumberofCDROMs), 2u) << "Cancel writes nothing";
}

// Names the two runs Windows95 and NT instead of using the raw parameters.
INSTANTIATE_TEST_SUITE_P(BothKinds, DriveCountTest, ::testing::Values("95", "nt"),
                         [](const auto& info) { return info.param == "95" ? "Windows95" : "NT"; });

}  // namespace
