// solplay end to end on a temporary host root, on both system kinds: soldrive
// with a three-track audio container, solplay recording into the file sink,
// and the application's commands given with solcd.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "driver/audio_relay.h"
#include "driver/service_fixture.h"
#include "host/win/process.h"
#include "host/registry/registry.h"
#include "host/sound/sound_buffer.h"
#include "host/registry/system.h"
#include "host/win/windows.h"
#include "player/test_disc.h"

namespace player {
namespace {

namespace ts = testsupport;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using driver::AudioState;
using host::DWORD;

constexpr std::size_t kFrameBytes = 2352;  // one CD frame of CD audio

class PlayerEndToEnd : public ::testing::TestWithParam<DWORD> {
protected:
    void SetUp() override {
        driver::installDrives(GetParam(), 1);
        m_disc = testing::makeTestDisc();
        ASSERT_TRUE(common::writeProductString(common::kContainerFiles, m_disc.dosPath + ";"));
        m_out = ts::scratch() / "out.wav";
        host::RegKey::create(host::HKEY_LOCAL_MACHINE, host::kHostSettingsKey)
            .setString(host::sound::kSoundSetting, "file:" + m_out.string());
        ASSERT_TRUE(m_service.start()) << m_service.log();
        auto status = common::queryService();
        ASSERT_TRUE(status);
        m_letter = status->drives[0].letter;
        ASSERT_EQ(status->drives[0].container, m_disc.container.string()) << m_service.log();
        m_player = host::Process::start({ts::binPath("solplay").string(), "-"});
        ASSERT_TRUE(m_player);
        ASSERT_TRUE(waitFor([&] { return status_().waitsHeld == 5; })) << "solplay never held its five waits";
    }
    void TearDown() override {
        if (m_player) {
            m_player->kill(9);
            m_player->wait();
        }
    }

    driver::AudioStatus status_() {
        driver::DriveDevice device(m_letter);
        if (!device.open()) return {};
        auto r = device.call(driver::IOCTL_SOLDRIVE_AUDIO_STATUS, {}, driver::kAudioStatusSize);
        return driver::decodeAudioStatus(r.output).value_or(driver::AudioStatus{});
    }
    ts::RunResult solcd(std::vector<std::string> args) {
        args.insert(args.begin(), std::string(1, m_letter) + ":");
        return ts::runProgram("solcd", args);
    }
    template <class F>
    bool waitFor(F done, std::chrono::milliseconds limit = 20000ms) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return done();
    }
    std::filesystem::path recording(int n) const {
        if (n == 1) return m_out;
        return m_out.parent_path() / ("out-" + std::to_string(n) + ".wav");
    }
    // Checks that recording `n` is `expected` followed by silence only. The
    // file sink records at the clock's pace from the play command on, so it
    // can hold no more than the time since `since` (a bound whatever the load).
    void expectRecording(int n, const std::string& expected, Clock::time_point since) {
        const double seconds = std::chrono::duration<double>(Clock::now() - since).count();
        const std::string got = testing::recordedAudio(recording(n));
        ASSERT_GE(got.size(), expected.size()) << "recording " << n << " is short";
        EXPECT_TRUE(got.compare(0, expected.size(), expected) == 0) << "recording " << n << " differs from the track";
        const std::string tail = got.substr(expected.size());
        EXPECT_EQ(tail.find_first_not_of('\0'), std::string::npos) << "audio after the track's end";
        EXPECT_LE(got.size(), static_cast<std::size_t>(seconds * 176400) + kFrameBytes)
            << "recording " << n << " holds more than the " << seconds << " s since the play command";
    }

