// The build engine end to end over image-backed discs on both system paths:
// both container layouts, data and audio tracks, read errors with and
// without the binary search option, cancelling, the wrong disc, and the
// refusal of paths the track table cannot hold.
#include "builder/engine/build_engine.h"

#include <gtest/gtest.h>

#include <functional>

#include "container/reader.h"
#include "builder/engine/engine_test_fixture.h"
#include "common/build_temps.h"
#include "host/sound/sound_card.h"
#include "common/product_key.h"
#include "host/win/process.h"
#include "host/registry/registry.h"

namespace builder::engine {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Each test runs once per system path: the parameter is false for the Windows95 instance and true
// for the NT one, as the names given at instantiation show.
class BuildEngineTest : public ::testing::TestWithParam<bool> {
protected:
    bool nt() const { return GetParam(); }
};

// Opens the container and verifies it. Only a failed open yields null; a failed verify is recorded
// as a test failure but the reader is still returned, so the later checks still run.
std::unique_ptr<container::ContainerReader> openContainer(const fs::path& path) {
    auto reader = container::ContainerReader::open(path);
    EXPECT_TRUE(reader.ok()) << reader.message();
    if (!reader) return nullptr;
    auto verified = (*reader)->verify();
    EXPECT_TRUE(verified.ok()) << verified.message();
    return std::move(*reader);
}

// Every stored sector of data track `t` equals the disc's user data.
void expectDataTrack(container::ContainerReader& reader, const EngineFixture& f, std::size_t t) {
    // Walks from the entry's start to storedEnd, the end of what was actually stored. Each sector
    // is compared with the fixture's content in raw form when the entry's sector size is kRaw, and
    // as user data otherwise.
    const auto& track = reader.tracks().at(t);
    std::vector<std::uint8_t> sector(track.entry.sectorBytes());
    for (std::uint32_t lba = track.entry.start; lba < track.storedEnd; ++lba) {
        ASSERT_TRUE(reader.readSectors(lba, 1, sector).ok()) << lba;
        const std::string expected =
            f.sector(lba, track.entry.sectorBytes() == kRaw ? host::cd::SectorFormat::Raw : host::cd::SectorFormat::UserData);
        ASSERT_EQ(std::string(sector.begin(), sector.end()), expected) << "sector " << lba;
    }
}

TEST_P(BuildEngineTest, CompressedDataDiscBecomesASingleTrackContainerAndIsLogged) {
    EngineFixture f(nt(), "data", {"--label", "GAMES"});
    // The registry's container index is emptied first, so the check after the build shows that the
    // build itself wrote this container's path there.
    host::RegKey::create(host::HKEY_LOCAL_MACHINE, common::kProductKey).setString(common::kContainerIndex, "");
    ASSERT_TRUE(f.queue.add(f.job(true)));

    EXPECT_EQ(f.engine.BuildAll(), PageResult::Finished);

    EXPECT_TRUE(f.queue.empty());
    EXPECT_TRUE(f.messages.scripted.shown().empty());
    auto reader = openContainer(f.hostPath("C:\\IMAGES\\X.TWK"));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->header().format, container::kFormatCompressed);
    EXPECT_EQ(reader->header().description, "GAMES");
    ASSERT_EQ(reader->tracks().size(), 1u);
    EXPECT_EQ(reader->tracks()[0].entry.start, 16u);
    expectDataTrack(*reader, f, 0);
    EXPECT_EQ(f.page.dataStatus, (std::vector<std::string>{"Building Track 1 of 1", "Data Tracks Build Complete"}));
    EXPECT_EQ(f.page.completed, 1);
    EXPECT_EQ(common::readProductString(common::kContainerIndex), "C:\\IMAGES\\X.TWK");
    const std::string log = testsupport::readFile(f.startDir / "Solvane build.log");
    EXPECT_NE(log.find("Caching Summary for C:\\IMAGES\\X.TWK at "), std::string::npos) << log;
    EXPECT_NE(log.find("        1 Data Tracks Built\n"), std::string::npos) << log;
    EXPECT_TRUE(f.page.summaries.empty());  // "Display summary" was off
}

