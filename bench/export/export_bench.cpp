// `twk export` (a cue sheet and raw 2352-byte sectors with EDC and parity)
// against `twk extract` (plain 2048-byte sectors) of the same container of
// the 650 MB data disc (../shared/bench/make_disc.sh, 620 MiB), plain and
// compressed. The two run in turn, three rounds, so the machine's load
// falls on both alike; the median seconds, their ratio (goal: export within
// 1.5 x extract) and the load average before and after are printed.
//
// Data: $SOLVANE_BENCH_DATA/disc650.iso (default /tmp/solvane-bench), made
// with make_disc.sh when missing; the containers and outputs go to a
// temporary folder that is removed at the end.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_disc.h"
#include "bench/support/median.h"
#include "bench/support/spawn.h"

namespace {

using bench::median;

namespace fs = std::filesystem;

struct Area {
    fs::path dir, iso;
    std::uint64_t bytes = 0;
    ~Area() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

Area& area() {
    static Area a = [] {
        Area r;
        r.iso = bench::benchDiscIso();
        r.bytes = fs::file_size(r.iso);
        std::string pattern = "/tmp/solvane-export-bench-XXXXXX";
        r.dir = ::mkdtemp(pattern.data());
        const std::string twk = std::string(SOLVANE_BIN_DIR) + "/twk";
        if (bench::run({twk, "create", r.iso.string(), (r.dir / "PLAIN.TWK").string()}) != 0 ||
            bench::run({twk, "create", "--compress", r.iso.string(), (r.dir / "PACKED.TWK").string()}) != 0)
            std::abort();
        return r;
    }();
    return a;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::map<std::string, std::vector<double>>& seconds() {
    static std::map<std::string, std::vector<double>> s;
    return s;
}

// One run of `twk VERB CONTAINER OUT`; the output is removed afterwards.
double runTwk(const std::string& verb, const std::string& container) {
    const Area& a = area();
    const fs::path out = a.dir / (verb == "export" ? "out.cue" : "out.iso");
    const std::string twk = std::string(SOLVANE_BIN_DIR) + "/twk";
    const auto start = std::chrono::steady_clock::now();
    const int status = bench::run({twk, verb, (a.dir / container).string(), out.string()});
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::error_code ec;
    fs::remove(out, ec);
    fs::remove(a.dir / "out.bin", ec);
    return status == 0 ? took : -1;
}

// Round r: extract then export of one container (both kinds in one benchmark
// so they alternate).
void BM_Round(benchmark::State& state, std::string container) {
    const Area& a = area();
    for (auto _ : state) {
        for (const char* verb : {"extract", "export"}) {
            const double took = runTwk(verb, container);
            if (took < 0) state.SkipWithError((std::string("twk ") + verb + " failed").c_str());
            seconds()[std::string(verb) + " " + container].push_back(took);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(a.bytes) * 2 * state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    area();
    const std::string before = loadAverage();
    for (const char* container : {"PLAIN.TWK", "PACKED.TWK"})
        benchmark::RegisterBenchmark((std::string("extract_then_export/") + container).c_str(), BM_Round,
                                     std::string(container))
            ->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nLoad average before: %s, after: %s (2 processors here)\n", before.c_str(), loadAverage().c_str());
    std::printf("Median seconds of 3 alternating runs, %.0f MB disc:\n", static_cast<double>(area().bytes) / 1e6);
    for (const auto& [name, runs] : seconds()) std::printf("  %-22s %7.2f s\n", name.c_str(), median(runs));
    for (const char* container : {"PLAIN.TWK", "PACKED.TWK"}) {
        const double extract = median(seconds()[std::string("extract ") + container]);
        const double exported = median(seconds()[std::string("export ") + container]);
        std::printf("export over extract, %s: %.2f x (goal <= 1.5)\n", container, extract > 0 ? exported / extract : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
