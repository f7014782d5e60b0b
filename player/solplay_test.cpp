// solplay end to end on a temporary host root, on both system kinds: soldrive
// with a three-track audio container, solplay recording into the file sink,
// and the application's commands given with solcd.

#include <gtest/gtest.h>

#include <signal.h>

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
        prepare();
        startService();
        if (HasFatalFailure()) return;
        startPlayer();
        ASSERT_TRUE(waitFor([&] { return status_().waitsHeld == 5; })) << "solplay never held its five waits";
    }
    // The host root with one drive holding the test disc, sound into the file sink.
    void prepare() {
        driver::installDrives(GetParam(), 1);
        m_disc = testing::makeTestDisc();
        ASSERT_TRUE(common::writeProductString(common::kContainerFiles, m_disc.dosPath + ";"));
        m_out = ts::scratch() / "out.wav";
        host::RegKey::create(host::HKEY_LOCAL_MACHINE, host::kHostSettingsKey)
            .setString(host::sound::kSoundSetting, "file:" + m_out.string());
    }
    void startService() {
        ASSERT_TRUE(m_service.start()) << m_service.log();
        auto status = common::queryService();
        ASSERT_TRUE(status);
        m_letter = status->drives[0].letter;
        ASSERT_EQ(status->drives[0].container, m_disc.container.string()) << m_service.log();
    }
    void startPlayer() {
        m_player = host::Process::start({ts::binPath("solplay").string(), "-"});
        ASSERT_TRUE(m_player);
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

TEST_P(PlayerEndToEnd, AfterThePlayerIsKilledMidTrackTheDriveSaysSoAndAWaitingRequestIsAnswered) {
    ASSERT_EQ(solcd({"play", "2", "0"}).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return status_().reports >= 2; }));
    // A program waiting for the track's end, as an application's "play and wait" does.
    auto waiter = host::Process::start({ts::binPath("solcd").string(), std::string(1, m_letter) + ":", "wait"});
    ASSERT_TRUE(waiter);
    m_player->kill(9);
    m_player->wait();
    m_player.reset();
    ASSERT_TRUE(waitFor([&] { return status_().state != AudioState::Playing; })) << "still playing after the player died";
    const auto s = status_();
    EXPECT_EQ(s.state, AudioState::PlayError);
    EXPECT_EQ(s.error, static_cast<DWORD>(host::ERROR_BROKEN_PIPE));
    auto code = waiter->wait(20000ms);
    ASSERT_TRUE(code) << "the waiting request was never answered";
    EXPECT_EQ(*code, 1) << "a play error ends the wait with exit status 1";
    auto shown = solcd({"status"});
    EXPECT_NE(shown.out.find("play error, track 2"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("the player ended before the track did"), std::string::npos) << shown.out;
}

TEST_P(PlayerEndToEnd, ATrackThePlayerCannotConvertEndsInAPlayErrorAndTheWaitIsAnswered) {
    // A WAVE file of a codec nothing converts: message 107 and a play error, not "playing" for ever.
    host::audio::WaveFormat odd = host::audio::cdAudioFormat();
    odd.formatTag = 0x1234;
    ts::writeFile(m_disc.wavs[2], testing::pcmWav(std::string(176400, '\x11'), odd));
    ASSERT_EQ(solcd({"play", "3", "0"}).exitCode, 0);
    auto waited = solcd({"wait"});
    EXPECT_EQ(waited.exitCode, 1) << waited.out << waited.err;
    EXPECT_NE(waited.out.find("cannot convert the track's WAV file to PCM"), std::string::npos) << waited.out;
    EXPECT_EQ(status_().error, static_cast<DWORD>(host::ERROR_NOT_SUPPORTED));
    // The player goes on serving: the next track plays.
    ASSERT_EQ(solcd({"play", "1", "70"}).exitCode, 0);
    auto next = solcd({"wait"});
    EXPECT_EQ(next.exitCode, 0) << next.out;
    EXPECT_NE(next.out.find("ended, track 1"), std::string::npos) << next.out;
}

TEST_P(PlayerEndToEnd, EjectWhilePlayingStopsThePlaybackAndItsRecording) {
    const auto start = Clock::now();
    ASSERT_EQ(solcd({"play", "2", "0"}).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return status_().reports >= 3; }));
    const double ejectedAt = std::chrono::duration<double>(Clock::now() - start).count();
    // As solmount's eject does: the drive's slot is emptied, then the rescan.
    ASSERT_TRUE(common::writeProductString(common::kContainerFiles, ";"));
    auto service = common::queryService();
    ASSERT_TRUE(service);
    ASSERT_EQ(driver::sendRescan(GetParam(), *service, service->drives[0].slot, false), host::ERROR_SUCCESS);
    const double rescannedAt = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(status_().state, AudioState::Stopped);
    // The playback ends (its sink closes its file) well before the 3 s track would have.
    const std::string track = m_disc.pcm[1];
    std::size_t recorded = 0;
    ASSERT_TRUE(waitFor([&] {
        const std::size_t before = testing::recordedAudio(recording(1)).size();
        std::this_thread::sleep_for(200ms);
        recorded = testing::recordedAudio(recording(1)).size();
        return recorded == before;
    }));
    const double stoppedAt = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string got = testing::recordedAudio(recording(1));
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), track.size()) << "the whole track was played from an empty drive";
    EXPECT_TRUE(track.compare(0, got.size(), got) == 0) << "what was played differs from the track";
    std::printf("eject at %.3f s, rescan answered at %.3f s, recording still by %.3f s: %.3f s recorded\n", ejectedAt,
                rescannedAt, stoppedAt, static_cast<double>(got.size()) / 176400);
    EXPECT_EQ(status_().state, AudioState::Stopped) << "a report of the ejected playback was taken";
}

