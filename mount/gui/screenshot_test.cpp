// Pictures of the window for a person to look at, saved in build/screenshots:
// each mode with a catalogue of several containers at 100 %, the program's
// own --screenshot at 200 %, and a real X window under Xvfb when xvfb-run
// is installed.

#include <QImage>
#include <QPainter>
#include <QSplitter>

#include "mount/commands.h"
#include "mount/gui/gui_fixture.h"
#include "mount/gui/image_view.h"
#include "mount/gui/mount_view.h"

using namespace mount;
using namespace mount::gui;
using namespace mount::gui::testing;

namespace {

class ScreenshotTest : public WindowTest {
protected:
    // Six containers: two in drives, one with its own icon file, one with a
    // long description, one whose file has gone.
    void richCatalogue() {
        catalogue();
        mount::testing::makeContainer("C:\\IMAGES\\ATLAS.TWK", "World Atlas 1998 Edition (2 of 2)", 60, true);
        mount::testing::makeMultiTrack("C:\\IMAGES\\MUSIC.TWK");
        const auto gone = mount::testing::makeContainer("C:\\IMAGES\\GONE.TWK", "Gone");
        QImage icon(32, 32, QImage::Format_ARGB32);
        icon.fill(Qt::transparent);
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(220, 60, 40));
        p.drawEllipse(2, 2, 28, 28);
        p.setBrush(QColor(250, 220, 60));
        p.drawEllipse(10, 10, 12, 12);
        p.end();
        ASSERT_TRUE(icon.save(QString::fromStdString(mount::testing::hostPathOf("C:\\IMAGES\\ATLAS.ico").string()), "ICO"));
        mount::testing::setProduct(common::kContainerIndex,
                                   std::string(kGame) + ";" + kDemo + ";" + kTools +
                                       ";C:\\IMAGES\\ATLAS.TWK;C:\\IMAGES\\MUSIC.TWK;C:\\IMAGES\\GONE.TWK");
        std::filesystem::remove(gone);
    }
    std::string save(QWidget& widget, const std::string& name) {
        const auto path = screenshotFolder() / name;
        EXPECT_TRUE(widget.grab().save(QString::fromStdString(path.string()), "PNG")) << path;
        return path.string();
    }
};

TEST_F(ScreenshotTest, EachModeWithSeveralContainers) {
    richCatalogue();
    CMainFrame& frame = open();
    frame.resize(900, 440);
    ASSERT_EQ(m_doc->OnInsertCommand(0, 0), 0);
    ASSERT_EQ(m_doc->OnInsertCommand(3, 1), 1);
    frame.DriveView()->FocusRow(1);
    frame.ImageView()->FocusItem(3);
    QCoreApplication::processEvents();
    // The container with an icon file shows it instead of the default picture.
    EXPECT_GT(m_doc->Entry(3)->m_imageIndex, 0);
    EXPECT_EQ(m_doc->Entry(0)->m_imageIndex, 0);
    EXPECT_FALSE(m_doc->Entry(5)->m_available);
    for (auto [mode, name] : {std::pair{ID_LARGE_ICONS, "solmount_large_icons.png"},
                              std::pair{ID_SMALL_ICONS, "solmount_small_icons.png"},
                              std::pair{ID_DETAILS, "solmount_details.png"}}) {
        frame.RunCommand(mode);
        QCoreApplication::processEvents();
        const QImage picture(QString::fromStdString(save(frame, name)));
        EXPECT_EQ(picture.size(), frame.size() * frame.devicePixelRatio());
    }
}

TEST_F(ScreenshotTest, TheProgramsOwnScreenshotAtTwoHundredPercentAndUnderXvfb) {
    richCatalogue();
    mount::testing::setProduct("ContainerFiles", std::string(kGame) + ";;");
    common::writeProductDword("MountViewSize", 0x100000 + 230);
    const auto scaled = screenshotFolder() / "solmount_details_200.png";
    std::filesystem::remove(scaled);
    host::Process run = startProgram("solmount", {"--screenshot", scaled.string()}, {"QT_SCALE_FACTOR=2"});
    ASSERT_EQ(finish(run), 0);
    const QImage picture(QString::fromStdString(scaled.string()));
    ASSERT_FALSE(picture.isNull());
    // The first-start size (760 x 480) shrinks to the offscreen screen's
    // available area at 200 % instead of growing to 1520 x 960 device pixels.
    EXPECT_LT(picture.width(), 2 * 760);
    EXPECT_LT(picture.height(), 2 * 480);

    if (!std::filesystem::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    const auto xvfb = screenshotFolder() / "solmount_xvfb.png";
    std::filesystem::remove(xvfb);
    auto result = testsupport::runCommand({"/usr/bin/env", "-u", "QT_QPA_PLATFORM", "xvfb-run", "-a", "-s",
                                           "-screen 0 1280x800x24", testsupport::binPath("solmount").string(),
                                           "--screenshot", xvfb.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(QImage(QString::fromStdString(xvfb.string())).isNull());

    // At 200 % on the same 1280 x 800 screen the window still fits it.
    const auto xvfbScaled = screenshotFolder() / "solmount_xvfb_200.png";
    std::filesystem::remove(xvfbScaled);
    result = testsupport::runCommand({"/usr/bin/env", "-u", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR=2", "xvfb-run", "-a",
                                      "-s", "-screen 0 1280x800x24", testsupport::binPath("solmount").string(),
                                      "--screenshot", xvfbScaled.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const QImage scaledPicture(QString::fromStdString(xvfbScaled.string()));
    ASSERT_FALSE(scaledPicture.isNull());
    EXPECT_LE(scaledPicture.width(), 1280);
    EXPECT_LE(scaledPicture.height(), 800);
}

// The user's screens (tests UserTest.*Screenshot*, the search over a long
// path and Select Icon) again at 200 % on a 1280 x 800 screen: the test
// program runs them in a process of its own with QT_SCALE_FACTOR=2, as the
// scale applies from the application's start.
TEST_F(ScreenshotTest, TheUsersScreensAtTwoHundredPercent) {
    if (std::getenv("QT_SCALE_FACTOR")) GTEST_SKIP() << "this is the scaled run";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto screen = testsupport::scratch() / "screen_1280x800.json";
    testsupport::writeFile(screen, R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": 1280, "height": 800,
                                       "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    host::StartOptions options;
    options.environment = {"QT_SCALE_FACTOR=2", "QT_QPA_PLATFORM=offscreen:configfile=" + screen.string()};
    auto process = host::Process::start(
        {self, "--gtest_filter=UserTest.FindNowOverA243*:UserTest.ScreenshotOf*:SelectIconTest.*"}, options);
    ASSERT_TRUE(process);
    EXPECT_EQ(finish(*process), 0);
    for (const char* name : {"search_long_path_200.png", "drive_sheet_from_row_200.png",
                             "main_after_sort_and_delete_200.png", "export_file_dialog_200.png",
                             "export_progress_200.png", "export_context_menu_200.png",
                             "select_icon_png_200.png"})
        EXPECT_FALSE(QImage(QString::fromStdString((screenshotFolder() / name).string())).isNull()) << name;
}

}  // namespace
