// The container list and the drive list driven through the real window:
// mouse, keys, drags, label edits and column clicks.

#include "mount/gui/image_view.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QTreeView>

#include "mount/commands.h"
#include "mount/drag_record.h"
#include "mount/gui/container_model.h"
#include "mount/gui/gui_fixture.h"
#include "mount/gui/mount_view.h"
#include "mount/strings.h"

using namespace mount;
using namespace mount::gui;
using namespace mount::gui::testing;

namespace {

// Adds lookups by path and by row on the real window, going through the model because sorting can
// reorder rows against the catalogue.
class ImageViewTest : public WindowTest {
protected:
    // Finds the path's catalogue index, then the model row that currently shows that entry.
    int rowOf(const char* path) {
        return m_frame->ImageView()->Model()->RowOf(m_doc->Entry(m_doc->FindEntry(path)));
    }
    // Column 1 of a drive row holds the inserted container's description, and column 0 the drive
    // label such as "(E:)".
    QString driveText(int unit, int column = 1) {
        return m_frame->DriveView()->model()->index(unit, column).data().toString();
    }
    // The centre of the row's first cell, where a mouse event hits the item.
    QPoint centreOf(QAbstractItemView* view, int row) {
        return view->visualRect(view->model()->index(row, 0)).center();
    }
    // Texts of one column in the current row order, so sorted results can be compared.
    QStringList reportColumn(int column) {
        QStringList texts;
        auto* model = m_frame->ImageView()->Model();
        for (int r = 0; r < model->rowCount(); ++r) texts << model->index(r, column).data().toString();
        return texts;
    }
};

TEST_F(ImageViewTest, DoubleClickInsertsIntoTheDefaultDriveOrTheFirstFreeOne) {
    catalogue();
    // The second character gives DEMO the default drive E, and the space leaves GAME without one,
    // so GAME goes to the first free drive.
    mount::testing::setProduct(common::kDefaultMounts, " E");
    CMainFrame& frame = open();
    frame.RunCommand(ID_DETAILS);
    QTreeView* report = frame.ImageView()->ReportView();
    // A double click in the report reaches the view's event filter, which calls InsertRow and lets
    // the document choose the drive.
    QTest::mouseDClick(report->viewport(), Qt::LeftButton, {}, centreOf(report, rowOf(kDemo)));
    EXPECT_EQ(m_doc->Entry(1)->m_unit, 1);  // DEMO's default drive E
    EXPECT_EQ(driveText(1), "Demo disc");
    EXPECT_EQ(driveText(1, 0), "(E:)");
    frame.RunCommand(ID_LARGE_ICONS);
    QCoreApplication::processEvents();  // the icons are laid out in batches
    QListView* icons = frame.ImageView()->IconView();
    QTest::mouseDClick(icons->viewport(), Qt::LeftButton, {}, centreOf(icons, rowOf(kGame)));
    EXPECT_EQ(m_doc->Entry(0)->m_unit, 0);  // the first free drive, D
    EXPECT_EQ(driveText(0), "Game disc");
    // The insert is checked both in the stored registry value and in the running service's status.
    EXPECT_EQ(common::readProductString(common::kContainerFiles).find("GAME.TWK") != std::string::npos, true);
    auto status = common::queryService();
    ASSERT_TRUE(status);
    EXPECT_NE(status->drives[0].container.find("GAME.TWK"), std::string::npos) << "the service was not rescanned";
    // No message box appears for either insert.
    EXPECT_TRUE(m_box.shown().empty());
}

TEST_F(ImageViewTest, DraggingAContainerOntoADriveRowInsertsItThereAndBelowTheRowsDoesNothing) {
    catalogue();
    CMainFrame& frame = open();
    // GAME starts in D (unit 0), so the drop below is a move.
    ASSERT_EQ(m_doc->OnInsertCommand(0, 0), 0);  // GAME in D
    auto* model = frame.ImageView()->Model();
    // The model builds the drag payload as a real drag would; its record carries the description,
    // the path and the current unit.
    std::unique_ptr<QMimeData> data(model->mimeData({model->index(rowOf(kGame), 0)}));
    ASSERT_TRUE(data);
    const QByteArray bytes = data->data(kDragFormat);
    EXPECT_EQ(decodeDragRecord(std::string_view(bytes.constData(), bytes.size())),
              (DragRecord{"Game disc", kGame, 0}));

    CMountView* drives = frame.DriveView();
    // Sends enter, move and drop events straight to the drive view's viewport instead of running a
    // drag loop, and returns whether the drop was accepted.
    auto drop = [&](QPoint at) {
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(drives->viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(drives->viewport(), &move);
        QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(drives->viewport(), &dropped);
        return dropped.isAccepted();
    };
    // The centre of column 1 in drive row 1, the E drive.
    const QPoint rowE = drives->visualRect(drives->model()->index(1, 1)).center();
    EXPECT_TRUE(drop(rowE));
    EXPECT_EQ(m_doc->Entry(0)->m_unit, 1);  // moved from D to E
    EXPECT_EQ(driveText(0), "No Disc In Drive");
    EXPECT_EQ(driveText(1), "Game disc");
    // The drop also makes the target row current and highlighted.
    EXPECT_EQ(drives->CurrentRow(), 1);
    EXPECT_EQ(drives->HighlightRow(), 1);

    // Three pixels above the viewport's bottom is inside the view but below both drive rows; the
    // assert guards that no row is there.
    const QPoint below(rowE.x(), drives->viewport()->height() - 3);
    ASSERT_FALSE(drives->indexAt(below).isValid());
    EXPECT_FALSE(drop(below));
    EXPECT_EQ(m_doc->Entry(0)->m_unit, 1);
}

TEST_F(ImageViewTest, DeleteKeyRemovesAFreeContainerAndAsksFirstForAnInsertedOne) {
    catalogue();
    CMainFrame& frame = open();
    frame.RunCommand(ID_DETAILS);
    CImageView* view = frame.ImageView();
    // TOOLS is in no drive, so Delete removes it without asking and its host file is gone.
    view->FocusItem(rowOf(kTools));
    QTest::keyClick(view->ReportView(), Qt::Key_Delete);
    EXPECT_TRUE(m_box.shown().empty());
    EXPECT_EQ(m_doc->FindEntry(kTools), -1);
    EXPECT_EQ(view->Model()->rowCount(), 2);
    EXPECT_FALSE(std::filesystem::exists(mount::testing::hostPathOf(kTools)));

    // GAME goes into E (unit 1), so deleting it now needs confirmation.
    ASSERT_EQ(m_doc->OnInsertCommand(m_doc->FindEntry(kGame), 1), 1);
    view->FocusItem(rowOf(kGame));
    // The scripted box answers No: the question is shown once and nothing is removed.
    m_box.answer(host::IDNO);
    QTest::keyClick(view->ReportView(), Qt::Key_Delete);
    ASSERT_EQ(m_box.shown().size(), 1u);
    EXPECT_EQ(m_box.shown()[0].text, kStrings.text(IDS_DELETE_INSERTED));
    EXPECT_EQ(m_box.shown()[0].caption, "Solvane");
    EXPECT_EQ(view->Model()->rowCount(), 2);
    EXPECT_EQ(driveText(1), "Game disc");

    // Yes, given through the menu command on the same current item, removes GAME from the list,
    // from drive E and from disk, and leaves only DEMO in the stored index.
    m_box.answer(host::IDYES);
    frame.RunCommand(ID_DELETE);
    EXPECT_EQ(view->Model()->rowCount(), 1);
    EXPECT_EQ(driveText(1), "No Disc In Drive");
    EXPECT_FALSE(std::filesystem::exists(mount::testing::hostPathOf(kGame)));
    EXPECT_EQ(common::readProductString(common::kContainerIndex), kDemo);
}

TEST_F(ImageViewTest, EditingALabelInPlaceRewritesTheContainerHeader) {
    catalogue();
    CMainFrame& frame = open();
    // DEMO is put in D so the drive pane shows the renamed description as well.
    ASSERT_EQ(m_doc->OnInsertCommand(m_doc->FindEntry(kDemo), 0), 0);
    frame.RunCommand(ID_DETAILS);
    QTreeView* report = frame.ImageView()->ReportView();
    const QModelIndex demo = report->model()->index(rowOf(kDemo), 0);
    report->setCurrentIndex(demo);
    // Opens the in-place editor directly; it is the report's only QLineEdit.
    report->edit(demo);
    auto* editor = report->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "Demo disc");
    // Selecting all makes the typed text replace the old description.
    editor->selectAll();
    QTest::keyClicks(editor, "Demo disc, second edition");
    QTest::keyClick(editor, Qt::Key_Return);
    // Lets the committed edit reach the document and both panes.
    QCoreApplication::processEvents();
    EXPECT_EQ(demo.data().toString(), "Demo disc, second edition");
    EXPECT_EQ(driveText(0), "Demo disc, second edition");
    // The twk tool reads the container file itself, showing that the new description was written
    // into its header.
    auto info = testsupport::runProgram("twk", {"info", mount::testing::hostPathOf(kDemo).string()});
    EXPECT_NE(info.out.find("Demo disc, second edition"), std::string::npos) << info.out;
}

TEST_F(ImageViewTest, ClickingEachHeadingSortsAscendingAndARefreshRestoresCatalogueOrder) {
    catalogue();
    // GAME defaults to E and DEMO to D, as the drive column's expected order below shows.
    mount::testing::setProduct(common::kDefaultMounts, "ED");
    CMainFrame& frame = open();
    ASSERT_EQ(m_doc->OnInsertCommand(m_doc->FindEntry(kTools), 0), 0);  // TOOLS takes D as its default
    frame.RunCommand(ID_DETAILS);
    QHeaderView* header = frame.ImageView()->ReportView()->header();
    // Clicks the middle of a heading's section, as a user would.
    auto click = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                 header->height() / 2));
    };
    // TOOLS has no description, so its label column shows its path.
    const QString tools = QString::fromUtf8(kTools);
    struct Case {
        int column;
        QStringList labels;
    } cases[] = {
        {0, {tools, "Demo disc", "Game disc"}},  // TOOLS has an empty description
        {1, {"Demo disc", "Game disc", tools}},
        {2, {"Demo disc", tools, "Game disc"}},  // D, D, E: equal drives keep their order
        {3, {"Game disc", "Demo disc", tools}},  // in no drive first
        {4, {"Demo disc", tools, "Game disc"}},  // compressed GAME last
    };
    for (const Case& c : cases) {
        // From catalogue order and from the reverse of the wanted order alike.
        m_doc->Refresh();
        // The second click must give the same order, because heading clicks always sort ascending
        // and never toggle.
        click(c.column);
        EXPECT_EQ(reportColumn(0), c.labels) << "column " << c.column;
        click(c.column);
        EXPECT_EQ(reportColumn(0), c.labels) << "column " << c.column << " clicked twice";
    }
    // Columns 5 and 6 are checked only for ascending order, column 5 as numbers and column 6 as
    // text.
    for (int column : {5, 6}) {
        click(column);
        const QStringList values = reportColumn(column);
        for (int r = 1; r < values.size(); ++r)
            EXPECT_LE(column == 5 ? values[r - 1].toInt() - values[r].toInt() : values[r - 1].compare(values[r]), 0);
    }
    // A refresh drops the sort and brings back catalogue order: GAME, DEMO, TOOLS.
    m_doc->Refresh();
    EXPECT_EQ(reportColumn(1), QStringList({kGame, kDemo, kTools}));
}