TEST_P(BuildEngineTest, MixedDiscGetsItsDataTrackAndAWavFilePerAudioTrack) {
    EngineFixture f(nt(), "mixed", {"--audio-tracks", "2", "--track-seconds", "1"},
                    kAppendToLog | kDisplaySummary | kStartImmediately);
    // Two audio tracks after one data track put the job in the multi-track layout, which the
    // header check below confirms.
    BuildJob job = f.job(false);
    ASSERT_EQ(job.audioTrackCount, 2);
    ASSERT_TRUE(f.queue.add(job));

    EXPECT_EQ(f.engine.BuildAll(), PageResult::Finished);

    auto reader = openContainer(f.hostPath("C:\\IMAGES\\X.TWK"));
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->header().isMultiTrack());
    ASSERT_EQ(reader->tracks().size(), 3u);
    expectDataTrack(*reader, f, 0);
    for (std::size_t k = 1; k < 3; ++k) {
        const auto& t = reader->tracks()[k].entry;
        // Table entry k is named by k+1, so entry 1 gives X_2.WAV and entry 2 gives X_3.WAV, the
        // same numbering WavPath uses.
        EXPECT_EQ(t.name, "X_" + std::to_string(k + 1) + ".WAV");
        const std::string wav = testsupport::readFile(f.hostPath("C:\\IMAGES\\X_" + std::to_string(k + 1) + ".WAV"));
        // The PCM starts 8 bytes past the "data" tag, which skips the tag and its 4-byte chunk
        // size.
        const auto data = wav.find("data");
        ASSERT_NE(data, std::string::npos);
        // The track's audio, then silence up to the end of the last chunk.
        const std::string pcm = wav.substr(data + 8), expected = f.sectors(t.start, t.end);
        ASSERT_GE(pcm.size(), expected.size());
        EXPECT_TRUE(pcm.compare(0, expected.size(), expected) == 0) << "track " << k + 1;
        EXPECT_EQ(pcm.find_first_not_of('\0', expected.size()), std::string::npos) << "track " << k + 1;
    }
    EXPECT_EQ(f.page.audioStatus.back(), "Audio Tracks Build Complete");
    ASSERT_EQ(f.page.summaries.size(), 1u);
    EXPECT_EQ(f.page.summaries[0].headerBytes, 10102u);
    EXPECT_EQ(f.page.summaries[0].audioTracksBuilt, 2);
    // Audio bytes on the CD count whole raw sectors of 2352 bytes. For example, two tracks of 75
    // sectors each would give 150 × 2352 = 352800 bytes.
    const std::uint32_t audioSectors = (reader->tracks()[1].entry.end - reader->tracks()[1].entry.start) +
                                       (reader->tracks()[2].entry.end - reader->tracks()[2].entry.start);
    EXPECT_EQ(f.page.summaries[0].audioBytesOnCd, audioSectors * 2352);
}

TEST_P(BuildEngineTest, WithoutBinarySearchAnUnreadableSectorEndsItsTrackAndTheBuildGoesOn) {
    EngineFixture f(nt(), "multi-data");
    BuildJob job = f.job(true);
    // The job is analysed on the undamaged disc, so its table still gives track 1 its full length.
    // The unreadable sector lies 40 sectors in, which leaves sectors start to start+39 stored:
    // hence an end of cut and 40 stored.
    const std::uint32_t cut = job.disc.tracks[0].start + 40;
    // The same disc with damage, put in after the analysis.
    auto damaged = cd::testing::makeDisc("multi-data", {"--damaged", std::to_string(cut)}, "_damaged");
    cd::testing::attach(kLetter, damaged);
    ASSERT_TRUE(f.queue.add(job));

    EXPECT_EQ(f.engine.BuildAll(), PageResult::Finished);

    EXPECT_TRUE(f.messages.scripted.shown().empty());
    auto reader = openContainer(f.hostPath("C:\\IMAGES\\X.TWK"));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->tracks()[0].entry.end, cut);
    // Track 2 keeps its full end, which shows the build goes on to the next track after cutting
    // one.
    EXPECT_EQ(reader->tracks()[1].entry.end, job.disc.tracks[1].end);
    expectDataTrack(*reader, f, 1);
    // The cut track is reported with what was stored and what the disc promised.
    ASSERT_EQ(f.page.cutTracks.size(), 1u);
    EXPECT_EQ(f.page.cutTracks[0].number, 1u);
    EXPECT_EQ(f.page.cutTracks[0].stored, 40u);
    EXPECT_EQ(f.page.cutTracks[0].expected, job.disc.tracks[0].end - job.disc.tracks[0].start);
}

