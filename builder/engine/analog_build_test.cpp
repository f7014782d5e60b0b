// Analog builds through the simulated card on a test clock: each audio
// track's WAV file holds the track after the player's lead-in, the job's
// levels reach the mixer, the recording source is put back afterwards, and
// a cancel during a capture deletes every file and leaves the job queued.
#include <gtest/gtest.h>

#include "builder/engine/engine_test_fixture.h"
#include "common/product_key.h"
#include "container/reader.h"
#include "host/sound/sim_card.h"

namespace builder::engine {
namespace {

using namespace testing;
namespace fs = std::filesystem;
namespace hs = host::sound;

// The process's card for one test.
struct SimulatedCardScope {
    std::shared_ptr<hs::ManualSoundClock> clock = std::make_shared<hs::ManualSoundClock>();
    std::shared_ptr<hs::SimulatedCard> card = hs::SimulatedCard::create(clock);
    SimulatedCardScope() { hs::setSoundCard(card); }
    ~SimulatedCardScope() { hs::setSoundCard(nullptr); }

    // The values of the control of `type` on the line of `componentType`.
    std::vector<host::LONG> control(host::DWORD componentType, host::DWORD type, host::DWORD items = 0) {
        std::unique_ptr<hs::Mixer> mixer;
        EXPECT_EQ(card->openMixer(0, nullptr, &mixer), 0u);
        hs::MixerLineInfo line;
        hs::MixerControlInfo info;
        std::vector<host::LONG> values;
        EXPECT_EQ(mixer->lineByComponentType(componentType, &line), 0u);
        EXPECT_EQ(mixer->controlByType(line.lineId, type, &info), 0u);
        EXPECT_EQ(mixer->getValues(info.controlId, 1, items, &values), 0u);
        return values;
    }
};

bool anyTemporaryFile(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("vc", 0) == 0) return true;
    return false;
}

class AnalogBuildTest : public ::testing::TestWithParam<bool> {};

TEST_P(AnalogBuildTest, EachAudioTrackIsRecordedWithTheJobsLevels) {
    SimulatedCardScope sim;
    EngineFixture f(false, "mixed", {"--audio-tracks", "2", "--track-seconds", "1"});
    common::readBuilderDword("CDFade");  // creates the key with the defaults
    ASSERT_TRUE(common::writeProductDword("CDFade", 0x8000));
    BuildJob job = f.job(false);
    job.audioMethod = AudioMethod::Analog;
    job.preCache = GetParam();
    job.levels.master = 0x4000;  // already loaded: not read from the registry
    ASSERT_TRUE(f.queue.add(job));
    bool sawTemporary = false;
    f.page.onPump = [&] { sawTemporary |= anyTemporaryFile(f.hostPath("C:\\IMAGES")); };

    EXPECT_EQ(f.engine.BuildAll(), PageResult::Finished);

    EXPECT_EQ(sawTemporary, GetParam());
    EXPECT_FALSE(anyTemporaryFile(f.hostPath("C:\\IMAGES")));
    auto reader = container::ContainerReader::open(f.hostPath("C:\\IMAGES\\X.TWK"));
    ASSERT_TRUE(reader);
    const std::size_t leadIn = 44100 * hs::kSimulatedSeekDelayMs / 1000 * 4;
    for (std::size_t k = 1; k < 3; ++k) {
        const auto& t = (*reader)->tracks()[k].entry;
        const std::string wav = testsupport::readFile(f.hostPath("C:\\IMAGES\\X_" + std::to_string(k + 1) + ".WAV"));
        const std::string pcm = wav.substr(58), track = f.sectors(t.start, t.end);
        ASSERT_GE(pcm.size(), leadIn + track.size()) << "track " << k + 1;
        EXPECT_GE(pcm.find_first_not_of('\0'), leadIn) << "silence until the drive sounds";
        // The input level halves every sample (the CD input's volume 0x8000).
        for (std::size_t i = 0; i + 1 < track.size(); i += 2 * 101) {
            const auto in = static_cast<std::int16_t>(static_cast<std::uint8_t>(track[i]) | track[i + 1] << 8);
            const auto out = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[leadIn + i]) | pcm[leadIn + i + 1] << 8);
            ASSERT_EQ(out, in * 0x8000 / 0xFFFF) << "track " << k + 1 << " byte " << i;
        }
    }
    EXPECT_EQ(f.page.audioStatus.back(), "Audio Tracks Build Complete");
    EXPECT_EQ(sim.control(hs::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, hs::MIXERCONTROL_CONTROLTYPE_VOLUME)[0], 0x4000);
    EXPECT_EQ(sim.control(hs::MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, hs::MIXERCONTROL_CONTROLTYPE_VOLUME)[0], 0xFFFF);
    // The CD player's routing to the CD input stays; the mixer put back
    // what it found when it opened, which was that routing.
    EXPECT_EQ(sim.control(hs::MIXERLINE_COMPONENTTYPE_DST_WAVEIN, hs::MIXERCONTROL_CONTROLTYPE_MUX, 3),
              (std::vector<host::LONG>{1, 0, 0}));
}

