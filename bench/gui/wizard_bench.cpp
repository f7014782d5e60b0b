// The progress page building a compressed 650 MB data disc
// (../shared/bench/make_disc.sh, 620 MiB, as a cue sheet over the ISO) from
// an image-backed source drive on the Windows NT path, with the window up
// (offscreen). A zero-interval timer fires on every turn of the event loop;
// the figures are the longest gap between two turns during the build and
// the 99th percentile, against the goal of answering input within 100 ms.
// Beside it, the same build with a page that never pumps, for the cost of
// keeping the window alive.
//
// Data: $SOLVANE_BENCH_DATA/disc650.iso (default /tmp/solvane-bench), made
// with make_disc.sh when missing.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "builder/cd/cd_test_support.h"
#include "builder/cd/disc_analysis.h"
#include "builder/gui/progress_page.h"
#include "host/drives/dos_path.h"
#include "host/drives/drives.h"
#include "host/win/process.h"
#include "bench/support/disc_in_drive.h"
#include "bench/support/quiet_page.h"

namespace {

namespace fs = std::filesystem;
using namespace builder;

using Setup = bench::DiscInDrive;

Setup& setup() { return bench::discInDriveG("wizard"); }

engine::BuildJob benchJob() {
    host::ConsoleMessageBox messages;
    cd::FastClock clock;
    cd::CdAccess access(messages, clock);
    engine::BuildJob job = engine::NewJob(false);
    job.disc.driveNumber = 'G' - 0x40;
    cd::RecordingProgress analysis;
    if (cd::AnalyseDisc(access, job.disc, analysis) != cd::AnalysisResult::Done) std::abort();
    job.disc.volumeLabel = host::Drives::volumeLabel('G').value_or("");
    engine::CountTracks(job);
    job.compression = 1;
    job.containerPath = "C:\\BENCH.TWK";
    return job;
}

void BM_ProgressPageResponsiveness(benchmark::State& state) {
    auto& s = setup();
    cd::testing::SystemPath path(true, 'G');
    const engine::BuildJob job = benchJob();
    std::vector<double> gaps;
    for (auto _ : state) {
        engine::JobQueue queue;
        queue.add(job);
        gui::CBuildProgressPage page(queue, engine::BuildOptions{engine::kStartImmediately}, s.area);
        QElapsedTimer clock;
        qint64 last = -1;
        QTimer turn;
        QObject::connect(&turn, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (page.engine().audioState() == 1 && last >= 0) gaps.push_back((now - last) / 1e6);
            last = now;
        });
        clock.start();
        turn.start(0);
        std::optional<QPoint> position;
        if (page.run(position) != 1) state.SkipWithError("build failed");
        turn.stop();
        fs::remove(*host::DosPath::toHost(job.containerPath));
    }
    std::sort(gaps.begin(), gaps.end());
    state.SetBytesProcessed(static_cast<std::int64_t>(s.bytes) * state.iterations());
    state.counters["turns"] = static_cast<double>(gaps.size());
    state.counters["max_gap_ms"] = gaps.empty() ? 0 : gaps.back();
    state.counters["p99_gap_ms"] = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100];
    state.counters["goal_ms"] = 100;
}

void BM_WithoutWindow(benchmark::State& state) {
    auto& s = setup();
    cd::testing::SystemPath path(true, 'G');
    const engine::BuildJob job = benchJob();
    host::ConsoleMessageBox messages;
    cd::SystemClock clock;
    cd::CdAccess access(messages, clock);
    audio::ScriptedConversionProgress conversion;
    audio::CAudioConverter converter(messages, conversion);
    bench::QuietPage page;
    for (auto _ : state) {
        engine::JobQueue queue;
        queue.add(job);
        engine::BuildEngine builder({queue, engine::BuildOptions{engine::kStartImmediately}, access, converter, page,
                                     messages, clock, s.area});
        if (builder.BuildAll() != engine::PageResult::Finished) state.SkipWithError("build failed");
        fs::remove(*host::DosPath::toHost(job.containerPath));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(s.bytes) * state.iterations());
}

BENCHMARK(BM_ProgressPageResponsiveness)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_WithoutWindow)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
