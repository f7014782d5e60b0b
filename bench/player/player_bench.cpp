// solplay's cost and responsiveness, on a temporary host root with soldrive
// and a three-track test disc (player/test_disc.h) whose track 2 is 10 s:
//
//  - CPU: one core % of solplay while it plays track 2 (PCM) and track 3
//    (IMA ADPCM, converted while playing) in real time to the null device,
//    beside the CPU seconds `aplay -D null` and `sox ... -t null` spend on the
//    same file per second of audio (ALSA's null PCM is not clocked, so only
//    CPU per audio second compares);
//  - latency: from starting `solcd E: play 2 150` (and from sending the
//    command straight to the drive's device) to the first sample in the
//    file sink's recording.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "driver/audio_relay.h"
#include "driver/service_fixture.h"
#include "host/win/process.h"
#include "host/sound/sound_buffer.h"
#include "host/win/windows.h"
#include "player/test_disc.h"

namespace {

namespace ts = testsupport;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Shared by both benchmarks through g_rig. player holds the running solplay, which startPlayer
// replaces, and sink is the file that the "file:" sound setting records to.
struct Rig {
    player::testing::TestDisc disc;
    driver::ServiceProcess service;
    std::optional<host::Process> player;
    char letter = 0;
    std::filesystem::path sink;
};

Rig* g_rig = nullptr;

// Written before each solplay launch in startPlayer.
void setSound(const std::string& value) {
    host::RegKey::create(host::HKEY_LOCAL_MACHINE, host::kHostSettingsKey).setString(host::sound::kSoundSetting, value);
}

// Any failure, whether the device does not open or the answer does not decode, yields a
// default-constructed AudioStatus rather than an error.
driver::AudioStatus status(char letter) {
    driver::DriveDevice device(letter);
    if (!device.open()) return {};
    return driver::decodeAudioStatus(device.call(driver::IOCTL_SOLDRIVE_AUDIO_STATUS, {}, driver::kAudioStatusSize).output)
        .value_or(driver::AudioStatus{});
}

// Failures are not reported here. The caller's later status polling is what notices them.
void command(char letter, const driver::AudioCommand& c) {
    driver::DriveDevice device(letter);
    if (device.open()) device.call(driver::IOCTL_SOLDRIVE_AUDIO_COMMAND, driver::encodeAudioCommand(c), driver::kAudioStatusSize);
}

// Polls every 5 ms until the drive reports Ended or the limit passes.
bool waitEnded(char letter, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (status(letter).state == driver::AudioState::Ended) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// Starts solplay with the given Sound setting; waits for its five waits.
bool startPlayer(Rig& rig, const std::string& sound) {
    // The previous player is closed through its window, and the code waits up to 5 s before
    // dropping it.
    if (rig.player) {
        if (auto w = host::FindWindow(nullptr, "solplay")) host::SendMessage(w, host::WM_CLOSE, 0, 0);
        rig.player->wait(5s);
        rig.player.reset();
    }
    setSound(sound);
    rig.player = host::Process::start({ts::binPath("solplay").string(), "-"});
    // Up to 1000 polls at 5 ms, about 5 s, for waitsHeld to reach 5.
    for (int i = 0; i < 1000; ++i) {
        if (status(rig.letter).waitsHeld == 5) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The command name in parentheses may contain spaces, so parsing starts after the last ')'.
    // substr(close + 2) begins at field 3.
    const auto close = text.rfind(')');
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    // Skips fields 3 to 13, so the next two reads are field 14 (utime) and field 15 (stime), both
    // in clock ticks.
    for (int i = 3; i < 14; ++i) fields >> skip;
    double utime = 0, stime = 0;
    fields >> utime >> stime;
    // Ticks become seconds; for example, 250 ticks at 100 per second gives 2.5 s.
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds a child spends running argv to its end.
double childCpu(const std::vector<std::string>& argv) {
    auto p = host::Process::start(argv);
    if (!p) return -1;
    int status = 0;
    rusage usage{};
    // wait4 reaps the child and fills usage with its user and system time in one call.
    if (wait4(p->pid(), &status, 0, &usage) < 0) return -1;
    p->wait(0ms);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

void PlayerCpu(benchmark::State& state) {
    Rig& rig = *g_rig;
    const int track = static_cast<int>(state.range(0));
    // CD audio is 44100 frames × 2 channels × 2 bytes, which is 176400 bytes per second. A
    // 1,764,000-byte track is therefore 10 s.
    const double seconds = static_cast<double>(rig.disc.pcm[track - 1].size()) / 176400;
    if (!startPlayer(rig, "null")) return state.SkipWithError("solplay did not come up");
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(rig.player->pid());
        const auto start = Clock::now();
        // Plays the track from position 0.
        command(rig.letter, {common::AudioPlay, static_cast<host::DWORD>(track), 0});
        // The limit is the track length, truncated to whole seconds, plus 5 s.
        if (!waitEnded(rig.letter, std::chrono::seconds(static_cast<int>(seconds) + 5)))
            return state.SkipWithError("the track did not end");
        wall = std::chrono::duration<double>(Clock::now() - start).count();
        cpu = cpuSeconds(rig.player->pid()) - before;
        state.SetIterationTime(wall);
    }
    const std::string wav = rig.disc.wavs[static_cast<std::size_t>(track - 1)].string();
    // Each comparison tool is run once after the loop on the same WAV file as the track.
    const double aplay = childCpu({"aplay", "-q", "-D", "null", wav});
    const double sox = childCpu({"sox", "-q", wav, "-t", "null", "-"});
    state.counters["audio_s"] = seconds;
    // For example, 0.5 CPU seconds over 10 s of wall time is 5 % of one core.
    state.counters["solplay_core_pct"] = 100.0 * cpu / wall;
    state.counters["solplay_cpu_ms_per_audio_s"] = 1000.0 * cpu / seconds;
    state.counters["aplay_null_cpu_ms_per_audio_s"] = 1000.0 * aplay / seconds;
    state.counters["sox_null_cpu_ms_per_audio_s"] = 1000.0 * sox / seconds;
}

// Milliseconds from the command to the first recorded sample.
double firstSampleMs(Rig& rig, int n, bool throughSolcd) {
    // Round 1 watches the sink path itself. Round n > 1 watches out-n.wav in the same folder.
    const auto path = n == 1 ? rig.sink : rig.sink.parent_path() / ("out-" + std::to_string(n) + ".wav");
    const auto start = Clock::now();
    if (throughSolcd) {
        auto p = host::Process::start({ts::binPath("solcd").string(), std::string(1, rig.letter) + ":", "play", "2", "150"});
        if (!p) return -1;
        // The sink is watched while solcd runs: the first sample may arrive before solcd exits.
        while (!(std::filesystem::exists(path) && std::filesystem::file_size(path) > 44)) {
            if (Clock::now() - start > 5s) return -1;
            // The 200 µs sleep bounds how late the first sample can be noticed.
            std::this_thread::sleep_for(200us);
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // solcd is reaped only after the time is taken, so its exit is not counted.
        p->wait(5s);
        return ms;
    }
    // The same play request as solcd's, sent straight to the drive's device.
    command(rig.letter, {common::AudioPlay, 2, 150});
    while (!(std::filesystem::exists(path) && std::filesystem::file_size(path) > 44)) {
        if (Clock::now() - start > 5s) return -1;
        std::this_thread::sleep_for(200us);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void PlayLatency(benchmark::State& state) {
    Rig& rig = *g_rig;
    // Argument 1 measures through solcd, and argument 0 sends the command straight to the device.
    const bool throughSolcd = state.range(0) == 1;
    // Each mode records into its own scratch folder.
    rig.sink = ts::scratch() / (throughSolcd ? "lat-solcd" : "lat-device") / "out.wav";
    std::filesystem::create_directories(rig.sink.parent_path());
    if (!startPlayer(rig, "file:" + rig.sink.string())) return state.SkipWithError("solplay did not come up");
    std::vector<double> all;
    int n = 0;
    for (auto _ : state) {
        const double ms = firstSampleMs(rig, ++n, throughSolcd);
        if (ms < 0) return state.SkipWithError("no sample reached the sink");
        all.push_back(ms);
        state.SetIterationTime(ms / 1000);
        // Stops playback and pauses 100 ms so the next round starts from a stopped drive.
        command(rig.letter, {common::AudioStop, 0, 0});
        std::this_thread::sleep_for(100ms);
    }
    std::sort(all.begin(), all.end());
    // all[size / 2] is the median; with 15 rounds that is index 7, the eighth of 15 sorted times.
    state.counters["median_ms"] = all[all.size() / 2];
    state.counters["max_ms"] = all.back();
}

// One iteration per track, because each plays the whole track in real time.
BENCHMARK(PlayerCpu)->Arg(2)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PlayLatency)->Arg(0)->Arg(1)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    char base[] = "/tmp/solvane-player-bench-XXXXXX";
    if (!mkdtemp(base)) return 1;
    const std::string root = std::string(base) + "/root";
    std::filesystem::create_directories(root);
    setenv("SOLVANE_ROOT", root.c_str(), 1);
    // The drives are installed and ContainerFiles is set before soldrive starts.
    driver::installDrives(host::VER_PLATFORM_WIN32_NT, 1);
    Rig rig;
    rig.disc = player::testing::makeTestDisc(10.0);
    common::writeProductString(common::kContainerFiles, rig.disc.dosPath + ";");
    if (!rig.service.start()) {
        std::fprintf(stderr, "player_bench: soldrive did not start\n");
        return 1;
    }
    // The letter comes from the service's first drive.
    rig.letter = common::queryService()->drives[0].letter;
    g_rig = &rig;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // solplay is closed before the service stops.
    if (rig.player) {
        if (auto w = host::FindWindow(nullptr, "solplay")) host::SendMessage(w, host::WM_CLOSE, 0, 0);
        rig.player->wait(5s);
    }
    rig.service.stop();
    std::filesystem::remove_all(base);
    return 0;
}