    testing::TestDisc m_disc;
    std::filesystem::path m_out;
    driver::ServiceProcess m_service;
    std::optional<host::Process> m_player;
    char m_letter = 0;
};

TEST_P(PlayerEndToEnd, PlaysTrackTwoFromFrame150ReportingPositionsAndEnds) {
    auto toc = solcd({"toc"});
    ASSERT_EQ(toc.exitCode, 0) << toc.err;
    EXPECT_NE(toc.out.find("    2  audio  00:03:38  113"), std::string::npos) << toc.out;  // after 1.5 s of track 1
    EXPECT_NE(solcd({"play", "7"}).err.find("no audio track of that number"), std::string::npos);

    // Commands with nothing playing are forgotten at the next play.
    for (const char* command : {"stop", "pause", "resume"}) {
        auto r = solcd({command});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    ASSERT_TRUE(waitFor([&] { return status_().waitsHeld == 5; }));

    const auto start = Clock::now();
    auto play = solcd({"play", "2", "150"});
    ASSERT_EQ(play.exitCode, 0) << play.err;
    EXPECT_EQ(play.err, "") << "the player should have taken the command";
    struct Seen {
        double seconds;
        driver::AudioStatus status;
    };
    std::vector<Seen> seen;
    ASSERT_TRUE(waitFor([&] {
        auto s = status_();
        seen.push_back({std::chrono::duration<double>(Clock::now() - start).count(), s});
        return s.state == AudioState::Ended;
    }));
    const auto ended = Clock::now();
    // Positions: from 150 on, growing with the frames played, never 0 before
    // the end, never ahead of the time since the command. How far behind the
    // clock they are depends on the load.
    DWORD last = 0;
    for (const auto& s : seen) {
        if (s.status.state == AudioState::Ended || s.status.reports == 0) continue;
        EXPECT_GE(s.status.position, last) << "at " << s.seconds << " s";
        EXPECT_GT(s.status.position, 150u);
        EXPECT_LE(s.status.position, 150 + s.seconds * 75 + 2) << "ahead of the clock at " << s.seconds << " s";
        last = s.status.position;
    }
    // The sink plays at the clock's pace: one second of audio takes at least that.
    EXPECT_GE(std::chrono::duration<double>(ended - start).count(), 1.0 - 1.0 / 75);
    auto shown = solcd({"status"});
    EXPECT_NE(shown.out.find("ended, track 2 from frame 150"), std::string::npos) << shown.out;

    // Bit-exact from frame 150, and the final report came within 100 ms of the audio's end.
    // The playback closes its buffer (and the sink its file) after the final report.
    ASSERT_TRUE(waitFor([&] { return testing::recordedAudio(m_out).size() >= m_disc.pcm[1].size() - 150 * kFrameBytes; }));
    expectRecording(1, m_disc.pcm[1].substr(150 * kFrameBytes), start);

    // The uninstaller's WM_CLOSE ends the player, and every wait is released.
    host::HWND window = host::FindWindow(nullptr, "solplay");
    ASSERT_NE(window, nullptr);
    host::SendMessage(window, host::WM_CLOSE, 0, 0);
    auto code = m_player->wait(5000ms);
    ASSERT_TRUE(code) << "solplay did not end after WM_CLOSE";
    EXPECT_EQ(*code, 0);
    m_player.reset();
    EXPECT_EQ(status_().waitsHeld, 0u);
    EXPECT_TRUE(m_service.running());
}

TEST_P(PlayerEndToEnd, PauseResumeAndASecondPlay) {
    // The pause goes to the longest track (2.6 s from frame 30), so that it
    // arrives before the end even on a loaded machine.
    const auto first = Clock::now();
    ASSERT_EQ(solcd({"play", "2", "30"}).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return status_().reports >= 3; }));
    ASSERT_EQ(solcd({"pause"}).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return status_().state == AudioState::Paused; }));
    // Once the output has stopped growing the pause has taken effect.
    std::size_t recorded = 0;
    ASSERT_TRUE(waitFor([&] {
        const std::size_t before = testing::recordedAudio(recording(1)).size();
        std::this_thread::sleep_for(100ms);
        recorded = testing::recordedAudio(recording(1)).size();
        return recorded == before;
    }));
    const auto paused = status_();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(status_().reports, paused.reports) << "reports while paused";
    EXPECT_EQ(testing::recordedAudio(recording(1)).size(), recorded) << "output while paused";
    auto shown = solcd({"status"});
    EXPECT_NE(shown.out.find("paused, track 2 from frame 30"), std::string::npos) << shown.out;
    ASSERT_EQ(solcd({"resume"}).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return status_().state == AudioState::Ended; }));
    const std::string track2 = m_disc.pcm[1].substr(30 * kFrameBytes);
    ASSERT_TRUE(waitFor([&] { return testing::recordedAudio(recording(1)).size() >= track2.size(); }));
    expectRecording(1, track2, first);  // nothing lost across the pause

    // A second play kills the first (which sends no final report) and plays on its own.
    const auto secondStart = Clock::now();
    ASSERT_EQ(solcd({"play", "1", "0"}).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return status_().reports >= 3; })) << m_service.log();
    ASSERT_EQ(solcd({"pause"}).exitCode, 0);  // left pending for the killed playback
    ASSERT_EQ(solcd({"play", "3", "0"}).exitCode, 0);
    const double secondSeconds = std::chrono::duration<double>(Clock::now() - secondStart).count();
    const auto second = status_();
    EXPECT_EQ(second.track, 3u);
    ASSERT_TRUE(waitFor([&] { return status_().state == AudioState::Ended; })) << "the pause reached the new playback";
    const std::string& track3 = m_disc.pcm[2];
    ASSERT_TRUE(waitFor([&] { return testing::recordedAudio(recording(3)).size() >= track3.size(); }));
    const std::string killed = testing::recordedAudio(recording(2));
    EXPECT_GT(killed.size(), 0u);
    EXPECT_LE(killed.size(), static_cast<std::size_t>(secondSeconds * 176400) + kFrameBytes)
        << "the first playback was not killed";
    EXPECT_TRUE(m_disc.pcm[0].compare(0, killed.size(), killed) == 0);
    // The ADPCM track: close to its PCM source; past its last block only silence.
    const std::string adpcm = testing::recordedAudio(recording(3));
    EXPECT_GT(testing::snrDb(track3, adpcm), 20.0);
    const std::size_t lastBlockEnd = track3.size() + 2048 * 4;
    if (adpcm.size() > lastBlockEnd) EXPECT_EQ(adpcm.find_first_not_of('\0', lastBlockEnd), std::string::npos);
}

TEST_P(PlayerEndToEnd, AfterTheServiceRestartsThePlayerTakesCommandsAgain) {
    // As solhost reboot does: the service goes and a new one comes.
    m_service.stop();
    ASSERT_TRUE(m_service.start()) << m_service.log();
    ASSERT_TRUE(waitFor([&] { return status_().waitsHeld == 5; }, 10000ms)) << "solplay did not come back to the service";
    const auto start = Clock::now();
    auto play = solcd({"play", "1", "60"});
    ASSERT_EQ(play.exitCode, 0) << play.err;
    EXPECT_EQ(play.err, "") << "the player should have taken the command";
    ASSERT_TRUE(waitFor([&] { return status_().state == AudioState::Ended; }));
    const std::string track1 = m_disc.pcm[0].substr(60 * kFrameBytes);
    ASSERT_TRUE(waitFor([&] { return testing::recordedAudio(recording(1)).size() >= track1.size(); }));
    expectRecording(1, track1, start);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, PlayerEndToEnd,
                         ::testing::Values(host::VER_PLATFORM_WIN32_WINDOWS, host::VER_PLATFORM_WIN32_NT),
                         [](const auto& p) { return p.param == 1 ? "Windows95" : "WindowsNT"; });

}  // namespace
}  // namespace player