TEST_P(BuildEngineTest, ATrackTheBinarySearchEndsEarlyIsReportedAsCutShort) {
    EngineFixture f(nt(), "data", {"--filler-mib", "1"});
    // This is the end of track 1 as the undamaged disc reports it.
    const std::uint32_t leadOut = f.job(false).disc.tracks[0].end;
    // The last 74 sectors unreadable: the search's quick path ends the track
    // at the last readable sector but one.
    auto damaged = cd::testing::makeDisc(
        "data", {"--filler-mib", "1", "--damaged", std::to_string(leadOut - 74) + "-" + std::to_string(leadOut - 1)},
        "_damaged");
    cd::testing::attach(kLetter, damaged);
    // The job is analysed with binary search on the damaged disc, so its own table already ends
    // the track 75 sectors short: the 74 damaged sectors plus the one the quick path drops.
    BuildJob job = f.job(false, true);
    const container::TrackEntry track = job.disc.tracks[0];
    ASSERT_EQ(track.end, leadOut - 75);
    ASSERT_TRUE(f.queue.add(job));

    EXPECT_EQ(f.engine.BuildAll(), PageResult::Finished);

    EXPECT_TRUE(f.messages.scripted.shown().empty()) << "the sectors the search kept all read";
    ASSERT_EQ(f.page.cutTracks.size(), 1u);
    EXPECT_EQ(f.page.cutTracks[0].number, 1u);
    EXPECT_EQ(f.page.cutTracks[0].stored, track.end - track.start);
    // Stored runs from start to the searched end, while expected runs to the disc's end, so the
    // two differ by exactly 75 sectors.
    EXPECT_EQ(f.page.cutTracks[0].expected, leadOut - track.start);
    ASSERT_EQ(f.page.summaries.size(), 0u) << "no summary asked for";
    // The same disc undamaged: nothing is cut.
    cd::testing::attach(kLetter, f.cue);
    ASSERT_TRUE(f.queue.add(f.job(false, true, "C:\\IMAGES\\Y.TWK")));
    EXPECT_EQ(f.engine.BuildAll(), PageResult::Finished);
    EXPECT_TRUE(f.page.cutTracks.empty());
}

TEST_P(BuildEngineTest, WithBinarySearchAReadErrorAsksAndCancelLeavesTheJobToBuildAgain) {
    EngineFixture f(nt(), "mixed", {"--audio-tracks", "1", "--track-seconds", "1"});
    BuildJob job = f.job(true, true);
    // Keeps the data track's type byte from before the build. At the end it is checked to be
    // non-zero, set against the value the queued job holds after the cancel.
    const std::uint8_t dataControl = job.disc.tracks[0].type;
    auto damaged = cd::testing::makeDisc("mixed", {"--audio-tracks", "1", "--track-seconds", "1", "--damaged",
                                                   std::to_string(job.disc.tracks[0].start + 20)},
                                         "_damaged");
    cd::testing::attach(kLetter, damaged);
    ASSERT_TRUE(f.queue.add(job));
    // Retry reads the damaged sector again and fails, so a second prompt appears and Cancel ends
    // the build. That is why exactly two messages are shown.
    f.messages.scripted.answer({host::IDRETRY, host::IDCANCEL});

    EXPECT_EQ(f.engine.BuildAll(), PageResult::Cancelled);

    const auto& shown = f.messages.scripted.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Error reading from drive G:.");
    EXPECT_EQ(shown[0].buttons(), host::MB_RETRYCANCEL);
    EXPECT_EQ(shown[0].icon(), host::MB_ICONSTOP);
    // A cancelled build leaves no container and keeps the job queued, with its track type bytes
    // set to the fixed values asserted below.
    EXPECT_FALSE(fs::exists(f.hostPath("C:\\IMAGES\\X.TWK")));
    ASSERT_EQ(f.queue.size(), 1u);
    EXPECT_EQ(f.queue.front().disc.tracks[0].type, 0x40);
    EXPECT_EQ(f.queue.front().disc.tracks[1].type, 0);
    EXPECT_NE(dataControl, 0);
}

