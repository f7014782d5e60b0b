// Every window of the wizard photographed (into build/tests/screenshots, at
// the scale QT_SCALE_FACTOR gives; the build also runs this at 200 % and
// under Xvfb) and checked for texts that do not fit; the build options
// page's spins wrap around; a refused destination keeps its page.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include <set>

#include "builder/cd/cd_test_support.h"
#include "builder/gui/build_options_page.h"
#include "builder/gui/build_wizard.h"
#include "builder/gui/data_options_page.h"
#include "builder/gui/destination_page.h"
#include "builder/gui/gui_test_support.h"
#include "builder/gui/managing_page.h"
#include "builder/gui/progress_page.h"
#include "builder/gui/summary_dialog.h"
#include "host/drives/drives.h"
#include "tests/test_support.h"

namespace builder::gui {
namespace {

namespace fs = std::filesystem;
using wizard::Page;

// Gives each wizard page the stem of its screenshot's name; Page::End and any value outside the
// listed cases fall through to "end".
const char* pageName(Page page) {
    switch (page) {
    case Page::Welcome: return "welcome";
    case Page::Managing: return "managing";
    case Page::Source: return "source";
    case Page::Destination: return "destination";
    case Page::ImageOptions: return "image_options";
    case Page::DataOptions: return "data_options";
    case Page::AudioOptions: return "audio_options";
    case Page::BuildOptions: return "build_options";
    case Page::Progress: return "progress";
    case Page::End: break;
    }
    return "end";
}

// QTest sends a real press and release, so the clicked handlers, including any modal box they
// open, have finished when this returns.
void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

// Photographs a window once it is laid out and expects every text to fit.
void photograph(QWidget& window, const std::string& name) {
    // Pending events run first, so layout and painting reach the window before it is grabbed and
    // measured.
    QCoreApplication::processEvents();
    testing::saveScreenshot(window, "wizard_" + name);
    EXPECT_EQ(testing::clippedTexts(window), std::vector<std::string>{}) << name;
}

// Delayed start enables the time spins. Hour 23 stepped up gives 0, and minute 0 stepped down
// gives 59 (5 reads "05"). Day 7 stepped up reads "Sunday". Choosing immediate disables the spins
// again.
void checkSpinsWrap(CBuildOptionsPage& page) {
    click(page.delayed());
    EXPECT_TRUE(page.hour()->isEnabled());
    page.hour()->setValue(23);
    page.hour()->stepUp();
    EXPECT_EQ(page.hour()->value(), 0);
    page.minute()->setValue(0);
    page.minute()->stepDown();
    EXPECT_EQ(page.minute()->value(), 59);
    EXPECT_EQ(page.minute()->text(), "59");
    page.minute()->setValue(5);
    EXPECT_EQ(page.minute()->text(), "05");
    page.day()->setValue(7);
    page.day()->stepUp();
    EXPECT_EQ(page.day()->text(), "Sunday");
    photograph(page, "build_options_delayed");
    click(page.immediate());
    EXPECT_FALSE(page.hour()->isEnabled());
}

// Each box answer is queued before its click, because the box opens modally inside the click. Four
// tries follow: a 240-character name, a Q: drive, a bare name where a file is found (answered No),
// and then the same name answered Yes.
void refuseThenAccept(CDestinationPage& page, testing::BoxAnswerer& boxes) {
    // A name the build could not write its temporary files under.
    page.pathEdit()->setText(QString(240, 'N'));
    boxes.answer("OK");
    bool photographed = false;
    // With interval 0 the timer fires whenever any event loop runs, including the modal box's own
    // loop, so the box is photographed while it shows; the flag keeps it to one shot.
    QTimer camera;
    QObject::connect(&camera, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (photographed || !box || !box->isVisible() || !box->text().contains("too long")) return;
        photographed = true;
        photograph(*box, "destination_too_long");
    });
    camera.start(0);
    click(page.nextButton());
    // Stopped so it does not keep firing on later pages.
    camera.stop();
    EXPECT_TRUE(photographed);
    EXPECT_TRUE(page.isVisible()) << "a refused destination keeps the page";
    EXPECT_EQ(boxes.texts().back(), "The image's name is too long for the files the build writes on this drive.\n\n"
                                    "Choose a name of at most 129 characters.");
    page.pathEdit()->setText("Q:\\GAMES");
    boxes.answer("OK");
    click(page.nextButton());
    EXPECT_TRUE(page.isVisible()) << "a refused destination keeps the page";
    EXPECT_EQ(boxes.texts().back(), "Invalid destination drive letter");
    // A bare name goes to the drive chosen, C:, in a folder of its own, where
    // a file of the second audio track's name waits: No keeps the page.
    page.pathEdit()->setText("GAMES");
    boxes.answer("No");
    click(page.nextButton());
    EXPECT_TRUE(page.isVisible()) << "No to replacing keeps the page";
    EXPECT_NE(boxes.texts().back().find("C:\\GAMES\\GAMES_2.WAV"), std::string::npos) << boxes.texts().back();
    // GAMES_2.WAV exists and is named; GAMES.TWK is not written yet, so it is not.
    EXPECT_EQ(boxes.texts().back().find("GAMES.TWK"), std::string::npos) << "only files that exist are named";
    boxes.answer("Yes");
    click(page.nextButton());
}

// C: maps to a scratch folder that already holds GAMES\GAMES_2.WAV, and G: holds a mixed disc with
// two 3-second audio tracks. The hook then walks the whole wizard.
TEST(WizardScreenshots, EveryWindowAtThisScale) {
    host::Drives::ensureDefaults();
    const fs::path c = testsupport::scratch() / "c";
    fs::create_directories(c);
    ASSERT_EQ(host::Drives::setFolder('C', c), host::ERROR_SUCCESS);
    fs::create_directories(c / "GAMES");
    testsupport::writeFile(c / "GAMES" / "GAMES_2.WAV", "another disc's audio");
    cd::testing::attach('G', cd::testing::makeDisc("mixed", {"--label", "MIXED_CD", "--audio-tracks", "2",
                                                             "--track-seconds", "3"}));
    cd::testing::SystemPath path(false, 'G');
    testing::TestApp app;
    testing::BoxAnswerer boxes;
    CBuildWizard wizard(testsupport::scratch());
    // Pages already photographed on entry, so a page shown again is not shot twice. Progress is
    // recorded but photographed only later, while capturing and when complete.
    std::set<Page> shot;
    bool audioShot = false;
    QTimer watcher;
    wizard.setPageHook([&](QDialog& d, Page page) {
        if (shot.insert(page).second && page != Page::Progress) photograph(d, pageName(page));
        switch (page) {
        // The helper ends with its own accepting click, so the hook returns without the shared
        // Next click below.
        case Page::Destination: refuseThenAccept(dynamic_cast<CDestinationPage&>(d), boxes); return;
        case Page::DataOptions:
            click(dynamic_cast<CDataOptionsPage&>(d).estimateButton());
            photograph(d, "data_options_estimated");
            break;
        case Page::BuildOptions: checkSpinsWrap(dynamic_cast<CBuildOptionsPage&>(d)); break;
        case Page::Managing: click(dynamic_cast<CManagingPage&>(d).finishButton()); return;
        case Page::Progress: {
            auto& page_ = dynamic_cast<CBuildProgressPage&>(d);
            page_.setSummaryHook([&](CSummaryDlg& summary) {
                photograph(page_, "progress_complete");
                photograph(summary, "summary");
                // Closing the summary lets the build finish and the progress page end.
                summary.done(1);
            });
            QObject::connect(&watcher, &QTimer::timeout, [&] {
                // Fires on every pass of the event loop during the build; the first pass that sees
                // audio state 2 photographs the page.
                if (audioShot || page_.engine().audioState() != 2) return;
                audioShot = true;
                photograph(page_, "progress_audio");
            });
            watcher.start(0);
            return;
        }
        default: break;
        }
        click(dynamic_cast<CWizardPage&>(d).nextButton());
    });
    EXPECT_TRUE(wizard.run());
    EXPECT_TRUE(audioShot);
    // Nine is the count of Page values before End.
    EXPECT_EQ(shot.size(), 9u) << "every page";
    EXPECT_EQ(boxes.unexpected(), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(c / "GAMES" / "GAMES.TWK"));
    // "RIFF" opens a WAV file, so the build's recording has replaced the text file written before
    // the run.
    EXPECT_EQ(testsupport::readFile(c / "GAMES" / "GAMES_2.WAV").substr(0, 4), "RIFF") << "replaced after Yes";
}

}  // namespace
}  // namespace builder::gui
