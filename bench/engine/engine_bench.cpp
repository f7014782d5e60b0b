// The build engine copying a 650 MB data disc (../shared/bench/make_disc.sh,
// 620 MiB, as a cue sheet over the ISO) from an image-backed source drive
// into a container, plain and compressed, on the Windows NT path (the drive's
// own device) and the Windows 95 path (requests through \\.\solmount). Beside
// it in the same run: lz4 -1 and gzip -1 compressing the same ISO (peers),
// and the 52x drive's limit of 7.8 MB/s. Figures are MB of disc per second.
//
// Data: $SOLVANE_BENCH_DATA/disc650.iso (default /tmp/solvane-bench), made
// with make_disc.sh when missing.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "builder/audio/audio_converter.h"
#include "builder/cd/cd_test_support.h"
#include "builder/cd/disc_analysis.h"
#include "builder/engine/build_engine.h"
#include "host/dos_path.h"
#include "host/drives.h"
#include "host/process.h"

namespace {

namespace fs = std::filesystem;
using namespace builder;

constexpr double kDrive52x = 7.8e6;

struct Setup {
    fs::path area, iso, cue;
    std::uint64_t bytes = 0;
};

bool run(const std::vector<std::string>& argv) {
    auto p = host::Process::start(argv);
    return p && p->wait() == 0;
}

Setup& setup() {
    static Setup s = [] {
        Setup r;
        const char* data = std::getenv("SOLVANE_BENCH_DATA");
        const fs::path dir = data ? data : "/tmp/solvane-bench";
        fs::create_directories(dir);
        r.iso = dir / "disc650.iso";
        if (!fs::exists(r.iso) && !run({"bash", std::string(SOLVANE_SHARED_BENCH) + "/make_disc.sh", r.iso.string(), "620"}))
            std::abort();
        r.bytes = fs::file_size(r.iso);
        char pattern[] = "/tmp/solvane-engine-bench-XXXXXX";
        r.area = ::mkdtemp(pattern);
        setenv("SOLVANE_ROOT", (r.area / "root").c_str(), 1);
        host::Drives::ensureDefaults();
        // A cue sheet names files in its own folder only.
        r.cue = r.area / "disc.cue";
        std::error_code ec;
        fs::create_hard_link(r.iso, r.area / "disc.iso", ec);
        if (ec) fs::create_symlink(r.iso, r.area / "disc.iso");
        std::ofstream(r.cue) << "FILE \"disc.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
        host::Drives::setRawTarget('G', r.cue);
        host::Drives::setType('G', host::DRIVE_CDROM);
        return r;
    }();
    return s;
}

class QuietPage : public engine::BuildPagePort {
public:
    void pumpMessages() override {}
    void startJob(const engine::BuildJob&) override {}
    void setDataStatus(std::string_view) override {}
    void setAudioStatus(std::string_view) override {}
    void showProgress(const engine::BuildJob&, bool) override {}
    void showComplete(const engine::BuildJob&) override {}
    void startTrack(const engine::BuildJob&, std::size_t, int) override {}
    void setTitle(std::string_view) override {}
    void showSummary(const engine::SummaryRecord&) override {}
};

void BM_Build(benchmark::State& state) {
    auto& s = setup();
    const bool nt = state.range(0) != 0, compress = state.range(1) != 0;
    cd::testing::SystemPath path(nt, 'G');
    host::ConsoleMessageBox messages;
    cd::SystemClock clock;
    cd::CdAccess access(messages, clock);
    audio::ScriptedConversionProgress conversion;
    audio::CAudioConverter converter(messages, conversion);
    QuietPage page;
    engine::JobQueue queue;
    engine::BuildEngine builder(
        engine::EngineContext{queue, engine::BuildOptions{engine::kStartImmediately}, access, converter, page, messages,
                              clock, s.area});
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
    for (auto _ : state) {
        queue.add(job);
        if (builder.BuildAll() != engine::PageResult::Finished) state.SkipWithError("build failed");
        stored = fs::file_size(container);
        fs::remove(container);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(s.bytes) * state.iterations());
    state.counters["ratio"] = static_cast<double>(stored) / static_cast<double>(s.bytes);
    state.counters["x52x"] = benchmark::Counter(static_cast<double>(s.bytes) * state.iterations() / kDrive52x,
                                                benchmark::Counter::kIsRate);
}

void BM_Peer(benchmark::State& state, const std::string& tool) {
    auto& s = setup();
    for (auto _ : state)
        if (!run({"sh", "-c", tool + " -1 -c '" + s.iso.string() + "' > /dev/null"})) state.SkipWithError("peer failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(s.bytes) * state.iterations());
}

void BM_Drive52x(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kDrive52x);
    state.counters["MB/s"] = kDrive52x / 1e6;
}

BENCHMARK(BM_Build)->ArgNames({"nt", "compressed"})->Args({1, 1})->Args({1, 0})->Args({0, 1})->Args({0, 0})
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Peer, lz4, std::string("lz4"))->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Peer, gzip, std::string("gzip"))->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Drive52x)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