TEST_F(ImageViewTest, ModesSwitchAndColumnWidthsSurviveARestartInIconMode) {
    catalogue();
    CMainFrame& frame = open();
    QTreeView* report = frame.ImageView()->ReportView();
    // No stored widths: at least the heading plus 15, widened to the paths.
    const QFontMetrics metrics(report->header()->font());
    EXPECT_GE(report->columnWidth(1), metrics.horizontalAdvance("File Name") + 15);
    EXPECT_GE(report->columnWidth(1), report->fontMetrics().horizontalAdvance(kTools));
    frame.RunCommand(ID_DETAILS);
    EXPECT_EQ(frame.ImageView()->ActiveView(), report);
    // Widths are set by hand in details mode, and leaving it for small icons captures them.
    const int widths[] = {150, 210, 80, 60, 110, 70};
    for (int c = 0; c < 6; ++c) report->setColumnWidth(c, widths[c]);
    frame.RunCommand(ID_SMALL_ICONS);
    EXPECT_EQ(frame.ImageView()->IconView()->viewMode(), QListView::ListMode);
    EXPECT_TRUE(frame.Action(ID_SMALL_ICONS)->isChecked());
    EXPECT_FALSE(frame.Action(ID_DETAILS)->isChecked());
    // The window ends in large icons, so the restart must use the captured widths rather than a
    // visible report's.
    frame.RunCommand(ID_LARGE_ICONS);
    EXPECT_EQ(frame.ImageView()->IconView()->viewMode(), QListView::IconMode);

    // reopen ends this window and its document and builds new ones, which read the mode and the
    // widths back.
    CMainFrame& again = reopen();
    EXPECT_EQ(again.ImageView()->ViewMode(), ID_LARGE_ICONS);
    EXPECT_EQ(again.ImageView()->ActiveView(), again.ImageView()->IconView());
    for (int c = 0; c < 6; ++c) EXPECT_EQ(again.ImageView()->ReportView()->columnWidth(c), widths[c]) << c;
    EXPECT_EQ(common::readProductDword("MountViewSize") & 0x1C0000u, 0x40000u);
    again.RunCommand(ID_DETAILS);
    // Entering details mode keeps the restored width instead of fitting the column again.
    EXPECT_EQ(again.ImageView()->ReportView()->columnWidth(1), 210);
    // GAME was made compressed, so column 4 reads Yes for it and No for DEMO.
    EXPECT_EQ(again.ImageView()->Model()->index(0, 4).data().toString(), "Yes");
    EXPECT_EQ(again.ImageView()->Model()->index(1, 4).data().toString(), "No");
}