TEST_P(BuildEngineTest, WithIgnoreErrorsIgnoreStoresZerosForTheUnreadableSector) {
    EngineFixture f(nt(), "data");
    BuildJob job = f.job(true, true);
    // With the ignore-errors option the prompt offers Abort, Retry and Ignore rather than Retry
    // and Cancel.
    job.options = kIgnoreErrorsOption;
    const std::uint32_t bad = 100;
    auto damaged = cd::testing::makeDisc("data", {"--damaged", std::to_string(bad)}, "_damaged");
    cd::testing::attach(kLetter, damaged);
    ASSERT_TRUE(f.queue.add(job));
    f.messages.scripted.answer(host::IDIGNORE);

    EXPECT_EQ(f.engine.BuildAll(), PageResult::Finished);

    ASSERT_EQ(f.messages.scripted.shown().size(), 1u);
    EXPECT_EQ(f.messages.scripted.shown()[0].buttons(), host::MB_ABORTRETRYIGNORE);
    auto reader = openContainer(f.hostPath("C:\\IMAGES\\X.TWK"));
    ASSERT_TRUE(reader);
    std::vector<std::uint8_t> sector(2048);
    // Sector 100 comes back as 2048 zero bytes while sector 101 still holds the disc's data, so
    // Ignore affects only the unreadable sector.
    ASSERT_TRUE(reader->readSectors(bad, 1, sector).ok());
    EXPECT_EQ(sector, std::vector<std::uint8_t>(2048, 0));
    ASSERT_TRUE(reader->readSectors(bad + 1, 1, sector).ok());
    EXPECT_EQ(std::string(sector.begin(), sector.end()), f.sector(bad + 1));
}

TEST_P(BuildEngineTest, CancelDuringTheAudioPhaseDeletesTheContainerAndItsWavFiles) {
    EngineFixture f(nt(), "mixed", {"--audio-tracks", "2", "--track-seconds", "2"});
    ASSERT_TRUE(f.queue.add(f.job(false)));
    // Cancel once the second audio track is being extracted.
    f.page.onPump = [&] {
        if (f.engine.audioState() == 2 && f.page.tracks.size() == 2) f.engine.Cancel();
    };

    EXPECT_EQ(f.engine.BuildAll(), PageResult::Cancelled);

    // Cancelling in the audio phase removes the container and the WAV files of both audio tracks,
    // the finished first one included.
    EXPECT_FALSE(fs::exists(f.hostPath("C:\\IMAGES\\X.TWK")));
    EXPECT_FALSE(fs::exists(f.hostPath("C:\\IMAGES\\X_2.WAV")));
    EXPECT_FALSE(fs::exists(f.hostPath("C:\\IMAGES\\X_3.WAV")));
    ASSERT_EQ(f.queue.size(), 1u);
    const BuildJob& job = f.queue.front();
    EXPECT_EQ(job.disc.tracks[0].type, 0x40);
    EXPECT_EQ(job.disc.tracks[1].type, 0);
    EXPECT_EQ(job.disc.tracks[2].type, 0);
    // No log is written for a cancelled build.
    EXPECT_FALSE(fs::exists(f.startDir / "Solvane build.log"));

    // The restored job builds as if it had never been started.
    f.page.onPump = nullptr;
    EXPECT_EQ(f.engine.BuildAll(), PageResult::Finished);
    // X_3.WAV is the last audio track's file, so its presence shows the rerun went through every
    // track.
    EXPECT_TRUE(fs::exists(f.hostPath("C:\\IMAGES\\X_3.WAV")));
}

