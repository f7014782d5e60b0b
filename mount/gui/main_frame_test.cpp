// The main window's own behaviour: commands, the enabling table on the
// actions, the layout kept between runs, the tray, help and the about box,
// and files dropped from the desktop.

#include "mount/gui/main_frame.h"

#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include "mount/commands.h"
#include "mount/gui/gui_fixture.h"
#include "mount/gui/container_model.h"
#include "mount/gui/image_view.h"
#include "mount/gui/mount_view.h"
#include "mount/strings.h"

using namespace mount;
using namespace mount::gui;
using namespace mount::gui::testing;

namespace {

using MainFrameTest = WindowTest;

// Gives the menu bar's top-level titles with their '&' mnemonics, in order.
QStringList menuTitles(CMainFrame& frame) {
    QStringList titles;
    for (QAction* menu : frame.menuBar()->actions()) titles << menu->text();
    return titles;
}

TEST_F(MainFrameTest, InsertAndEjectCommandsFollowTheSelectedDriveAndContainer) {
    catalogue();
    CMainFrame& frame = open();
    EXPECT_EQ(frame.windowTitle(), "Solvane");
    EXPECT_EQ(menuTitles(frame), QStringList({"&File", "&Edit", "&View", "&Help"}));
    // Nothing is current at start, so neither command is enabled.
    EXPECT_FALSE(frame.Action(ID_INSERT)->isEnabled());
    EXPECT_FALSE(frame.Action(ID_EJECT)->isEnabled());
    frame.DriveView()->FocusRow(1);
    frame.ImageView()->FocusItem(1);  // DEMO
    EXPECT_TRUE(frame.Action(ID_INSERT)->isEnabled());
    // The container is not in any drive yet, so Eject stays disabled.
    EXPECT_FALSE(frame.Action(ID_EJECT)->isEnabled());
    frame.Action(ID_INSERT)->trigger();
    // After Insert, the container records drive 1 as its unit, and the drive row shows its label.
    EXPECT_EQ(m_doc->Entry(1)->m_unit, 1);
    EXPECT_EQ(frame.DriveView()->model()->index(1, 1).data().toString(), "Demo disc");
    EXPECT_TRUE(frame.Action(ID_EJECT)->isEnabled());
    frame.Action(ID_EJECT)->trigger();
    EXPECT_EQ(m_doc->Entry(1)->m_unit, -1);
    EXPECT_EQ(frame.DriveView()->model()->index(1, 1).data().toString(), "No Disc In Drive");
    // The stored container list is empty again in every slot.
    EXPECT_EQ(common::readProductString(common::kContainerFiles), ";;");
    auto status = common::queryService();
    ASSERT_TRUE(status);
    // The drive service no longer reports a container in drive 1 either.
    EXPECT_EQ(status->drives[1].container, "");
    // None of these steps showed a message box.
    EXPECT_TRUE(m_box.shown().empty());
}

// Outside changes that reach the window together (0x664 from other programs
// within one turn of the event loop) cost one refresh of the container list,
// however many drives each of them empties and fills.
TEST_F(MainFrameTest, ABurstOfOutsideChangesRefreshesTheContainerListOnce) {
    catalogue();
    CMainFrame& frame = open();
    frame.RunCommand(ID_DETAILS);  // the report's drive column follows every assignment
    QCoreApplication::processEvents();
    const host::HWND window = host::FindWindow(nullptr, "Solvane");
    ASSERT_NE(window, nullptr);
    ContainerModel* model = frame.ImageView()->Model();
    // Single-row updates are not counted; only a dataChanged that spans row 0 to the last row
    // counts as a refresh.
    int refreshes = 0;  // a refresh updates every row at once
    QObject::connect(model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& first, const QModelIndex& last) {
        if (first.row() == 0 && last.row() == model->rowCount() - 1) ++refreshes;
    });
    const std::string game = kGame, demo = kDemo, tools = kTools;
    // Three layouts are queued so that all of them arrive within one turn of the event loop, each
    // written to the registry before its message.
    for (const std::string& layout : {game + ";;", game + ";" + demo + ";", tools + ";" + game + ";"})
        QMetaObject::invokeMethod(
            qApp,
            [window, layout] {
                mount::testing::setProduct(common::kContainerFiles, layout);
                host::SendMessage(window, WM_MOUNT_RESYNC, 0, 0);
            },
            Qt::QueuedConnection);
    // The loop pumps until the first refresh, then runs once more for the watcher's reports.
    EXPECT_TRUE(pumpUntil([&] { return refreshes > 0; }));
    QCoreApplication::processEvents();  // and the registry watcher's reports of the same writes
    EXPECT_EQ(refreshes, 1);
    // The last layout wins: tools in drive 0 and game in drive 1.
    EXPECT_EQ(m_doc->EntryInUnit(0), m_doc->Entry(m_doc->FindEntry(kTools)));
    EXPECT_EQ(m_doc->EntryInUnit(1), m_doc->Entry(m_doc->FindEntry(kGame)));
    EXPECT_EQ(frame.DriveView()->model()->index(1, 1).data().toString(), "Game disc");
    EXPECT_TRUE(m_box.shown().empty());
}

