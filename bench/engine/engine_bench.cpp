// The build engine copying a 650 MB data disc (../shared/bench/make_disc.sh,
// 620 MiB, as a cue sheet over the ISO) from an image-backed source drive
// into a container, plain and compressed, on the Windows NT path (the drive's
// own device) and the Windows 95 path (requests through \\.\solmount), the
// compressed NT build with 1, 2 and 4 compressing threads. Beside it in the
// same run: `twk create --compress` of the same ISO with 1, 2 and 4 threads,
// and the tools a user would pick instead on the same ISO: zstd -1 -T0,
// qemu-img convert to a compressed qcow2 image (zlib and zstd clusters),
// lz4 -1 and gzip -1; and the 52x drive's limit of 7.8 MB/s. Figures are MB
// of disc per second; the ratios the goals name are printed at the end.
//
// Data: $SOLVANE_BENCH_DATA/disc650.iso (default /tmp/solvane-bench), made
// with make_disc.sh when missing.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>

#include "builder/audio/audio_converter.h"
#include "builder/cd/cd_test_support.h"
#include "builder/cd/disc_analysis.h"
#include "builder/engine/build_engine.h"
#include "host/drives/dos_path.h"
#include "host/drives/drives.h"
#include "host/win/process.h"
#include "bench/support/disc_in_drive.h"
#include "bench/support/quiet_page.h"