TEST_P(BuildEngineTest, TheWrongDiscIsAskedForByItsLabelUntilItIsInTheDrive) {
    EngineFixture f(nt(), "data", {"--label", "FIRST"});
    BuildJob job = f.job(false);
    // A disc with another label sits in the drive when the build starts. The message callback
    // swaps the right disc in while the prompt is shown, and Retry then finds it.
    cd::testing::attach(kLetter, cd::testing::makeDisc("multi-data", {"--label", "OTHER"}, "_other"));
    ASSERT_TRUE(f.queue.add(job));
    f.messages.onShow = [&] { cd::testing::attach(kLetter, f.cue); };
    f.messages.scripted.answer(host::IDRETRY);

    EXPECT_EQ(f.engine.BuildAll(), PageResult::Finished);

    ASSERT_EQ(f.messages.scripted.shown().size(), 1u);
    EXPECT_EQ(f.messages.scripted.shown()[0].text, "Please insert the CD labeled FIRST into drive G:.");
    EXPECT_TRUE(fs::exists(f.hostPath("C:\\IMAGES\\X.TWK")));
}

INSTANTIATE_TEST_SUITE_P(BothSystems, BuildEngineTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "NT" : "Windows95"; });

TEST(BuildEngine, AWavPathTooLongForTheTrackTableRefusesTheJobBeforeWriting) {
    EngineFixture f(false, "mixed", {"--audio-tracks", "1", "--track-seconds", "1"});
    // "C:\IMAGES\" is 10 characters, and 110 more make a 120-character folder. The WAV path adds a
    // backslash and X_2.WAV, 128 characters in all, which WavPathTooLong rejects against the track
    // name field.
    const std::string folder = "C:\\IMAGES\\" + std::string(110, 'F');
    fs::create_directories(f.hostPath(folder));
    ASSERT_TRUE(f.queue.add(f.job(false, false, folder + "\\X.TWK")));
    f.messages.scripted.answer(host::IDOK);

    EXPECT_EQ(f.engine.BuildAll(), PageResult::Cancelled);

    ASSERT_EQ(f.messages.scripted.shown().size(), 1u);
    EXPECT_NE(f.messages.scripted.shown()[0].text.find("_2.WAV does not fit"), std::string::npos);
    // The refusal comes before any writing: the folder stays empty and the job stays queued.
    EXPECT_TRUE(fs::is_empty(f.hostPath(folder)));
    EXPECT_EQ(f.queue.size(), 1u);
}

TEST(BuildEngine, AWavFileThatCannotBeWrittenIsNamedByItsDosPath) {
    // Each case blocks the WAV file in a different way and expects a message naming its DOS path
    // rather than the host path.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> block;  // makes the WAV file unusable
        std::string text;
    } cases[] = {
        {"a folder in its place", [](const fs::path& p) { fs::create_directories(p); },
         "Unable to open file, C:\\IMAGES\\X_2.WAV."},
        // The build writes the WAV file under its temporary name first.
        {"a full disk", [](const fs::path& p) { fs::create_symlink("/dev/full", common::tempPathFor(p)); },
         "Error writing to file: C:\\IMAGES\\X_2.WAV."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineFixture f(false, "mixed", {"--audio-tracks", "1", "--track-seconds", "1"});
        const fs::path wav = f.hostPath("C:\\IMAGES") / "X_2.WAV";
        // The path is cleared before blocking so that the blocker is the only thing there, and
        // cleared again after the case.
        fs::remove_all(wav);
        c.block(wav);
        ASSERT_TRUE(f.queue.add(f.job(false)));
        f.messages.scripted.answer(host::IDOK);

        EXPECT_EQ(f.engine.BuildAll(), PageResult::Cancelled);

        ASSERT_EQ(f.messages.scripted.shown().size(), 1u);
        EXPECT_EQ(f.messages.scripted.shown()[0].text, c.text);
        // Either failure cancels the build and leaves no container.
        EXPECT_FALSE(fs::exists(f.hostPath("C:\\IMAGES") / "X.TWK"));
        fs::remove_all(wav);
    }
}

