// The source page's "Image file…": chosen from the drive list with the
// mouse, the file named in Qt's file dialog by typing it, as a person does;
// the wizard then builds the image as a batch build of the same file does.
// The source page and the dialog are photographed (the build also runs the
// WizardScreenshots tests at 200 %).

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "builder/cd/cd_test_support.h"
#include "builder/gui/build_wizard.h"
#include "builder/gui/destination_page.h"
#include "builder/gui/gui_test_support.h"
#include "builder/gui/managing_page.h"
#include "builder/gui/progress_page.h"
#include "builder/gui/source_page.h"
#include "builder/gui/summary_dialog.h"
#include "common/product_key.h"
#include "host/drives/drives.h"
#include "host/registry/registry.h"
#include "tests/test_support.h"

namespace builder::gui {
namespace {

namespace fs = std::filesystem;
using wizard::Page;

// Types a path into the file dialog when it comes up and presses Enter;
// with no path it presses Escape.
class FileDialogTyper {
public:
    FileDialogTyper() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(10);
    }
    void type(const fs::path& path) { m_path = QString::fromStdString(path.string()); }
    int dialogs = 0;

private:
    void poll() {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || dialog->property("typed").toBool()) return;
        dialog->setProperty("typed", true);
        ++dialogs;
        QCoreApplication::processEvents();
        testing::saveScreenshot(*dialog, "wizard_image_file_dialog");
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (!edit) {
            ADD_FAILURE() << "no file name field";
            dialog->reject();
            return;
        }
        if (m_path.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Escape);
            return;
        }
        QTest::keyClicks(edit, m_path);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    QTimer m_timer;
    QString m_path;
};

// Opens the drive list and clicks the item with `text`.
void clickItem(QComboBox* combo, const QString& text) {
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* view = combo->view();
    ASSERT_TRUE(view->isVisible()) << "the list did not open";
    const int row = combo->findText(text);
    ASSERT_GE(row, 0) << text.toStdString();
    testing::saveScreenshot(*view->window(), "wizard_source_list_open");
    // The list takes no click until a double click's time has passed since it
    // opened (a person's press that opened it is not a choice).
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(combo->model()->index(row, 0)).center());
}

// Drive C:, a catalogue, drive G: holding another disc (so the image is
// chosen beside it), and the image file.
struct Fixture {
    Fixture() {
        host::Drives::ensureDefaults();
        c = testsupport::scratch() / "c";
        fs::create_directories(c / "IMAGES");
        EXPECT_EQ(host::Drives::setFolder('C', c), host::ERROR_SUCCESS);
        host::RegKey key = host::RegKey::create(host::HKEY_LOCAL_MACHINE, common::kProductKey);
        EXPECT_EQ(key.setString(common::kContainerIndex, ""), host::ERROR_SUCCESS);
        cd::testing::attach('G', cd::testing::makeDisc("data", {"--label", "IN_DRIVE"}));
        image = cd::testing::makeDisc("mixed", {"--label", "IMAGE_CD", "--audio-tracks", "1", "--track-seconds", "1"},
                                      "_file");
    }
    fs::path c, image;
};

// On the source page: "Image file…", the dialog, the image's entry chosen.
void chooseImage(CSourcePage& page, FileDialogTyper& typer, const fs::path& image) {
    const QString item = QString::fromUtf8("Image file\u2026");
    ASSERT_EQ(page.drives()->itemText(page.drives()->count() - 1), item);
    EXPECT_EQ(page.drives()->currentText(), "IN_DRIVE (G:)");
    typer.type(image);
    clickItem(page.drives(), item);
    EXPECT_EQ(typer.dialogs, 1);
    EXPECT_TRUE(page.drives()->currentText().startsWith("IMAGE_CD (")) << page.drives()->currentText().toStdString();
    EXPECT_EQ(page.drives()->itemData(page.drives()->currentIndex(), Qt::ToolTipRole).toString().toStdString(),
              image.string());
}

