// The progress page as a user watches it build audio tracks: an analog
// capture (through the simulated card on a test clock) moves the title,
// the track time and the level meters within each track, and Pause holds
// the recording and the drive alike, so the WAV file goes on where it
// stopped; the finished page stays at 100 % and "Complete" while the
// summary is open; a drive lost during a track is named in the summary.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <set>

#include "builder/cd/cd_test_support.h"
#include "builder/cd/disc_analysis.h"
#include "builder/gui/gui_test_support.h"
#include "builder/gui/progress_page.h"
#include "builder/gui/progress_widgets.h"
#include "builder/gui/summary_dialog.h"
#include "host/drives/cd_image.h"
#include "host/drives/dos_path.h"
#include "host/drives/drives.h"
#include "host/sound/sim_card.h"
#include "tests/test_support.h"

namespace builder::gui {
namespace {

namespace fs = std::filesystem;
namespace hs = host::sound;

constexpr std::size_t kRaw = 2352;

// What the page shows, read as a user reads it.
struct Seen {
    std::string title, status, trackTime;
    int bar = 0, left = 0, right = 0;
    bool operator==(const Seen&) const = default;
};

Seen look(CBuildProgressPage& page) {
    return {page.windowTitle().toStdString(), page.statusLine()->text().toStdString(),
            page.trackTime()->text().toStdString(), page.progressBar()->value(), page.leftMeter()->frame(),
            page.rightMeter()->frame()};
}

class AudioPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::Drives::ensureDefaults();
        c = testsupport::scratch() / "c";
        fs::create_directories(c / "IMAGES");
        ASSERT_EQ(host::Drives::setFolder('C', c), host::ERROR_SUCCESS);
    }
    void TearDown() override { hs::setSoundCard(nullptr); }

    // A disc in G: and the job the wizard queues for it.
    engine::BuildJob& queueJob(const std::string& kind, const std::vector<std::string>& args,
                               engine::AudioMethod method) {
        cue = cd::testing::makeDisc(kind, args);
        cd::testing::attach('G', cue);
        engine::BuildJob job = testing::analysedJob('G', "C:\\IMAGES\\MIX.TWK");
        job.audioMethod = method;
        queue.add(job);
        return queue.front();
    }
    // The simulated card on a clock that moves only while the build waits.
    void simulatedCard() { hs::setSoundCard(hs::SimulatedCard::create(std::make_shared<hs::ManualSoundClock>())); }

    // The audio of sectors [first, end) as the disc holds it.
    std::string sectors(std::uint32_t first, std::uint32_t end) const {
        std::string error;
        const auto image = host::cd::CdImage::open(cue, &error);
        std::string out;
        for (std::uint32_t lba = first; lba < end; ++lba) {
            std::string s(kRaw, '\0');
            std::size_t bytes = 0;
            EXPECT_EQ(image->readSector(lba, host::cd::SectorFormat::UserData,
                                        reinterpret_cast<unsigned char*>(s.data()), s.size(), &bytes),
                      host::ERROR_SUCCESS);
            out += s.substr(0, bytes);
        }
        return out;
    }
    // The size of the WAV file the build writes under its temporary name.
    std::uintmax_t growingWav() const {
        for (const auto& e : fs::directory_iterator(c / "IMAGES"))
            if (e.path().filename().string().find("MIX_2.WAV") != std::string::npos) return e.file_size();
        return 0;
    }

    fs::path c, cue;
    cd::testing::SystemPath path{false, 'G'};
    testing::TestApp app;
    testing::BoxAnswerer boxes;
    engine::JobQueue queue;
};

TEST_F(AudioPageTest, AnAnalogCaptureMovesTheTitleTrackTimeAndMetersWithinTheTrack) {
    simulatedCard();
    queueJob("mixed", {"--audio-tracks", "1", "--track-seconds", "4"}, engine::AudioMethod::Analog);
    CBuildProgressPage page(queue, {engine::kStartImmediately}, testsupport::scratch());
    std::vector<Seen> during;  // every change the page showed while the track was captured
    bool photographed = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (page.engine().audioState() != 3) return;
        const Seen now = look(page);
        if (during.empty() || !(during.back() == now)) during.push_back(now);
        if (!photographed && now.trackTime == "[02] 00:02" && now.left > 0) {
            photographed = true;
            QCoreApplication::processEvents();
            testing::saveScreenshot(page, "wizard_progress_analog");
            EXPECT_EQ(testing::clippedTexts(page), std::vector<std::string>{});
        }
    });
    watcher.start(0);
    std::optional<QPoint> position;
    EXPECT_EQ(page.run(position), 1);
    EXPECT_TRUE(photographed);
    std::set<std::string> titles, times;
    int loudest = 0;
    for (const Seen& s : during) {
        titles.insert(s.title);
        times.insert(s.trackTime);
        loudest = std::max({loudest, s.left, s.right});
        EXPECT_NE(s.status.find("Remaining"), std::string::npos) << s.status;
    }
    // The percentage climbs through the track, second by second the time.
    EXPECT_GE(titles.size(), 3u);
    for (const char* t : {"[02] 00:00", "[02] 00:01", "[02] 00:02", "[02] 00:03"})
        EXPECT_TRUE(times.contains(t)) << t;
    EXPECT_GT(loudest, 0) << "the meters show the input's level";
    EXPECT_EQ(boxes.unexpected(), std::vector<std::string>{});
}