TEST(BuildEngine, TwoJobsAreBuiltInOrderAndEachIsLogged) {
    EngineFixture f(false, "data", {"--label", "DISC"});
    // Both jobs take the fixture's disc under different container names, and the log must list ONE
    // before TWO.
    ASSERT_TRUE(f.queue.add(f.job(false, false, "C:\\IMAGES\\ONE.TWK")));
    ASSERT_TRUE(f.queue.add(f.job(true, false, "C:\\IMAGES\\TWO.TWK")));

    EXPECT_EQ(f.engine.BuildAll(), PageResult::Finished);

    EXPECT_TRUE(f.queue.empty());
    const std::string log = testsupport::readFile(f.startDir / "Solvane build.log");
    const auto one = log.find("Caching Summary for C:\\IMAGES\\ONE.TWK");
    const auto two = log.find("Caching Summary for C:\\IMAGES\\TWO.TWK");
    ASSERT_NE(one, std::string::npos);
    ASSERT_NE(two, std::string::npos);
    EXPECT_LT(one, two);
    EXPECT_NE(log.find("      N/A Data Compression Ratio\n"), std::string::npos) << log;
}

TEST(BuildEngine, APausedBuildWaitsAndChecksTheDiscBeforeItGoesOn) {
    EngineFixture f(true, "data", {"--label", "PAUSED", "--filler-mib", "2"});
    ASSERT_TRUE(f.queue.add(f.job(true)));
    const auto other = cd::testing::makeDisc("data", {"--label", "OTHER"}, "_other");
    int pausedPumps = 0;
    // At the third pump the build is paused and a different disc is put in. Each pump while paused
    // is counted and the fifth resumes, so exactly five pumps happen during the pause.
    f.page.onPump = [&] {
        if (f.page.pumps == 3) {
            f.engine.Pause();
            cd::testing::attach(kLetter, other);  // the disc is changed during the pause
        }
        if (f.engine.paused() && ++pausedPumps == 5) f.engine.Resume();
    };
    // On resume the disc is checked and found wrong. The prompt's callback puts the right disc
    // back, and Retry lets the build finish with the expected data.
    f.messages.onShow = [&] { cd::testing::attach(kLetter, f.cue); };
    f.messages.scripted.answer(host::IDRETRY);

    EXPECT_EQ(f.engine.BuildAll(), PageResult::Finished);

    EXPECT_EQ(pausedPumps, 5);
    ASSERT_EQ(f.messages.scripted.shown().size(), 1u);
    EXPECT_EQ(f.messages.scripted.shown()[0].text, "Please insert the CD labeled PAUSED into drive G:.");
    auto reader = openContainer(f.hostPath("C:\\IMAGES\\X.TWK"));
    ASSERT_TRUE(reader);
    expectDataTrack(*reader, f, 0);
}

