// The audio options page and its test dialogues over an image-backed drive
// and the simulated card on a test clock: the method and its registry
// values, a drive that cannot read audio, the analog test's sliders and
// levels, recording and playing the test file. Screenshots go to the build
// folder (run once more with QT_SCALE_FACTOR=2 for the 200 % ones).
#include "builder/gui/audio_options_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include "builder/audio/audio_options.h"
#include "builder/cd/cd_test_support.h"
#include "builder/cd/disc_analysis.h"
#include "builder/gui/analog_test_dlg.h"
#include "builder/gui/gui_test_support.h"
#include "common/product_key.h"
#include "host/drives/dos_path.h"
#include "host/drives/drives.h"
#include "host/sound/sim_card.h"
#include "tests/test_support.h"

namespace builder::gui {
namespace {

namespace fs = std::filesystem;
namespace hs = host::sound;

// The image-backed disc is attached under this letter. The fixture turns it into the job's drive
// number by subtracting 0x40, so 'G' (0x47) gives 7.
constexpr char kLetter = 'G';

QApplication& app() { return testing::sharedApp(); }

// Each shot goes to "screenshots" in the test binary folder. With QT_SCALE_FACTOR=2 the name gets
// "@2x", so a 200 % run does not overwrite the 100 % files.
void screenshot(QWidget& w, const std::string& name) {
    const fs::path folder = fs::path(SOLVANE_TEST_BIN_DIR) / "screenshots";
    fs::create_directories(folder);
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    const std::string suffix = scale.isEmpty() ? "" : "@" + scale.toStdString() + "x";
    w.show();
    // Lets the shown widget lay out and paint before grab; without it the image could be empty or
    // incomplete.
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(QString::fromStdString((folder / (name + suffix + ".png")).string())));
}

// Member order matters: `access` is built from `messages` and `clock`, and `converter` from
// `messages` and `progress`, so those must be declared first.
struct Fixture {
    fs::path cue;
    cd::testing::SystemPath path;
    host::ScriptedMessageBox messages;
    host::audio::ScriptedFormatChooser chooser;
    audio::RecordingDigitalTestBox box;
    cd::FastClock clock;
    cd::CdAccess access{messages, clock};
    audio::ScriptedConversionProgress progress;
    audio::CAudioConverter converter{messages, progress};
    std::shared_ptr<hs::SimulatedCard> card = hs::SimulatedCard::create(std::make_shared<hs::ManualSoundClock>());
    engine::BuildJob job;