TEST_F(AudioPageTest, PauseHoldsAnAnalogCaptureAndTheWavGoesOnWithoutAGap) {
    simulatedCard();
    const engine::BuildJob& job =
        queueJob("mixed", {"--audio-tracks", "1", "--track-seconds", "4"}, engine::AudioMethod::Analog);
    const container::TrackEntry track = job.disc.tracks[1];
    CBuildProgressPage page(queue, {engine::kStartImmediately}, testsupport::scratch());
    enum { Capturing, Paused, Resumed } state = Capturing;
    int pausedPumps = 0;
    std::uintmax_t sizeAtPause = 0;
    Seen seenAtPause;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (page.engine().audioState() != 3) return;
        if (state == Capturing && page.trackTime()->text() == "[02] 00:01") {
            QTest::mouseClick(page.pauseButton(), Qt::LeftButton);
            EXPECT_EQ(page.pauseButton()->text(), "Resume");
            EXPECT_EQ(page.statusLine()->text(), " ... Build Process Paused ...");
            state = Paused;
            return;
        }
        if (state != Paused) return;
        // Each pump lets 10 ms of the card's time pass: 3 s paused.
        if (++pausedPumps == 1) {
            sizeAtPause = growingWav();
            seenAtPause = look(page);
        }
        EXPECT_EQ(growingWav(), sizeAtPause) << "the WAV file grows while paused";
        EXPECT_EQ(page.trackTime()->text().toStdString(), seenAtPause.trackTime);
        EXPECT_EQ(page.windowTitle().toStdString(), seenAtPause.title);
        if (pausedPumps == 300) {
            QTest::mouseClick(page.pauseButton(), Qt::LeftButton);
            EXPECT_EQ(page.pauseButton()->text(), "Pause");
            state = Resumed;
        }
    });
    watcher.start(0);
    std::optional<QPoint> position;
    EXPECT_EQ(page.run(position), 1);
    ASSERT_EQ(state, Resumed);
    EXPECT_GT(sizeAtPause, 44100u * 4) << "a second was recorded before the pause";
    // The lead-in before the drive sounds, then the track sample for sample:
    // nothing missing and nothing twice around the pause.
    const std::string wav = testsupport::readFile(c / "IMAGES" / "MIX_2.WAV");
    const std::size_t leadIn = 44100 * hs::kSimulatedSeekDelayMs / 1000 * 4;
    const std::string audio = sectors(track.start, track.end);
    ASSERT_GE(wav.size(), 58 + leadIn + audio.size());
    EXPECT_TRUE(wav.compare(58 + leadIn, audio.size(), audio) == 0) << "the recording around the pause differs";
    EXPECT_EQ(boxes.unexpected(), std::vector<std::string>{});
}

TEST_F(AudioPageTest, TheFinishedPageStaysCompleteWhileTheSummaryIsOpen) {
    queueJob("data", {"--label", "FIRST", "--filler-mib", "2"}, engine::AudioMethod::Digital);
    CBuildProgressPage page(queue, {}, testsupport::scratch());
    page.setRefreshInterval(std::chrono::milliseconds(1));
    std::vector<Seen> underSummary;
    page.setSummaryHook([&](CSummaryDlg& summary) {
        // Many ticks of the page's refresh while the summary is up.
        QTimer ticks;
        int n = 0;
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            if (n == 50) return;
            underSummary.push_back(look(page));
            if (++n == 50) summary.done(1);
        });
        ticks.start(2);
        while (summary.isVisible()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    });
    std::optional<QPoint> position;
    EXPECT_EQ(page.run(position), 1);
    ASSERT_EQ(underSummary.size(), 50u);
    for (const Seen& s : underSummary) {
        EXPECT_EQ(s.title, "Solvane G:[100%]");
        EXPECT_EQ(s.status, "Complete");
        EXPECT_EQ(s.bar, 100);
    }
}

TEST_F(AudioPageTest, ADriveLostDuringATrackIsNamedInTheSummaryAndTheLog) {
    const engine::BuildJob& job =
        queueJob("mixed", {"--audio-tracks", "1", "--track-seconds", "8"}, engine::AudioMethod::Digital);
    const std::uint32_t length = job.disc.tracks[1].end - job.disc.tracks[1].start;
    const fs::path start = testsupport::scratch() / "start";
    fs::create_directories(start);
    CBuildProgressPage page(queue, {}, start);
    bool lost = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (lost || page.engine().audioState() != 2 || page.trackTime()->text() != "[02] 00:02") return;
        lost = true;
        host::Drives::remove('G');
    });
    watcher.start(0);
    std::string warnings;
    page.setSummaryHook([&](CSummaryDlg& summary) {
        warnings = summary.warnings()->isVisible() ? summary.warnings()->text().toStdString() : "";
        summary.done(1);
    });
    std::optional<QPoint> position;
    page.run(position);
    ASSERT_TRUE(lost);
    const std::string prefix = "Track 2 cut short: ";
    ASSERT_EQ(warnings.rfind(prefix, 0), 0u) << warnings;
    const std::uint32_t stored = static_cast<std::uint32_t>(std::stoul(warnings.substr(prefix.size())));
    EXPECT_GE(stored, 150u);
    EXPECT_LT(stored, length);
    EXPECT_EQ(warnings, prefix + std::to_string(stored) + " of " + std::to_string(length) +
                            " sectors stored (the rest could not be read)");
    const std::string log = testsupport::readFile(start / "Solvane build.log");
    EXPECT_NE(log.find(warnings + "\n\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace builder::gui