TEST(BuildEngine, ADelayedStartWaitsForItsTimeAndCancelEndsTheWait) {
    EngineFixture f(false, "data", {}, kAppendToLog);
    ASSERT_TRUE(f.queue.add(f.job(false)));
    // Two minutes from now.
    const std::time_t now = std::time(nullptr) + 120;
    std::tm later{};
    localtime_r(&now, &later);
    EngineFixture* fixture = &f;
    // A second engine over the fixture's parts, set to start at that hour and minute on that
    // weekday. tm_wday counts from 0, so it is passed plus one.
    BuildEngine delayed(EngineContext{f.queue, BuildOptions{kAppendToLog, later.tm_hour, later.tm_min, later.tm_wday + 1},
                                      f.access, f.converter, f.page, f.messages, f.clock, f.startDir});
    std::vector<std::string> titles;
    f.page.onPump = [&] { titles.push_back(fixture->page.title); };

    EXPECT_EQ(delayed.BuildAll(), PageResult::Finished);

    // The start time has only minute resolution, so the wait comes to between about one and two
    // minutes from now. The bounds allow 60 to 181 seconds.
    EXPECT_GE(f.clock.slept(), std::chrono::seconds(60));
    EXPECT_LE(f.clock.slept(), std::chrono::seconds(181));
    ASSERT_FALSE(titles.empty());
    // The first pump shows the delayed title, and the title is set back once the build finishes.
    EXPECT_EQ(titles.front().rfind("Build delayed till ", 0), 0u) << titles.front();
    EXPECT_EQ(f.page.title, "Solvane");
    EXPECT_TRUE(f.queue.empty());

    ASSERT_TRUE(f.queue.add(f.job(false, false, "C:\\IMAGES\\LATER.TWK")));
    // Cancel during the wait ends the build with nothing written and the job still queued.
    f.page.onPump = [&] { delayed.Cancel(); };
    EXPECT_EQ(delayed.BuildAll(), PageResult::Cancelled);
    EXPECT_FALSE(fs::exists(f.hostPath("C:\\IMAGES\\LATER.TWK")));
    EXPECT_EQ(f.queue.size(), 1u);
}

TEST(BuildEngine, LowerPriorityHoldsForTheBuild) {
    EngineFixture f(false, "data", {}, kStartImmediately | kLowerPriority);
    ASSERT_TRUE(f.queue.add(f.job(false)));
    const int before = host::GetThreadPriority();
    int during = before;
    // The priority is sampled on each pump, so it holds the value in effect while building.
    f.page.onPump = [&] { during = host::GetThreadPriority(); };

    EXPECT_EQ(f.engine.BuildAll(), PageResult::Finished);

    EXPECT_EQ(during, before + host::THREAD_PRIORITY_LOWEST);
}

TEST(BuildEngine, AJobLeftWithNothingToBuildEndsWithoutAFile) {
    EngineFixture f(false, "mixed", {"--audio-tracks", "1", "--track-seconds", "1"});
    host::RegKey::create(host::HKEY_LOCAL_MACHINE, common::kProductKey).setString(common::kContainerIndex, "");
    BuildJob job = f.job(false);
    // Data is off and audio is analog on a machine with no sound card, so the audio is dropped as
    // well, leaving nothing to build.
    job.buildData = false;
    job.audioMethod = AudioMethod::Analog;  // no sound card: the audio is dropped
    ASSERT_TRUE(f.queue.add(job));
    host::sound::setSoundCard(host::sound::openNoCard());
    f.messages.scripted.answer({host::IDOK, host::IDOK});  // no mixer (171), no CD player (222)

    EXPECT_EQ(f.engine.BuildAll(), PageResult::Finished);
    // The sound card is set to null after the build so the no-card device is not left in place for
    // later tests.
    host::sound::setSoundCard(nullptr);

    EXPECT_TRUE(f.queue.empty());
    // No file is made and the container index stays empty.
    EXPECT_TRUE(fs::is_empty(f.hostPath("C:\\IMAGES")));
    EXPECT_EQ(common::readProductString(common::kContainerIndex), "");
}

TEST(BuildEngine, AnAutorunDiscLeavesItsIconBesideTheContainer) {
    EngineFixture f(false, "data", {"--autorun"});
    ASSERT_TRUE(f.queue.add(f.job(true)));

    EXPECT_EQ(f.engine.BuildAll(), PageResult::Finished);

    // The icon takes the container's file name with .ico in place of .TWK.
    EXPECT_EQ(fs::file_size(f.hostPath("C:\\IMAGES\\X.ico")), 766u);
}

}  // namespace
}  // namespace builder::engine
