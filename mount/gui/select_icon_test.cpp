// Change Icon as a user meets it: the container row's context menu opens
// Select Icon, which previews the container's current icon at once, shows
// its file list's columns whole, takes a PNG picture clicked in the list as
// the container's 32 x 32 16-colour icon file, and refuses a file without an
// icon typed into the name field.

#include "mount/gui/select_icon.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTreeView>

#include "host/icon/icon.h"
#include "host/icon/test_icons.h"
#include "mount/gui/container_model.h"
#include "mount/gui/user_steps.h"

using namespace mount;
using namespace mount::gui;
using namespace mount::gui::testing;

namespace {

class SelectIconTest : public UserTest {
protected:
    // Opens Change Icon from the row of `path`'s context menu in the Details view.
    void changeIconOf(const char* path, std::function<void(CSelectIcon&)> body) {
        onNextDialog<CSelectIcon>(std::move(body));
        const int row = m_frame->ImageView()->Model()->RowOf(m_doc->Entry(m_doc->FindEntry(path)));
        bool chosen = false;
        chooseInNextPopup("Change Icon...", &chosen);
        rightClickRow(report(), row);
        EXPECT_TRUE(chosen) << "the context menu offers Change Icon";
    }
    // The dialog's file list in its Details mode, once it shows `name`
    // (the list fills from a background thread); the row of `name`.
    static QModelIndex waitForFile(QTreeView* files, const QString& name) {
        QModelIndex found;
        pumpUntil([&] {
            const QModelIndex root = files->rootIndex();
            for (int row = 0; row < files->model()->rowCount(root); ++row)
                if (files->model()->index(row, 0, root).data().toString() == name)
                    found = files->model()->index(row, 0, root);
            return found.isValid();
        });
        return found;
    }
};

TEST_F(SelectIconTest,
       APngClickedInTheListBecomesTheContainersIconPreviewedWhenTheDialogOpensAgain) {
    using namespace host::icon::testing;
    catalogue();
    const auto folder = mount::testing::hostPathOf(kDemo).parent_path();
    const Bytes png = pngImage(quadrantIcon(512)).data;
    testsupport::writeFile(folder / "logo.png", std::string(png.begin(), png.end()));
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'><circle cx='32' cy='32' "
        "r='30' "
        "fill='teal'/></svg>";
    testsupport::writeFile(folder / "A picture with a long name for the list.svg", svg);
    open();
    trigger("View", "Details");

    changeIconOf(kDemo, [&](CSelectIcon& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Select Icon");
        EXPECT_TRUE(dialog.nameFilters().join(" ").contains("*.png *.svg"))
            << dialog.nameFilters().join(" ").toStdString();
        EXPECT_TRUE(dialog.Preview()->pixmap().isNull()) << "DEMO has no icon of its own yet";
        auto* files = dialog.findChild<QTreeView*>("treeView");
        ASSERT_NE(files, nullptr);
        ASSERT_TRUE(files->isVisible());
        const QModelIndex logo = waitForFile(files, "logo.png");
        ASSERT_TRUE(logo.isValid()) << "the PNG is not listed";
        QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualRect(logo).center());
        EXPECT_FALSE(dialog.Preview()->pixmap().isNull()) << "the PNG is previewed";
        EXPECT_EQ(dialog.Preview()->pixmap().size(),
                  QSize(host::icon::kLargeIconSize, host::icon::kLargeIconSize));

        // Size, Type and Date are as wide as their headings and texts need.
        QCoreApplication::processEvents();
        QHeaderView* header = files->header();
        const QModelIndex root = files->rootIndex();
        for (int column = 1; column < header->count(); ++column) {
            const auto wide = [&](const QString& text, const QFontMetrics& metrics) {
                return header->sectionSize(column) >= metrics.horizontalAdvance(text) + 6;
            };
            const QString heading = header->model()->headerData(column, Qt::Horizontal).toString();
            EXPECT_TRUE(wide(heading, header->fontMetrics())) << heading.toStdString();
            for (int row = 0; row < files->model()->rowCount(root); ++row) {
                const QString text = files->model()->index(row, column, root).data().toString();
                EXPECT_TRUE(wide(text, files->fontMetrics()))
                    << heading.toStdString() << ": " << text.toStdString();
            }
        }
        EXPECT_LE(header->length(), files->viewport()->width())
            << "the columns run beyond the list";
        save(dialog, "select_icon_png");

        auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
        ASSERT_NE(buttons, nullptr);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
    });
    ASSERT_EQ(m_dialogs, 1);
    EXPECT_TRUE(m_box.shown().empty()) << m_box.shown()[0].text;

    // Written beside the container: 32 x 32 in 16 colours, the PNG's quadrants.
    const auto iconFile = mount::testing::hostPathOf("C:\\IMAGES\\DEMO.ico");
    ASSERT_TRUE(std::filesystem::exists(iconFile));
    EXPECT_EQ(std::filesystem::file_size(iconFile), host::icon::kIconFileBytes);
    const auto written = host::icon::readIconFile(iconFile.string());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->pixels, quadrantIcon(32).pixels);
    EXPECT_GT(m_doc->Entry(m_doc->FindEntry(kDemo))->m_imageIndex, 0)
        << "the list shows the new icon";

    // Opened again, the dialog previews the icon file it starts at.
    changeIconOf(kDemo, [&](CSelectIcon& dialog) {
        const QPixmap shown = dialog.Preview()->pixmap();
        ASSERT_FALSE(shown.isNull()) << "the current icon is not previewed";
        EXPECT_TRUE(shown.toImage() == IconPixmap(*written).toImage())
            << "another icon is previewed";
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(m_dialogs, 2);
    EXPECT_EQ(host::icon::readIconFile(iconFile.string())->pixels, written->pixels)
        << "Cancel changed the icon";

    // A file without an icon typed into the name field: refused, although
    // the dialog previewed the current icon when it opened.
    testsupport::writeFile(folder / "readme.txt", "no icon");
    changeIconOf(kDemo, [&](CSelectIcon& dialog) {
        auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->selectAll();
        QTest::keyClicks(name, "readme.txt");
        m_box.answer(host::IDOK);
        QTest::keyClick(name, Qt::Key_Return);
    });
    EXPECT_EQ(m_dialogs, 3);
    ASSERT_EQ(m_box.shown().size(), 1u);
    EXPECT_EQ(m_box.shown()[0].text, "Unable to extract the icon from the selected file.");
    EXPECT_EQ(host::icon::readIconFile(iconFile.string())->pixels, written->pixels);
}

}  // namespace
