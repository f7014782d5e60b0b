// End to end: the wizard's windows walked with Qt Test on a mixed-mode disc
// attached with `solhost drive add`, served on either system path: every
// page, Back on each, a second job added and removed, Finish, the build
// with a pause, the summary and the log; the container verifies and holds
// what a batch build of the same disc holds.

#include "builder/gui/build_wizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "builder/cd/cd_test_support.h"
#include "builder/gui/audio_options_page.h"
#include "builder/gui/build_options_page.h"
#include "builder/gui/data_options_page.h"
#include "builder/gui/destination_page.h"
#include "builder/gui/gui_test_support.h"
#include "builder/gui/image_options_page.h"
#include "builder/gui/managing_page.h"
#include "builder/gui/progress_page.h"
#include "builder/gui/source_page.h"
#include "builder/gui/summary_dialog.h"
#include "builder/gui/welcome_page.h"
#include "common/product_key.h"
#include "host/drives/drives.h"
#include "host/registry/registry.h"
#include "tests/test_support.h"

namespace builder::gui {
namespace {

namespace fs = std::filesystem;
using wizard::Page;

// The walk: for each page shown, the page expected and what to do on it.
class Walk {
public:
    using Action = std::function<void(QDialog&)>;
    // Steps are used strictly in order, one per page shown. A page can appear several times, so
    // each visit needs its own step.
    void then(Page page, Action action) { m_steps.emplace_back(page, std::move(action)); }
    // The wizard calls this through setPageHook each time a page opens. The page goes into seen
    // before it is matched, so the count in a failure message includes the unexpected page.
    void operator()(QDialog& dialog, Page page) {
        seen.push_back(page);
        // An empty queue or a different page ends the dialog with 255, the code the pages use when
        // cancelled. A wrong turn therefore stops the walk instead of leaving a page open that no
        // step will press.
        if (m_steps.empty() || m_steps.front().first != page) {
            ADD_FAILURE() << "page " << static_cast<int>(page) << " came unexpectedly (step " << seen.size() << ")";
            dialog.done(255);
            return;
        }
        // The action is moved out and popped before it runs. If it opens the next page from
        // inside, that page is matched against the following step.
        Action action = std::move(m_steps.front().second);
        m_steps.pop_front();
        action(dialog);
    }
    // True only when every step was used; a walk that ended early leaves steps behind.
    bool done() const { return m_steps.empty(); }
    std::vector<Page> seen;

private:
    std::deque<std::pair<Page, Action>> m_steps;
};

// A reference dynamic_cast throws std::bad_cast when the open page is not of the expected class,
// which fails the test instead of touching the wrong widgets.
template <typename T>
T& as(QDialog& dialog) {
    return dynamic_cast<T&>(dialog);
}

// Both press the real buttons with QTest, so each page's own checks on Next and Back run as they
// would for a user.
void next(QDialog& d) { QTest::mouseClick(dynamic_cast<CWizardPage&>(d).nextButton(), Qt::LeftButton); }
void back(QDialog& d) { QTest::mouseClick(dynamic_cast<CWizardPage&>(d).backButton(), Qt::LeftButton); }

// What the summary hook copies out of the summary dialog before closing it, so it can be checked
// after run() returns.
struct Summary {
    std::map<int, std::string> fields;
    std::string caption;
};

class BuildWizardTest : public ::testing::TestWithParam<bool> {
protected:
    // Each test starts from the default drives. C is mapped onto a scratch folder holding IMAGES,
    // the product key has an empty container index, and the mixed disc is attached as G.
    void SetUp() override {
        host::Drives::ensureDefaults();
        c = testsupport::scratch() / "c";
        start = testsupport::scratch() / "start";
        fs::create_directories(c / "IMAGES");
        fs::create_directories(start);
        ASSERT_EQ(host::Drives::setFolder('C', c), host::ERROR_SUCCESS);
        host::RegKey key = host::RegKey::create(host::HKEY_LOCAL_MACHINE, common::kProductKey);
        // Reset here so the check after the build reads the path the wizard wrote, not one left by
        // an earlier run.
        ASSERT_EQ(key.setString(common::kContainerIndex, ""), host::ERROR_SUCCESS);
        // A data track padded with 4 MiB of filler plus two 2-second audio tracks, labelled
        // MIXED_CD; that label is what the source and managing pages show.
        cue = cd::testing::makeDisc("mixed", {"--label", "MIXED_CD", "--filler-mib", "4", "--audio-tracks", "2",
                                              "--track-seconds", "2"});
        // The drive is added by running the solhost tool; a non-zero exit stops the test with its
        // error output.
        const auto added = testsupport::runProgram("solhost", {"drive", "add", "G:", "--cdrom", cue.string()});
        ASSERT_EQ(added.exitCode, 0) << added.err;
    }
    fs::path c, start, cue;
};

TEST_P(BuildWizardTest, WalksEveryPageBuildsWithAPauseAndMatchesABatchBuild) {
    // The parameter picks the system path: true runs as nt, false as win95, and kind names the
    // screenshot taken while paused.
    const bool nt = GetParam();
    cd::testing::SystemPath path(nt, 'G');
    testing::TestApp app;
    testing::BoxAnswerer boxes;
    CBuildWizard wizard(start);
    Walk walk;
    const std::string kind = nt ? "nt" : "win95";

    walk.then(Page::Welcome, [&](QDialog& d) {
        EXPECT_FALSE(as<CWelcomePage>(d).backButton()->isEnabled());
        next(d);
    });
    walk.then(Page::Source, [](QDialog& d) { back(d); });  // the new job goes again
    walk.then(Page::Welcome, next);
    walk.then(Page::Source, [](QDialog& d) {
        auto& page = as<CSourcePage>(d);
        // Three entries: the attached drive, a separator and the image-file choice, with the drive
        // chosen by default.
        EXPECT_EQ(page.drives()->count(), 3) << "the one drive, a separator and \"Image file…\"";
        EXPECT_EQ(page.drives()->itemText(2), QString::fromUtf8("Image file\u2026"));
        EXPECT_EQ(page.drives()->currentText(), "MIXED_CD (G:)");
        next(d);
    });
    walk.then(Page::Destination, back);
    walk.then(Page::Source, next);
    walk.then(Page::Destination, [](QDialog& d) {
        auto& page = as<CDestinationPage>(d);
        // Next stays disabled while the path field is empty; the first drive that takes files is
        // C, listed as [C].
        EXPECT_FALSE(page.nextButton()->isEnabled()) << "nothing typed yet";
        EXPECT_EQ(page.drives()->itemText(0), "[C]");
        QTest::keyClicks(page.pathEdit(), "C:\\IMAGES\\MIXED");
        next(d);
    });
    walk.then(Page::ImageOptions, back);
    walk.then(Page::Destination, [](QDialog& d) {
        auto& page = as<CDestinationPage>(d);
        EXPECT_EQ(page.pathEdit()->text(), "C:\\IMAGES\\MIXED") << "the folder the wizard made is not shown";
        EXPECT_TRUE(page.analysed()) << "the same disc is not analysed again";
        next(d);
    });
    walk.then(Page::ImageOptions, [](QDialog& d) {
        auto& page = as<CImageOptionsPage>(d);
        // The description defaults to the disc label, and both the data and the audio parts start
        // ticked.
        EXPECT_EQ(page.description()->text(), "MIXED_CD");
        EXPECT_TRUE(page.buildData()->isChecked() && page.buildAudio()->isChecked());
        next(d);
    });
    walk.then(Page::DataOptions, back);
    walk.then(Page::ImageOptions, next);
    walk.then(Page::DataOptions, [](QDialog& d) {
        auto& page = as<CDataOptionsPage>(d);
        // The estimate runs synchronously inside the click, so its text is ready when the click
        // returns. Compression is then ticked, which the batch build below matches with
        // --compress.
        QTest::mouseClick(page.estimateButton(), Qt::LeftButton);
        EXPECT_TRUE(page.estimateField()->text().endsWith(" MB")) << page.estimateField()->text().toStdString();
        page.compression()->setChecked(true);
        next(d);
    });
    // The audio options page between the data and the build options, both ways.
    walk.then(Page::AudioOptions, [](QDialog& d) {
        auto& page = as<CAudioOptionsPage>(d);
        EXPECT_TRUE(page.digitalButton()->isChecked()) << "the method the registry holds";
        EXPECT_TRUE(page.backButton()->isEnabled() && page.nextButton()->isEnabled());
        EXPECT_FALSE(page.compressedLabel()->text().isEmpty());
        back(d);
    });
    walk.then(Page::DataOptions, next);
    walk.then(Page::AudioOptions, [&](QDialog& d) {
        auto& page = as<CAudioOptionsPage>(d);
        page.runCheck();  // the half-second check: the drive reads audio, digital stays
        // The check writes into the job the sequence holds, so the flags are read from there and
        // not from the page.
        const engine::BuildJob* job = wizard.sequence().job();
        EXPECT_TRUE(job->digitalTested);
        EXPECT_FALSE(job->digitalImpossible);
        EXPECT_TRUE(page.digitalButton()->isChecked() && page.digitalButton()->isEnabled());
        next(d);
    });
    walk.then(Page::BuildOptions, back);
    walk.then(Page::AudioOptions, next);
    walk.then(Page::BuildOptions, next);
    walk.then(Page::Managing, [](QDialog& d) {
        auto& page = as<CManagingPage>(d);
        EXPECT_EQ(page.list()->topLevelItemCount(), 1);
        // Add starts a second job at Source; the same walk keeps going through its pages.
        QTest::mouseClick(page.addButton(), Qt::LeftButton);
    });
    walk.then(Page::Source, next);
    walk.then(Page::Destination, [&](QDialog& d) {
        auto& page = as<CDestinationPage>(d);
        // The first job's image: refused, naming it, and the page stays.
        boxes.answer("OK");
        QTest::keyClicks(page.pathEdit(), "C:\\IMAGES\\MIXED");
        next(d);
        EXPECT_TRUE(page.isVisible()) << "a file another queued job writes is refused";
        ASSERT_FALSE(boxes.texts().empty());
        EXPECT_EQ(boxes.texts().back(), "Another image in the list would also write this file:\n\n"
                                        "C:\\IMAGES\\MIXED\\MIXED.TWK\n\nChoose another destination for this image.");
        // keyClicks appends to the field, so the refused path has to be cleared first.
        page.pathEdit()->clear();
        QTest::keyClicks(page.pathEdit(), "C:\\IMAGES\\SECOND");
        next(d);
    });
    walk.then(Page::ImageOptions, next);
    walk.then(Page::DataOptions, next);
    walk.then(Page::AudioOptions, next);
    walk.then(Page::BuildOptions, next);
    walk.then(Page::Managing, [](QDialog& d) {
        auto& page = as<CManagingPage>(d);
        // The second job is row 1 and selected, so Remove acts on it; afterwards no row is
        // selected and Remove is disabled.
        ASSERT_EQ(page.list()->topLevelItemCount(), 2);
        EXPECT_EQ(page.list()->topLevelItem(1)->text(0), "MIXED_CD (G:)");
        EXPECT_EQ(page.list()->topLevelItem(1)->text(1), "C:\\IMAGES\\SECOND\\SECOND.TWK");
        EXPECT_TRUE(page.list()->topLevelItem(1)->isSelected()) << "the job last added is selected";
        QTest::mouseClick(page.removeButton(), Qt::LeftButton);
        EXPECT_EQ(page.list()->topLevelItemCount(), 1);
        EXPECT_FALSE(page.removeButton()->isEnabled()) << "no row selected";
        // Back from Managing goes to Welcome, and Next from there returns to Managing instead of
        // starting a new job.
        back(d);
    });
    walk.then(Page::Welcome, next);
    walk.then(Page::Managing, [](QDialog& d) { QTest::mouseClick(as<CManagingPage>(d).finishButton(), Qt::LeftButton); });
    // Back on the progress page before the build begins: asked, then Managing Images.
    walk.then(Page::Progress, [&](QDialog& d) {
        // OK answers the question that Back raises before the build starts; the walk then expects
        // Managing again.
        boxes.answer("OK");
        QTest::mouseClick(as<CBuildProgressPage>(d).backButton(), Qt::LeftButton);
    });
    walk.then(Page::Managing, [](QDialog& d) { QTest::mouseClick(as<CManagingPage>(d).finishButton(), Qt::LeftButton); });

    // Filled by the hooks below and checked only after run() returns.
    Summary summary;
    std::string pausedStatus, pausedButton;
    bool resumed = false;
    // Declared outside the lambda so it keeps firing after the Progress step returns. A zero
    // interval fires on each turn of the event loop while the build runs.
    QTimer pauser;
    walk.then(Page::Progress, [&](QDialog& d) {
        auto& page = as<CBuildProgressPage>(d);
        // The summary dialog is read and then closed with its &Close button, so the build ends
        // with no one there to dismiss it.
        page.setSummaryHook([&](CSummaryDlg& dialog) {
            summary.caption = dialog.windowTitle().toStdString();
            for (int id : engine::kSummaryFieldIds) summary.fields[id] = dialog.field(id)->text().toStdString();
            for (QPushButton* b : dialog.findChildren<QPushButton*>())
                if (b->text() == "&Close") QTest::mouseClick(b, Qt::LeftButton);
        });
        // Pause as soon as the data copy runs, resume on a later turn.
        QObject::connect(&pauser, &QTimer::timeout, [&] {
            // The timer passes three states: not yet paused, paused and waiting a turn, resumed.
            // Once resumed, every tick returns here.
            if (resumed) return;
            // Pauses only once: pausedStatus is filled at the first pause, so a later running tick
            // cannot pause again.
            if (!page.engine().paused() && page.engine().audioState() == 1 && pausedStatus.empty()) {
                QTest::mouseClick(page.pauseButton(), Qt::LeftButton);
                pausedStatus = page.statusLine()->text().toStdString();
                pausedButton = page.pauseButton()->text().toStdString();
                testing::saveScreenshot(page, "wizard_progress_paused_" + kind);
            } else if (page.engine().paused()) {
                // The next tick that finds the engine paused resumes it, so the pause lasts at
                // least one turn of the loop.
                QTest::mouseClick(page.pauseButton(), Qt::LeftButton);
                resumed = true;
            }
        });
        pauser.start(0);
    });
    // std::ref hands the wizard a reference instead of a copy. Steps used during run() are
    // therefore gone from this walk, and done() can check that none are left.
    wizard.setPageHook(std::ref(walk));

    // run() is true here because the walk ends in a finished build; the cancelled walk below
    // expects false.
    EXPECT_TRUE(wizard.run());
    EXPECT_TRUE(walk.done()) << walk.seen.size() << " pages seen";
    EXPECT_EQ(boxes.unexpected(), std::vector<std::string>{});
    EXPECT_EQ(pausedStatus, " ... Build Process Paused ...");
    EXPECT_EQ(pausedButton, "Resume");
    EXPECT_TRUE(resumed);
    // Every queued job was built and taken off the queue.
    EXPECT_TRUE(wizard.sequence().queue().empty());

    const std::string dos = "C:\\IMAGES\\MIXED\\MIXED.TWK";
    const fs::path built = c / "IMAGES" / "MIXED" / "MIXED.TWK";
    ASSERT_TRUE(fs::exists(built));
    EXPECT_EQ(summary.caption, "Caching Summary for " + dos + ":");
    // Each summary field is checked by id against what the test can derive: 1024 against the built
    // file's size on disk, the others against fixed texts.
    EXPECT_EQ(summary.fields[1024], std::to_string(fs::file_size(built)));
    EXPECT_EQ(summary.fields[1031], "1");
    EXPECT_EQ(summary.fields[1030], "2");
    EXPECT_EQ(summary.fields[1032], "0%") << "CD audio is stored as it is";
    EXPECT_TRUE(summary.fields[1025].ends_with("%")) << summary.fields[1025];
    EXPECT_NE(summary.fields[1025], "N/A");
    // The log is written into the start folder given to the wizard, under a fixed name.
    const std::string log = testsupport::readFile(start / "Solvane build.log");
    EXPECT_NE(log.find("Caching Summary for " + dos + " at "), std::string::npos) << log;
    EXPECT_NE(log.find(" Audio Tracks Built\n"), std::string::npos);
    // The finished container is recorded in the product key's index value, in its DOS form.
    EXPECT_EQ(common::readProductString(common::kContainerIndex), dos);

    // twk verify exiting with 0 is the container's own consistency check.
    const auto verify = testsupport::runProgram("twk", {"verify", built.string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
    // The same disc is built in batch mode into a second folder, compressed as in the wizard, with
    // summary and log turned off.
    const auto batch = testsupport::runProgram(
        "solbuild", {"--batch", "--no-summary", "--no-log", "--job", "G:", "C:\\IMAGES\\BATCH", "--compress"});
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    const fs::path batchBuilt = c / "IMAGES" / "BATCH" / "BATCH.TWK";
    // Both containers are extracted to ISO files and compared byte for byte, so the data tracks
    // must match despite the pause.
    const fs::path a = testsupport::scratch() / "wizard.iso", b = testsupport::scratch() / "batch.iso";
    ASSERT_EQ(testsupport::runProgram("twk", {"extract", built.string(), a.string()}).exitCode, 0);
    ASSERT_EQ(testsupport::runProgram("twk", {"extract", batchBuilt.string(), b.string()}).exitCode, 0);
    EXPECT_TRUE(testsupport::readFile(a) == testsupport::readFile(b)) << "the data tracks differ";
    // The WAV files are numbered by disc track, so the mixed disc's two audio tracks are 2 and 3;
    // both builds must write the same bytes for each.
    for (int track : {2, 3})
        EXPECT_TRUE(testsupport::readFile(built.parent_path() / ("MIXED_" + std::to_string(track) + ".WAV")) ==
                    testsupport::readFile(batchBuilt.parent_path() / ("BATCH_" + std::to_string(track) + ".WAV")))
            << "track " << track;
}

// The digital read test belongs to the drive: going back to the source page
// and choosing another drive clears it, so the audio page tests again.
TEST_F(BuildWizardTest, AnotherSourceDriveClearsTheDigitalTest) {
    // A second drive, H, serves the same cue, so only the drive letter differs between the two
    // choices.
    const auto added = testsupport::runProgram("solhost", {"drive", "add", "H:", "--cdrom", cue.string()});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    // Only the win95 path is used; this test does not read the parameter.
    cd::testing::SystemPath path(false, 'G');
    testing::TestApp app;
    testing::BoxAnswerer boxes;
    CBuildWizard wizard(start);
    Walk walk;
    // Returns a step that selects the entry for the given letter and presses Next. A missing entry
    // fails the test and leaves the step before Next is pressed.
    auto choose = [](char letter) {
        return [letter](QDialog& d) {
            auto* drives = as<CSourcePage>(d).drives();
            const int index = drives->findText(QString("MIXED_CD (%1:)").arg(letter));
            ASSERT_GE(index, 0) << letter;
            drives->setCurrentIndex(index);
            next(d);
        };
    };
    // Read fresh on each call from the job the sequence holds, which is the one the pages edit.
    auto tested = [&] { return wizard.sequence().job()->digitalTested; };
    walk.then(Page::Welcome, next);
    walk.then(Page::Source, choose('G'));
    auto typePath = [](QDialog& d) {
        QTest::keyClicks(as<CDestinationPage>(d).pathEdit(), "C:\\IMAGES\\MOVED");
        next(d);
    };
    walk.then(Page::Destination, typePath);
    walk.then(Page::ImageOptions, next);
    walk.then(Page::DataOptions, next);
    walk.then(Page::AudioOptions, [&](QDialog& d) {
        as<CAudioOptionsPage>(d).runCheck();
        EXPECT_TRUE(tested());
        back(d);
    });
    walk.then(Page::DataOptions, back);
    walk.then(Page::ImageOptions, back);
    walk.then(Page::Destination, back);
    walk.then(Page::Source, choose('G'));
    walk.then(Page::Destination, [&](QDialog& d) {
        EXPECT_TRUE(tested()) << "the same drive keeps its test";
        back(d);
    });
    // Choosing H counts as another source: the destination is asked again, and the audio page
    // finds no test result.
    walk.then(Page::Source, choose('H'));
    walk.then(Page::Destination, typePath);  // another drive's disc is asked its destination again
    walk.then(Page::ImageOptions, next);
    walk.then(Page::DataOptions, next);
    walk.then(Page::AudioOptions, [&](QDialog& d) {
        EXPECT_FALSE(tested()) << "the test of drive G does not hold for H";
        // 'H' - 0x40 is 8, so drives are numbered from A as 1.
        EXPECT_EQ(wizard.sequence().job()->disc.driveNumber, 'H' - 0x40);
        // Cancel on the audio page ends run() with false, and nothing is built.
        QTest::mouseClick(as<CAudioOptionsPage>(d).cancelButton(), Qt::LeftButton);
    });
    wizard.setPageHook(std::ref(walk));

    EXPECT_FALSE(wizard.run());
    EXPECT_TRUE(walk.done()) << walk.seen.size() << " pages seen";
    EXPECT_EQ(boxes.unexpected(), std::vector<std::string>{});
}

// Adds nt or win95 to the instantiated test names instead of the index.
std::string kindName(const ::testing::TestParamInfo<bool>& param) { return param.param ? "nt" : "win95"; }
INSTANTIATE_TEST_SUITE_P(SystemKinds, BuildWizardTest, ::testing::Values(false, true), kindName);

}  // namespace
}  // namespace builder::gui

namespace builder::gui {
namespace {

// A disc of audio tracks only has no file system, yet the source page offers
// it and the wizard builds it: the image and a WAV file per track.
TEST(AudioCdWizard, AnAudioOnlyDiscIsOfferedAndBuilt) {
    // The same setup as the fixture, but with an unlabelled audio-only disc that is attached in
    // process instead of through solhost.
    host::Drives::ensureDefaults();
    const fs::path c = testsupport::scratch() / "c";
    fs::create_directories(c / "IMAGES");
    ASSERT_EQ(host::Drives::setFolder('C', c), host::ERROR_SUCCESS);
    const fs::path cue = cd::testing::makeDisc("audio", {"--audio-tracks", "2", "--track-seconds", "1"});
    cd::testing::attach('G', cue);
    cd::testing::SystemPath path(false, 'G');
    testing::TestApp app;
    testing::BoxAnswerer boxes;
    CBuildWizard wizard(testsupport::scratch());
    std::vector<Page> seen;
    QString offered;
    // One hook serves every page instead of a Walk: the order is not checked, most pages get Next,
    // and Managing and Progress return before it.
    wizard.setPageHook([&](QDialog& d, Page page) {
        seen.push_back(page);
        switch (page) {
        // Source is only read; the break then presses Next.
        case Page::Source: offered = as<CSourcePage>(d).drives()->currentText(); break;
        // The path is typed, then the Next below moves on.
        case Page::Destination: QTest::keyClicks(as<CDestinationPage>(d).pathEdit(), "C:\\IMAGES\\MUSIC"); break;
        case Page::Managing: QTest::mouseClick(as<CManagingPage>(d).finishButton(), Qt::LeftButton); return;
        case Page::Progress:
            // Closes the summary as soon as it opens; done(1) ends it as accepted.
            as<CBuildProgressPage>(d).setSummaryHook([](CSummaryDlg& summary) { summary.done(1); });
            return;
        default: break;
        }
        next(d);
    });
    EXPECT_TRUE(wizard.run());
    // The disc has no label, so the entry holds only a space and the drive letter.
    EXPECT_EQ(offered, " (G:)");
    EXPECT_NE(std::find(seen.begin(), seen.end(), Page::Progress), seen.end());
    EXPECT_EQ(boxes.unexpected(), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(c / "IMAGES" / "MUSIC" / "MUSIC.TWK"));
    for (const char* wav : {"MUSIC_1.WAV", "MUSIC_2.WAV"})
        EXPECT_EQ(testsupport::readFile(c / "IMAGES" / "MUSIC" / wav).substr(0, 4), "RIFF") << wav;
}

}  // namespace
}  // namespace builder::gui