TEST_F(MainFrameTest, TheWindowKeepsItsSizePaneWidthAndTrayModeAcrossARestart) {
    catalogue();
    CMainFrame& frame = open();
    // The size stays inside the offscreen screen so placement keeps it unchanged when the window
    // reopens.
    frame.resize(780, 520);  // the offscreen screen is 800 x 600
    frame.Splitter()->setSizes({260, 520});
    frame.RunCommand(ID_TRAY_MODE);
    EXPECT_TRUE(frame.Action(ID_TRAY_MODE)->isChecked());
    // The new window reads the layout that the first one stored when it closed.
    CMainFrame& again = reopen();
    EXPECT_EQ(again.size(), QSize(780, 520));
    EXPECT_EQ(again.Splitter()->sizes().value(0), 260);
    EXPECT_EQ(again.Tray().Mode(), ID_TRAY_MODE);
    EXPECT_TRUE(again.Action(ID_TRAY_MODE)->isChecked());
    EXPECT_FALSE(again.Action(ID_TASKBAR_MODE)->isChecked());
}

TEST_F(MainFrameTest, TrayModeHidesOnMinimiseAndCloseAndTheIconBringsTheWindowBack) {
    catalogue();
    CMainFrame& frame = open();
    frame.RunCommand(ID_TRAY_MODE);
    // In tray mode, minimising hides the window once the queued hide runs, and the icon is added
    // once with the window title as its tip.
    frame.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(m_tray.added, 1);
    EXPECT_EQ(m_tray.tip, "Solvane");
    // A left click on the icon brings the window back through Restore.
    frame.OnTrayIconMessage(WM_LBUTTONDOWN);
    EXPECT_TRUE(frame.isVisible());
    EXPECT_FALSE(frame.isMinimized());
    EXPECT_TRUE(m_tray.present);  // the icon stays after a restore

    // The close box in tray mode minimises into the tray instead of closing.
    frame.close();  // the close box in tray mode: into the tray, not the end
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(m_tray.added, 1);  // no second icon
    EXPECT_NE(host::FindWindow(nullptr, "Solvane"), nullptr);  // still running

    // The tray menu's Close ends the program.
    frame.trackTrayMenu = [](const QPoint&) { return ID_TRAY_CLOSE; };
    frame.OnTrayIconMessage(WM_RBUTTONDOWN);
    EXPECT_FALSE(m_tray.present);
    // The layout was written by the close that the tray menu started.
    EXPECT_NE(common::readProductDword("MountViewSize") & 0x20000u, 0u);
}