TEST_F(ImageViewTest, TabMovesBetweenThePanesAndTheCurrentRowsKeepTheirHighlight) {
    catalogue();
    CMainFrame& frame = open();
    frame.RunCommand(ID_DETAILS);
    // Drive row 1 becomes current before Tab leaves the drive pane.
    frame.DriveView()->FocusRow(1);
    QTest::keyClick(frame.DriveView(), Qt::Key_Tab);
    EXPECT_TRUE(frame.ImageView()->ReportView()->hasFocus());
    EXPECT_EQ(frame.ImageView()->CurrentItem(), 0);  // no current item yet: the first
    // Each pane keeps its highlighted row while the other pane has the focus.
    EXPECT_EQ(frame.DriveView()->HighlightRow(), 1);
    EXPECT_EQ(frame.ImageView()->Model()->HighlightRow(), 0);
    // Tab from the report returns to the drive pane on the row it had.
    QTest::keyClick(frame.ImageView()->ReportView(), Qt::Key_Tab);
    EXPECT_TRUE(frame.DriveView()->hasFocus());
    EXPECT_EQ(frame.DriveView()->CurrentRow(), 1);
    // F6 and Shift+F6 go to the other pane as well.
    QTest::keyClick(frame.DriveView(), Qt::Key_F6);
    EXPECT_TRUE(frame.ImageView()->ReportView()->hasFocus());
    QTest::keyClick(frame.ImageView()->ReportView(), Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_TRUE(frame.DriveView()->hasFocus());
}

}  // namespace
