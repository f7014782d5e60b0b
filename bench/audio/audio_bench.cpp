// Conversion speed of a 10-minute CD-audio track into each target format,
// in times real time, beside sox performing the same conversion on the same
// input in the same run. Input: /work/shared/bench/make_audio.sh output
// (generated into /tmp on first use; SOLVANE_AUDIO_BENCH_INPUT overrides).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/audio/audio_converter.h"
#include "host/audio/format_catalog.h"

// Declared so that `posix_spawnp` in `run` hands the child this process's environment unchanged.
extern char** environ;

namespace {

using namespace host::audio;
namespace fs = std::filesystem;

// Starts `argv[0]`, searched on PATH, with the other strings as its arguments, and waits for it to
// end. Returns its exit status, or -1 when spawning fails or the child does not exit normally,
// such as when a signal kills it. The `const_cast` fits `posix_spawnp`'s `char* const[]`
// parameter. The strings stay alive because `waitpid` returns before `argv` goes out of scope.
int run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // `posix_spawnp` needs the argument array to end with a null pointer.
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Resolved once through a function-local static. The environment variable overrides the `/tmp`
// default, and the generator script runs only when the file does not exist yet.
const fs::path& input() {
    static const fs::path path = [] {
        const char* env = std::getenv("SOLVANE_AUDIO_BENCH_INPUT");
        fs::path p = env ? env : "/tmp/solvane_audio_10min.bin";
        if (!fs::exists(p)) run({"/work/shared/bench/make_audio.sh", p.string(), "106"});
        return p;
    }();
    return path;
}

// One output format, described once for each side: `format` drives our converter and `soxArgs`
// makes sox produce the same format from the same input.
struct Target {
    const char* name;
    WaveFormat format;
    std::vector<std::string> soxArgs;  // output options; the file name follows
    // sox picks the output file type from this extension.
    const char* soxSuffix;
};

// Entries without `-r` or `-c` leave sox at the input's 44100 Hz stereo. The WaveFormat beside
// them carries the same rate and channel count.
std::vector<Target> targets() {
    return {
        {"pcm_22050_16_stereo", pcmFormat(22050, 16, 2), {"-r", "22050", "-b", "16", "-e", "signed-integer"}, ".wav"},
        {"pcm_11025_8_mono", pcmFormat(11025, 8, 1), {"-r", "11025", "-b", "8", "-c", "1", "-e", "unsigned-integer"}, ".wav"},
        {"pcm_48000_16_stereo", pcmFormat(48000, 16, 2), {"-r", "48000", "-b", "16", "-e", "signed-integer"}, ".wav"},
        {"ima_44100_stereo", imaAdpcmFormat(44100, 2), {"-e", "ima-adpcm"}, ".wav"},
        {"ima_22050_stereo", imaAdpcmFormat(22050, 2), {"-r", "22050", "-e", "ima-adpcm"}, ".wav"},
        {"ms_44100_stereo", msAdpcmFormat(44100, 2), {"-e", "ms-adpcm"}, ".wav"},
        {"ms_22050_stereo", msAdpcmFormat(22050, 2), {"-r", "22050", "-e", "ms-adpcm"}, ".wav"},
        {"gsm_8000", gsm610Format(8000), {"-r", "8000", "-c", "1", "-e", "gsm-full-rate"}, ".wav"},
        {"alaw_22050_stereo", g711Format(WAVE_FORMAT_ALAW, 22050, 2), {"-r", "22050", "-e", "a-law"}, ".wav"},
        {"ulaw_8000_mono", g711Format(WAVE_FORMAT_MULAW, 8000, 1), {"-r", "8000", "-c", "1", "-e", "u-law"}, ".wav"},
        {"mp3_44100_stereo_128", mp3Format(44100, 2, 128), {"-C", "128"}, ".mp3"},
    };
}

void report(benchmark::State& state, double seconds) {
    // 176400 bytes per second is 44100 samples × 2 channels × 2 bytes, the raw layout sox is told
    // to read. A 105,840,000-byte file is 600 s of audio, and converting it in 2 s gives
    // `x_real_time` 300.
    const double audioSeconds = static_cast<double>(fs::file_size(input())) / 176400.0;
    state.counters["x_real_time"] = audioSeconds / seconds;
    state.counters["audio_s"] = audioSeconds;
}

// The message box callback discards every message, so a failing conversion shows up only as the
// skipped run.
void ours(benchmark::State& state, const Target& t) {
    const fs::path out = "/tmp/solvane_audio_bench_ours.wav";
    host::ScriptedMessageBox messages([](const std::string&) {});
    builder::audio::ScriptedConversionProgress progress;
    builder::audio::CAudioConverter converter(messages, progress);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The whole input size is passed as the byte count to convert. `SkipWithError` does not
        // leave the loop, which runs once because every benchmark is registered with
        // `Iterations(1)`.
        if (!converter.ConvertPcmFile(input(), out, t.format, fs::file_size(input())))
            state.SkipWithError("conversion failed");
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // With `UseManualTime`, only this measured conversion counts as the iteration's time;
        // constructing the converter does not.
        state.SetIterationTime(seconds);
    }
    report(state, seconds);
    fs::remove(out);
}

void sox(benchmark::State& state, const Target& t) {
    const std::string out = std::string("/tmp/solvane_audio_bench_sox") + t.soxSuffix;
    // Raw input has no header, so sox is told its layout: 44100 Hz, signed 16-bit, stereo,
    // little-endian (`-L`). `-D` turns off dithering.
    std::vector<std::string> argv = {"sox", "-D", "-t", "raw", "-r", "44100", "-e", "signed-integer",
                                     "-b", "16", "-c", "2", "-L", input().string()};
    // The target options come after the input file name, so they apply to the output; the output
    // file name comes last.
    argv.insert(argv.end(), t.soxArgs.begin(), t.soxArgs.end());
    argv.push_back(out);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The measured time includes starting the sox process.
        if (run(argv) != 0) state.SkipWithError("sox failed");
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
    }
    report(state, seconds);
    fs::remove(out);
}

// Runs during static initialization, before the `main` that `BENCHMARK_MAIN` defines, and
// registers an `ours/` and a `sox/` benchmark for each target. They are registered in pairs so
// that both converters run on the same input in the same run.
const bool registered = [] {
    for (const Target& t : targets()) {
        benchmark::RegisterBenchmark((std::string("ours/") + t.name).c_str(), ours, t)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("sox/") + t.name).c_str(), sox, t)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