TEST_F(MainFrameTest, TaskBarModeRemovesTheIconAndTheCloseBoxCloses) {
    CMainFrame& frame = open();
    frame.RunCommand(ID_TRAY_MODE);
    frame.showMinimized();
    QCoreApplication::processEvents();
    frame.OnTrayIconMessage(WM_LBUTTONDOWN);
    ASSERT_TRUE(m_tray.present);
    // Switching to task bar mode removes the icon, and a later minimise leaves the window visible.
    frame.RunCommand(ID_TASKBAR_MODE);
    EXPECT_FALSE(m_tray.present);
    frame.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame.isVisible());  // minimised to the task bar, not hidden
    EXPECT_EQ(m_tray.added, 1);
    frame.showNormal();
    // In task bar mode the close box really closes, so close() returns true.
    EXPECT_TRUE(frame.close());
}

TEST_F(MainFrameTest, HelpOpensTheProgramsOwnPageAndAboutShowsTheVersion) {
    CMainFrame& frame = open();
    // F1 reaches the help command through its window shortcut.
    QTest::keyClick(&frame, Qt::Key_F1);
    ASSERT_EQ(m_help.size(), 1u);
    EXPECT_EQ(m_help[0], (testsupport::binPath("solmount").parent_path() / "solmount_help.html").string());
    EXPECT_TRUE(std::filesystem::exists(m_help[0])) << "the help page is not beside the program";

    QString caption, name, version;
    // The zero timer fires inside the About dialog's own event loop while RunCommand is blocked in
    // it. It reads the labels, saves a picture of the dialog, then accepts it.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(about, nullptr);
        caption = about->windowTitle();
        name = about->findChild<QLabel*>("name")->text();
        version = about->findChild<QLabel*>("version")->text();
        about->grab().save(QString::fromStdString((screenshotFolder() / "solmount_about.png").string()));
        about->accept();
    });
    frame.RunCommand(ID_APP_ABOUT);
    EXPECT_EQ(caption, "About...");
    EXPECT_EQ(name, "Solvane");
    EXPECT_EQ(version, "Version 2.06");
}

TEST_F(MainFrameTest, FilesDroppedFromTheDesktopAddOnlyContainers) {
    catalogue();
    CMainFrame& frame = open();
    const auto extra = mount::testing::makeContainer("C:\\DROPS\\EXTRA.TWK", "Dropped disc");
    const auto text = mount::testing::hostPathOf("C:\\DROPS\\README.TXT");
    testsupport::writeFile(text, "hello");
    // One container and one plain text file are dropped together.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(extra.string())),
                  QUrl::fromLocalFile(QString::fromStdString(text.string()))});
    const QPoint at(frame.width() / 2, frame.height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&frame, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&frame, &drop);
    // Only the container is added, appended as entry 3, and the list view shows the extra row.
    EXPECT_EQ(m_doc->EntryCount(), 4);
    EXPECT_EQ(frame.ImageView()->Model()->rowCount(), 4);
    EXPECT_EQ(m_doc->Entry(3)->m_path, "C:\\DROPS\\EXTRA.TWK");
}

TEST_F(MainFrameTest, TheToolbarHasItsThirteenPositionsWithPicturesAndBuildImageNeedsTheBuilder) {
    catalogue();
    CMainFrame& frame = open();
    EXPECT_FALSE(frame.Action(ID_PROPERTIES)->isEnabled());
    // Build Image is enabled exactly when the builder program exists in the folder the test reads.
    EXPECT_EQ(frame.Action(ID_BUILD_IMAGE)->isEnabled(),
              std::filesystem::exists(testsupport::binPath("solbuild")));
    QToolBar* toolbar = frame.findChild<QToolBar*>();
    ASSERT_NE(toolbar, nullptr);
    // Separators count among the thirteen toolbar actions.
    EXPECT_EQ(toolbar->actions().size(), 13);
    EXPECT_EQ(toolbar->iconSize(), QSize(26, 26));
    for (QAction* action : toolbar->actions()) {
        if (!action->isSeparator()) {
            // Every button other than a separator must have a picture.
            EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
        }
    }
}

}  // namespace