TEST_P(AnalogBuildTest, CancelDuringACaptureDeletesEveryFileAndKeepsTheJob) {
    SimulatedCardScope sim;
    EngineFixture f(false, "mixed", {"--audio-tracks", "2", "--track-seconds", "2"});
    BuildJob job = f.job(false);
    job.audioMethod = AudioMethod::Analog;
    job.preCache = GetParam();
    ASSERT_TRUE(f.queue.add(job));
    int pumps = 0;
    bool sawTemporary = false;
    f.page.onPump = [&] {
        if (f.engine.audioState() != 3 || f.page.tracks.size() != 2) return;
        sawTemporary |= anyTemporaryFile(f.hostPath("C:\\IMAGES"));
        if (++pumps == 30) f.engine.Cancel();
    };

    EXPECT_EQ(f.engine.BuildAll(), PageResult::Cancelled);

    EXPECT_EQ(sawTemporary, GetParam());
    EXPECT_FALSE(anyTemporaryFile(f.hostPath("C:\\IMAGES")));
    EXPECT_FALSE(fs::exists(f.hostPath("C:\\IMAGES\\X.TWK")));
    EXPECT_FALSE(fs::exists(f.hostPath("C:\\IMAGES\\X_2.WAV")));
    EXPECT_FALSE(fs::exists(f.hostPath("C:\\IMAGES\\X_3.WAV")));
    ASSERT_EQ(f.queue.size(), 1u);
    EXPECT_EQ(f.queue.front().disc.tracks[2].type, 0);
}

INSTANTIATE_TEST_SUITE_P(DirectAndPreCached, AnalogBuildTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "PreCached" : "Direct"; });

TEST(AnalogBuild, WithoutARecordingDeviceTheAudioTracksAreDropped) {
    hs::setSoundCard(hs::openNoCard());
    EngineFixture f(false, "mixed", {"--audio-tracks", "1", "--track-seconds", "1"});
    BuildJob job = f.job(false);
    job.audioMethod = AudioMethod::Analog;
    ASSERT_TRUE(f.queue.add(job));
    // The routing finds no mixer (171), the CD player cannot open (222).
    f.messages.scripted.answer({host::IDOK, host::IDOK});
    EXPECT_EQ(f.engine.BuildAll(), PageResult::Finished);
    hs::setSoundCard(nullptr);
    EXPECT_TRUE(fs::exists(f.hostPath("C:\\IMAGES\\X.TWK")));
    EXPECT_FALSE(fs::exists(f.hostPath("C:\\IMAGES\\X_2.WAV")));
    ASSERT_EQ(f.messages.scripted.shown().size(), 2u);
    EXPECT_EQ(f.messages.scripted.shown()[0].text, "No mixer device in this system.");
}

}  // namespace
}  // namespace builder::engine