namespace {

namespace fs = std::filesystem;
using namespace builder;

constexpr double kDrive52x = 7.8e6;

// Seconds of each benchmark by name, for the ratios at the end.
std::map<std::string, double>& seconds() {
    static std::map<std::string, double> s;
    return s;
}

double timed(const std::function<bool()>& work, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using Setup = bench::DiscInDrive;

bool run(const std::vector<std::string>& argv) { return bench::runCommand(argv); }

Setup& setup() { return bench::discInDriveG("engine"); }


void BM_Build(benchmark::State& state) {
    auto& s = setup();
    const bool nt = state.range(0) != 0, compress = state.range(1) != 0;
    const auto workers = static_cast<unsigned>(state.range(2));
    cd::testing::SystemPath path(nt, 'G');
    host::ConsoleMessageBox messages;
    cd::SystemClock clock;
    cd::CdAccess access(messages, clock);
    audio::ScriptedConversionProgress conversion;
    audio::CAudioConverter converter(messages, conversion);
    bench::QuietPage page;
    engine::JobQueue queue;
    engine::BuildEngine builder(
        engine::EngineContext{queue, engine::BuildOptions{engine::kStartImmediately}, access, converter, page, messages,
                              clock, s.area});
    builder.setCompressionWorkers(workers);
    engine::BuildJob job = engine::NewJob(false);
    job.disc.driveNumber = 'G' - 0x40;
    cd::RecordingProgress analysis;
    if (cd::AnalyseDisc(access, job.disc, analysis) != cd::AnalysisResult::Done) state.SkipWithError("analysis failed");
    job.disc.volumeLabel = host::Drives::volumeLabel('G').value_or("");
    engine::CountTracks(job);
    job.compression = compress ? 1 : 0;
    job.containerPath = "C:\\BENCH.TWK";
    const fs::path container = *host::DosPath::toHost(job.containerPath);
    std::uint64_t stored = 0;
    double took = 0;
    for (auto _ : state) {
        queue.add(job);
        bool ok = false;
        took = timed([&] { return builder.BuildAll() == engine::PageResult::Finished; }, ok);
        if (!ok) state.SkipWithError("build failed");
        stored = fs::file_size(container);
        fs::remove(container);
    }
    seconds()[std::string("build ") + (nt ? "nt" : "95") + (compress ? " compressed x" + std::to_string(workers) : " plain")] = took;
    state.SetBytesProcessed(static_cast<std::int64_t>(s.bytes) * state.iterations());
    state.counters["ratio"] = static_cast<double>(stored) / static_cast<double>(s.bytes);
    state.counters["x52x"] = benchmark::Counter(static_cast<double>(s.bytes) * state.iterations() / kDrive52x,
                                                benchmark::Counter::kIsRate);
}

// A command over the ISO (@ISO@) writing @OUT@, which is removed afterwards;
// the ratio counter is its size over the ISO's.
void BM_Tool(benchmark::State& state, const std::string& name, const std::string& command) {
    auto& s = setup();
    const fs::path out = s.area / "tool.out";
    auto expand = [&](std::string c) {
        for (auto [key, value] : {std::pair<std::string, std::string>{"@ISO@", s.iso.string()}, {"@OUT@", out.string()},
                                  {"@BIN@", SOLVANE_BIN_DIR}})
            for (std::size_t at; (at = c.find(key)) != std::string::npos;) c.replace(at, key.size(), value);
        return c;
    };
    double took = 0;
    std::uint64_t stored = 0;
    for (auto _ : state) {
        bool ok = false;
        took = timed([&] { return run({"sh", "-c", expand(command)}); }, ok);
        if (!ok) state.SkipWithError((name + " failed").c_str());
        std::error_code ec;
        stored = fs::exists(out) ? fs::file_size(out) : 0;
        fs::remove(out, ec);
    }
    seconds()[name] = took;
    state.SetBytesProcessed(static_cast<std::int64_t>(s.bytes) * state.iterations());
    state.counters["ratio"] = static_cast<double>(stored) / static_cast<double>(s.bytes);
}

void printRatios() {
    auto& t = seconds();
    auto ratio = [&](const std::string& a, const std::string& b) {
        return t.count(a) && t.count(b) && t[a] > 0 ? t[b] / t[a] : 0.0;
    };
    std::printf("\nSeconds in this run:\n");
    for (const auto& [name, s] : t) std::printf("  %-40s %7.2f s\n", name.c_str(), s);
    std::printf("Compressed NT build, 2 threads over 1: %.2f x (goal >= 1.8); 4 threads over 1: %.2f x\n",
                ratio("build nt compressed x2", "build nt compressed x1"),
                ratio("build nt compressed x4", "build nt compressed x1"));
    const std::string twk = "twk create --compress";
    std::printf("%s against qemu-img zstd: %.2f x (goal >= 2); against zstd -1 -T0: %.2f x (goal >= 1)\n",
                twk.c_str(), ratio(twk, "qemu-img convert -c zstd"), ratio(twk, "zstd -1 -T0"));
    std::printf("%s, one thread per processor (%u) over 1: %.2f x; 4 over 1: %.2f x\n", twk.c_str(),
                std::max(1u, std::thread::hardware_concurrency()), ratio(twk, twk + " x1"), ratio(twk + " x4", twk + " x1"));
}

void BM_Drive52x(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kDrive52x);
    state.counters["MB/s"] = kDrive52x / 1e6;
}

BENCHMARK(BM_Build)->ArgNames({"nt", "compressed", "workers"})
    ->Args({1, 1, 1})->Args({1, 1, 2})->Args({1, 1, 4})->Args({1, 0, 0})->Args({0, 1, 0})->Args({0, 0, 0})
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

const std::pair<const char*, const char*> kTools[] = {
    {"twk create --compress x1", "@BIN@/twk create --compress --workers 1 @ISO@ @OUT@"},
    {"twk create --compress", "@BIN@/twk create --compress @ISO@ @OUT@"},
    {"twk create --compress x4", "@BIN@/twk create --compress --workers 4 @ISO@ @OUT@"},
    {"zstd -1 -T0", "zstd -q -1 -T0 -f @ISO@ -o @OUT@"},
    {"qemu-img convert -c zstd", "qemu-img convert -c -O qcow2 -o compression_type=zstd @ISO@ @OUT@"},
    {"qemu-img convert -c zlib", "qemu-img convert -c -O qcow2 @ISO@ @OUT@"},
    {"lz4 -1", "lz4 -q -1 -f @ISO@ @OUT@"},
    {"gzip -1", "gzip -1 -c @ISO@ > @OUT@"},
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (const auto& [name, command] : kTools)
        benchmark::RegisterBenchmark(("tool/" + std::string(name)).c_str(), BM_Tool, name, command)
            ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
    benchmark::RegisterBenchmark("drive/52x", BM_Drive52x)->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    printRatios();
    benchmark::Shutdown();
    return 0;
}