    // The disc is made and attached in the initialiser list, before the body analyses it. app()
    // comes first so a QApplication exists before any widget or drive work.
    explicit Fixture(const std::vector<std::string>& damaged = {}) : cue(disc(damaged)), path(true, kLetter) {
        app();
        host::Drives::ensureDefaults();
        fs::create_directories(*host::DosPath::toHost("C:\\IMAGES"));
        job = engine::NewJob(false);
        job.disc.driveNumber = kLetter - 0x40;
        cd::RecordingProgress progress;
        // The job must hold the analysed tracks before CountTracks and before any page reads its
        // sizes.
        EXPECT_EQ(cd::AnalyseDisc(access, job.disc, progress), cd::AnalysisResult::Done);
        engine::CountTracks(job);
        job.containerPath = "C:\\IMAGES\\X.TWK";
    }
    static fs::path disc(const std::vector<std::string>& damaged) {
        // Two audio tracks of one second each. Each damaged range adds a "--damaged <range>" pair.
        std::vector<std::string> args = {"--audio-tracks", "2", "--track-seconds", "1"};
        for (const auto& d : damaged) args.insert(args.end(), {"--damaged", d});
        auto cue = cd::testing::makeDisc("audio", args, damaged.empty() ? "" : "_damaged");
        cd::testing::attach(kLetter, cue);
        return cue;
    }
    // Unlike the wizard, which passes a null card, tests inject the simulated card so mixer and
    // recording run on the manual sound clock.
    AudioPageServices services() { return {messages, chooser, box, access, converter, card}; }
    // Both test dialogues record to this file, and the tests check that Exit deletes it.
    fs::path testFile() const { return *host::DosPath::toHost("C:\\IMAGES\\test.wav"); }
};

TEST(AudioOptionsPage, ADriveThatCannotReadAudioSwitchesThePageToAnalog) {
    // The damaged range makes the digital test fail, which is what forces the page to analog.
    Fixture f({"0-20"});
    AudioOptionsPageCore core(f.job, false, f.services());
    CAudioOptionsPage page(core);
    EXPECT_TRUE(page.digitalButton()->isChecked());
    EXPECT_FALSE(page.preCacheBox()->isEnabled());
    page.runCheck();
    ASSERT_EQ(f.box.texts.size(), 1u);
    EXPECT_EQ(f.box.texts[0], audio::kDigitalTestText);
    EXPECT_TRUE(page.analogButton()->isChecked());
    EXPECT_FALSE(page.digitalButton()->isEnabled());
    EXPECT_TRUE(page.preCacheBox()->isEnabled());
    // 2 is the analog method's registry value and 1 the digital one, as the click test below also
    // checks.
    EXPECT_EQ(common::readBuilderDword("AudioMethod"), 2u);
    EXPECT_TRUE(f.job.digitalTested && f.job.digitalImpossible);
    // The next visit for the same job forces analog without testing again.
    common::writeProductDword("AudioMethod", 1);
    // The job keeps digitalTested and digitalImpossible, so a new core forces analog from the job
    // alone. The box is not shown again, and the 1 written just before is overwritten with 2.
    AudioOptionsPageCore again(f.job, false, f.services());
    CAudioOptionsPage second(again);
    second.runCheck();
    EXPECT_EQ(f.box.texts.size(), 1u);
    EXPECT_TRUE(second.analogButton()->isChecked());
    EXPECT_EQ(common::readBuilderDword("AudioMethod"), 2u);
    EXPECT_TRUE(f.messages.shown().empty());
}

TEST(AudioOptionsPage, MethodPreCacheAndSizesFollowTheClicks) {
    Fixture f;
    AudioOptionsPageCore core(f.job, false, f.services());
    CAudioOptionsPage page(core);
    page.show();
    // Fills the title from string 213 with the product name.
    EXPECT_EQ(page.windowTitle(), "Solvane - Audio Tracks Image Options");
    // CD audio: the compressed size is the actual size.
    EXPECT_EQ(page.compressedLabel()->text(), page.actualLabel()->text());
    page.analogButton()->click();
    EXPECT_EQ(common::readBuilderDword("AudioMethod"), 2u);
    EXPECT_EQ(f.job.audioMethod, engine::AudioMethod::Analog);
    ASSERT_TRUE(page.preCacheBox()->isEnabled());
    page.preCacheBox()->click();
    EXPECT_EQ(common::readBuilderDword("PreCacheAnalog"), 1u);
    EXPECT_TRUE(f.job.preCache);
    // 22050 Hz, 16-bit stereo is 22050 × 2 × 2 = 88200 bytes a second. At 75 CD frames a second
    // that is 88200 / 75 = 1176 bytes per frame, against 2352 for CD audio.
    f.chooser.answerFormat(host::audio::pcmFormat(22050, 16, 2));
    page.changeFormatButton()->click();
    EXPECT_EQ(f.job.bytesPerCdFrame, 1176u);
    EXPECT_EQ(page.compressedLabel()->text().toStdString(), audio::CompressedSizeText(1176, f.job.audioSectors));
    EXPECT_TRUE(page.formatLabel()->text().startsWith("PCM, 22.050 kHz"));
    screenshot(page, "audio_options_page");
    page.digitalButton()->click();
    EXPECT_EQ(common::readBuilderDword("AudioMethod"), 1u);
    // Pre-cache is offered only with the analog method, so going back to digital disables the box
    // again.
    EXPECT_FALSE(page.preCacheBox()->isEnabled());
    EXPECT_TRUE(f.messages.shown().empty());
}

TEST(AnalogTestDlg, SlidersWriteTheFadeValuesAndFollowTheMixer) {
    Fixture f;
    f.job.audioMethod = engine::AudioMethod::Analog;
    common::readBuilderDword("PlayFade");
    // A known PlayFade value, so the master slider's start position can be checked against
    // SliderPosition.
    common::writeProductDword("PlayFade", 0x8000);
    AudioOptionsPageCore core(f.job, false, f.services());
    CAnalogTestDlg dlg(core);
    ASSERT_TRUE(dlg.initialise());
    EXPECT_EQ(dlg.windowTitle(), "Solvane - Analog Extraction Output Level Test");
    QSlider* master = dlg.slider(Level::Master);
    const auto steps = static_cast<host::DWORD>(master->maximum());
    EXPECT_EQ(static_cast<host::DWORD>(master->value()), audio::SliderPosition(0x8000, steps));
    EXPECT_TRUE(master->isEnabled());
    // Moving the master slider a page down writes "PlayFade".
    master->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // SliderValue maps the new position back to a level, and both the registry value and the job's
    // master level must equal it.
    const host::DWORD expected = audio::SliderValue(static_cast<host::DWORD>(master->sliderPosition()), steps);
    EXPECT_EQ(common::readBuilderDword("PlayFade"), expected);
    EXPECT_EQ(f.job.levels.master, expected);
    // A level changed in the system mixer moves its slider and is stored.
    std::unique_ptr<hs::Mixer> other;
    // A second mixer on the same simulated card stands for the system mixer; changing the CD input
    // there must reach the open dialogue.
    ASSERT_EQ(f.card->openMixer(0, nullptr, &other), 0u);
    ASSERT_EQ(other->setValues(dlg.mixer().inputVolume().id, 1, 0, {0x4000}), 0u);
    // QTRY_COMPARE keeps processing events until the dialogue has picked up the mixer change or
    // the wait times out.
    QTRY_COMPARE(static_cast<host::DWORD>(dlg.slider(Level::CdInput)->value()),
                 audio::SliderPosition(0x4000, static_cast<host::DWORD>(dlg.slider(Level::CdInput)->maximum())));
    EXPECT_EQ(common::readBuilderDword("CDFade"), 0x4000u);
    // Record a track: the test file holds it, Play becomes available.
    EXPECT_EQ(dlg.trackBox()->count(), 2);
    EXPECT_EQ(dlg.trackBox()->itemText(1), "Track 02");
    QTest::mouseClick(dlg.recordButton(), Qt::LeftButton);
    EXPECT_FALSE(dlg.recordingOn());
    EXPECT_TRUE(fs::exists(f.testFile()));
    // 176400 bytes is one second of 44.1 kHz 16-bit stereo audio, the length of each track on this
    // disc.
    EXPECT_GT(fs::file_size(f.testFile()), 176400u);
    EXPECT_TRUE(dlg.playButton()->isEnabled());
    EXPECT_EQ(dlg.recordButton()->text(), "Record");
    screenshot(dlg, "analog_test_dlg");
    QTest::mouseClick(dlg.exitButton(), Qt::LeftButton);
    // Exit deletes the test file and closes the dialogue's mixer.
    EXPECT_FALSE(fs::exists(f.testFile()));
    EXPECT_FALSE(dlg.mixer().isOpen());
    EXPECT_TRUE(f.messages.shown().empty());
}

TEST(DigitalTestDlg, RecordsPlaysAndExitDeletesTheTestFile) {
    Fixture f;
    AudioOptionsPageCore core(f.job, false, f.services());
    CDigitalTestDlg dlg(core);
    ASSERT_TRUE(dlg.initialise());
    EXPECT_EQ(dlg.windowTitle(), "Solvane - Digital Audio Extraction Test");
    EXPECT_FALSE(dlg.playButton()->isEnabled());
    // Playing before anything was recorded: 183.
    f.messages.answer(host::IDOK);
    // Play is disabled until something is recorded, so it is enabled by hand to reach the no-file
    // message.
    dlg.playButton()->setEnabled(true);
    QTest::mouseClick(dlg.playButton(), Qt::LeftButton);
    ASSERT_EQ(f.messages.shown().size(), 1u);
    EXPECT_EQ(f.messages.shown()[0].text, "No WAVE File found,  Cannot play.");
    EXPECT_EQ(dlg.playButton()->text(), "&Play");
    QTest::mouseClick(dlg.recordButton(), Qt::LeftButton);
    ASSERT_TRUE(fs::exists(f.testFile()));
    const auto& t = f.job.disc.tracks[0];
    // 58 bytes plus 2352 per sector of track 1; a one-second track of 75 sectors would need 58 +
    // 176400 = 176458 bytes.
    EXPECT_GE(fs::file_size(f.testFile()), 58 + (t.end - t.start) * 2352u);  // whole chunks
    QTest::mouseClick(dlg.playButton(), Qt::LeftButton);
    EXPECT_TRUE(dlg.playingOn());
    EXPECT_EQ(dlg.playButton()->text(), "Stop");
    // Exit stays disabled while playing, so the test file cannot be deleted during playback.
    EXPECT_FALSE(dlg.exitButton()->isEnabled());
    screenshot(dlg, "digital_test_dlg");
    QTest::mouseClick(dlg.playButton(), Qt::LeftButton);
    EXPECT_FALSE(dlg.playingOn());
    EXPECT_EQ(dlg.playButton()->text(), "Play");
    QTest::mouseClick(dlg.exitButton(), Qt::LeftButton);
    EXPECT_FALSE(fs::exists(f.testFile()));
}

}  // namespace
}  // namespace builder::gui