TEST_P(PlayerEndToEnd, ARestartOfTheServiceEndsTheOldPlayback) {
    ASSERT_EQ(solcd({"play", "2", "0"}).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return status_().reports >= 3; }));
    m_service.stop();
    ASSERT_TRUE(m_service.start()) << m_service.log();
    std::size_t recorded = 0;
    ASSERT_TRUE(waitFor([&] {
        const std::size_t before = testing::recordedAudio(recording(1)).size();
        std::this_thread::sleep_for(200ms);
        recorded = testing::recordedAudio(recording(1)).size();
        return recorded == before;
    }));
    EXPECT_LT(recorded, m_disc.pcm[1].size()) << "the old playback went on after its service ended";
    // The new service's drive knows nothing of it, and the player serves the new one.
    EXPECT_EQ(status_().state, AudioState::Idle);
    ASSERT_TRUE(waitFor([&] { return status_().waitsHeld == 5; }, 10000ms));

    // The same for a restart inside the running service (SIGHUP: the drives boot again).
    ASSERT_EQ(solcd({"play", "2", "0"}).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return status_().reports >= 3; }));
    ASSERT_EQ(::kill(m_service.pid(), SIGHUP), 0);
    ASSERT_TRUE(waitFor([&] {
        const std::size_t before = testing::recordedAudio(recording(2)).size();
        std::this_thread::sleep_for(200ms);
        recorded = testing::recordedAudio(recording(2)).size();
        return recorded == before;
    }));
    EXPECT_LT(recorded, m_disc.pcm[1].size()) << "the old playback went on after the service rebooted";
    EXPECT_TRUE(m_service.running());
}

// At login the player often starts before the drive service.
class PlayerStartedFirst : public PlayerEndToEnd {
protected:
    void SetUp() override { prepare(); }
};

TEST_P(PlayerStartedFirst, PlaysTheNextCommandOnceTheServiceIsUpAndASecondStartSaysWhatTheFirstDoes) {
    startPlayer();
    ASSERT_TRUE(waitFor([] { return host::FindWindow(nullptr, "solplay") != nullptr; }));
    const std::string pid = std::to_string(m_player->pid());
    auto second = ts::runProgram("solplay", {"-"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("waits for the drive service, which is not running"), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("kill " + pid), std::string::npos) << second.err;

    std::this_thread::sleep_for(1500ms);  // the player is between tries, at its longest pause
    startService();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return status_().waitsHeld == 5; }, 10000ms))
        << "the player did not come to the service that started after it";
    const auto start = Clock::now();
    auto play = solcd({"play", "1", "60"});
    ASSERT_EQ(play.exitCode, 0) << play.err;
    EXPECT_EQ(play.err, "") << "the player should have taken the command";
    ASSERT_TRUE(waitFor([&] { return status_().state == AudioState::Ended; }));
    const std::string track1 = m_disc.pcm[0].substr(60 * kFrameBytes);
    ASSERT_TRUE(waitFor([&] { return testing::recordedAudio(recording(1)).size() >= track1.size(); }));
    expectRecording(1, track1, start);

    auto third = ts::runProgram("solplay", {"-"});
    EXPECT_EQ(third.exitCode, 1);
    EXPECT_NE(third.err.find("plays the audio tracks of the virtual drives"), std::string::npos) << third.err;
    EXPECT_NE(third.err.find("kill " + pid), std::string::npos) << third.err;
}

INSTANTIATE_TEST_SUITE_P(BothKinds, PlayerStartedFirst,
                         ::testing::Values(host::VER_PLATFORM_WIN32_WINDOWS, host::VER_PLATFORM_WIN32_NT),
                         [](const auto& p) { return p.param == 1 ? "Windows95" : "WindowsNT"; });

INSTANTIATE_TEST_SUITE_P(BothKinds, PlayerEndToEnd,
                         ::testing::Values(host::VER_PLATFORM_WIN32_WINDOWS, host::VER_PLATFORM_WIN32_NT),
                         [](const auto& p) { return p.param == 1 ? "Windows95" : "WindowsNT"; });

}  // namespace
}  // namespace player
