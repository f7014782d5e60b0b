// "Export as cue/bin…" from the container list's context menu, as a user
// takes it: a right click on the row, the item, the file dialog worked
// through its name field, the progress dialog and its Cancel. What it
// writes equals what `twk export` writes; failures name the file in a
// message box; a cancelled export leaves nothing behind.

#include <QFileDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>

#include "mount/gui/user_steps.h"

using namespace mount;
using namespace mount::gui;
using namespace mount::gui::testing;

namespace {

namespace fs = std::filesystem;

const QString kItem = QString::fromUtf8("Export as cue/bin\u2026");

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ExportSteps : public UserTest {
protected:
    void SetUp() override {
        UserTest::SetUp();
        out = testsupport::scratch() / "exports";
        fs::create_directories(out);
    }
    // Right-clicks the only row, chooses the item and names `cue` in the
    // file dialog (typed over the name it offers, then Enter).
    void exportRow(const fs::path& cue, const std::string& screenshot = {}) {
        trigger("View", "Details");
        QTest::mouseClick(report()->viewport(), Qt::LeftButton, {}, rowCentre(0));
        onNextDialog<QFileDialog>([&](QFileDialog& dialog) {
            auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            offered = name->text().toStdString();
            if (!screenshot.empty()) save(dialog, screenshot);
            name->selectAll();
            QTest::keyClicks(name, QString::fromStdString(cue.string()));
            QTest::keyClick(name, Qt::Key_Return);
        });
        bool chosen = false;
        chooseInNextPopup(kItem, &chosen);
        rightClickRow(report(), 0);
        EXPECT_TRUE(chosen) << "the context menu offers no enabled \"Export as cue/bin…\"";
        EXPECT_EQ(m_dialogs, 1);
    }
    fs::path out;
    std::string offered;
};

TEST_F(ExportSteps, TheRowsContainerIsWrittenAsTwkExportWritesIt) {
    const fs::path container = mount::testing::makeContainer("C:\\IMAGES\\GAME.TWK", "Game disc", 300, true);
    mount::testing::setProduct(common::kContainerIndex, "C:\\IMAGES\\GAME.TWK");
    open();
    exportRow(out / "Game Disc");  // ".cue" is added
    EXPECT_EQ(offered, "GAME.cue") << "the dialog offers the container's name";
    EXPECT_TRUE(m_box.shown().empty());
    ASSERT_EQ(filesIn(out), (std::vector<std::string>{"Game Disc.bin", "Game Disc.cue"}));

    const auto twk = testsupport::runProgram("twk", {"export", container.string(), (out / "twk.cue").string()});
    ASSERT_EQ(twk.exitCode, 0) << twk.err;
    EXPECT_TRUE(testsupport::readFile(out / "Game Disc.bin") == testsupport::readFile(out / "twk.bin"));
    std::string cue = testsupport::readFile(out / "Game Disc.cue");
    const std::string name = "\"Game Disc.bin\"";
    ASSERT_NE(cue.find(name), std::string::npos) << cue;
    cue.replace(cue.find(name), name.size(), "\"twk.bin\"");
    EXPECT_EQ(cue, testsupport::readFile(out / "twk.cue"));
}

TEST_F(ExportSteps, AFailureIsNamedInAMessageBoxAndAnExistingBinFileIsReplacedOnlyWhenAllowed) {
    // The WAV files of its audio tracks are not there.
    mount::testing::makeMultiTrack("C:\\IMAGES\\MIXED.TWK");
    mount::testing::setProduct(common::kContainerIndex, "C:\\IMAGES\\MIXED.TWK");
    testsupport::writeFile(out / "MIXED.bin", "an earlier export");
    open();

    m_box.answer(host::IDNO);
    exportRow(out / "MIXED.cue");
    ASSERT_EQ(m_box.shown().size(), 1u);
    EXPECT_EQ(m_box.shown()[0].text, (out / "MIXED.bin").string() + " already exists.\nDo you want to replace it?");

    m_dialogs = 0;
    m_box.answer({host::IDYES, host::IDOK});
    exportRow(out / "MIXED.cue");
    ASSERT_EQ(m_box.shown().size(), 3u);
    const std::string& failure = m_box.shown()[2].text;
    EXPECT_EQ(failure.rfind("The export to " + (out / "MIXED.cue").string() + " failed:\n", 0), 0u) << failure;
    EXPECT_NE(failure.find("MIXED_2.WAV"), std::string::npos) << failure;
    EXPECT_EQ(m_box.shown()[2].caption, "Solvane");
    EXPECT_EQ(filesIn(out), std::vector<std::string>{"MIXED.bin"});
    EXPECT_EQ(testsupport::readFile(out / "MIXED.bin"), "an earlier export");
}

// Screenshots at 100 % and, from the scaled run, 200 %.
TEST_F(UserTest, ScreenshotOfExportAsCueBinAndItsCancelLeavingNoFile) {
    const fs::path out = testsupport::scratch() / "exports";
    fs::create_directories(out);
    // Large enough that the export is still running when Cancel is clicked
    // (a slower machine only widens that).
    mount::testing::makeContainer("C:\\IMAGES\\BIG.TWK", "Big disc", 120000);
    mount::testing::setProduct(common::kContainerIndex, "C:\\IMAGES\\BIG.TWK");
    open();
    trigger("View", "Details");
    QTest::mouseClick(report()->viewport(), Qt::LeftButton, {}, rowCentre(0));
    onNextDialog<QFileDialog>([&](QFileDialog& dialog) {
        save(dialog, "export_file_dialog");
        auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->selectAll();
        QTest::keyClicks(name, QString::fromStdString((out / "BIG.cue").string()));
        QTest::keyClick(name, Qt::Key_Return);
    });
    bool progressShown = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (!progress || !progress->isVisible() || progressShown) return;
        progressShown = true;
        save(*progress, "export_progress");
        auto* cancel = progress->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
        EXPECT_FALSE(progress->isVisible()) << "Cancel closes the dialog at once";
    });
    watcher.start(10);
    bool chosen = false;
    chooseInNextPopup(kItem, &chosen, [this](QMenu& menu) { save(menu, "export_context_menu"); });
    rightClickRow(report(), 0);
    EXPECT_TRUE(chosen);
    EXPECT_TRUE(progressShown);
    EXPECT_TRUE(m_box.shown().empty()) << "a cancel is no failure";
    EXPECT_EQ(filesIn(out), std::vector<std::string>{}) << "nothing of the export is left";
}

}  // namespace