TEST(WizardScreenshots, TheSourcePageOffersAnImageFile) {
    const Fixture f;
    const fs::path& image = f.image;
    cd::testing::SystemPath path(true, 'G');
    testing::TestApp app;
    testing::BoxAnswerer boxes;
    FileDialogTyper typer;
    CBuildWizard wizard(testsupport::scratch());
    bool shown = false;
    wizard.setPageHook([&](QDialog& d, Page page) {
        if (page == Page::Source) {
            auto& source = dynamic_cast<CSourcePage&>(d);
            chooseImage(source, typer, image);
            QCoreApplication::processEvents();
            testing::saveScreenshot(source, "wizard_source_image_chosen");
            EXPECT_EQ(testing::clippedTexts(source), std::vector<std::string>{});
            // The dialog dismissed without a file: the image's drive stays chosen.
            const QString chosen = source.drives()->currentText();
            typer.type({});
            clickItem(source.drives(), QString::fromUtf8("Image file\u2026"));
            EXPECT_EQ(typer.dialogs, 2);
            EXPECT_EQ(source.drives()->currentText(), chosen);
            shown = true;
        } else if (page == Page::Welcome) {
            QTest::mouseClick(dynamic_cast<CWizardPage&>(d).nextButton(), Qt::LeftButton);
            return;
        }
        d.done(255);
    });
    EXPECT_FALSE(wizard.run());
    EXPECT_TRUE(shown);
    EXPECT_EQ(boxes.unexpected(), std::vector<std::string>{});
}

TEST(ImageFileSource, TheWizardBuildsTheChosenImageAsABatchBuildOfTheFileDoes) {
    const Fixture f;
    const fs::path &c = f.c, &image = f.image;
    for (bool nt : {false, true}) {
        SCOPED_TRACE(nt ? "nt" : "win95");
        cd::testing::SystemPath path(nt, 'G');
        testing::TestApp app;
        testing::BoxAnswerer boxes;
        FileDialogTyper typer;
        CBuildWizard wizard(testsupport::scratch());
        wizard.setPageHook([&](QDialog& d, Page page) {
            switch (page) {
            case Page::Source: chooseImage(dynamic_cast<CSourcePage&>(d), typer, image); break;
            case Page::Destination:
                QTest::keyClicks(dynamic_cast<CDestinationPage&>(d).pathEdit(), "C:\\IMAGES\\X");
                break;
            case Page::Managing:
                QTest::mouseClick(dynamic_cast<CManagingPage&>(d).finishButton(), Qt::LeftButton);
                return;
            case Page::Progress:
                dynamic_cast<CBuildProgressPage&>(d).setSummaryHook([](CSummaryDlg& summary) { summary.done(1); });
                return;
            default: break;
            }
            QTest::mouseClick(dynamic_cast<CWizardPage&>(d).nextButton(), Qt::LeftButton);
        });
        EXPECT_TRUE(wizard.run());
        EXPECT_EQ(boxes.unexpected(), std::vector<std::string>{});
        const fs::path wizardFolder = c / "IMAGES" / (nt ? "WIZARD_NT" : "WIZARD_95");
        ASSERT_TRUE(fs::exists(c / "IMAGES" / "X" / "X.TWK"));
        fs::rename(c / "IMAGES" / "X", wizardFolder);

        const auto batch = testsupport::runProgram(
            "solbuild", {"--batch", "--no-summary", "--no-log", "--job", image.string(), "C:\\IMAGES\\X"});
        ASSERT_EQ(batch.exitCode, 0) << batch.err;
        for (const char* name : {"X.TWK", "X_2.WAV", "X.ico"}) {
            EXPECT_EQ(fs::exists(wizardFolder / name), fs::exists(c / "IMAGES" / "X" / name)) << name;
            if (fs::exists(wizardFolder / name)) {
                EXPECT_TRUE(testsupport::readFile(wizardFolder / name) == testsupport::readFile(c / "IMAGES" / "X" / name))
                    << name << " differs";
            }
        }
        EXPECT_TRUE(fs::exists(wizardFolder / "X_2.WAV"));
        fs::remove_all(c / "IMAGES" / "X");
    }
}

}  // namespace
}  // namespace builder::gui
