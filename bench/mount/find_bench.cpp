// The container search over a tree of 100,000 folders (100 x 1,000, one
// container in every thousandth folder): the whole walk, and the longest
// single step the search dialog takes per turn of its event loop, which
// bounds how long Stop and Cancel can wait for an answer.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "container/format.h"
#include "bench/mount/bench_catalogue.h"
#include "mount/find_files.h"

namespace {

namespace fs = std::filesystem;

class Tree : public mount::bench::Catalogue {
public:
    explicit Tree(int folders) : Catalogue(0) {
        const fs::path top = fs::path(std::getenv("SOLVANE_ROOT")) / "drive_c" / "TREE";
        for (int i = 0; i < folders; ++i) {
            const fs::path folder = top / ("F" + std::to_string(i / 1000)) / ("S" + std::to_string(i % 1000));
            fs::create_directories(folder);
            if (i % 1000 != 7) continue;
            std::string header(container::kContainerTestBytes, '\0');
            header.replace(140, 8, "TWK V1.0");
            std::ofstream(folder / "GAME.TWK", std::ios::binary) << header;
        }
    }
};

constexpr int kFolders = 100000;

void BM_SearchWholeTree(benchmark::State& state) {
    Tree tree(kFolders);
    for (auto _ : state) {
        mount::CFindFiles search;
        search.SearchFolder("C:\\TREE\\");
        if (search.Collected().size() != kFolders / 1000) state.SkipWithError("matches missing");
    }
    state.counters["us_per_folder"] = benchmark::Counter(static_cast<double>(kFolders) * state.iterations() / 1e6,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Microseconds of this thread's processor time: the machine's other load
// does not count, only the work a step does.
double threadMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

void BM_LongestSearchStep(benchmark::State& state) {
    Tree tree(kFolders);
    double longest = 0;
    for (auto _ : state) {
        mount::CFindFiles search;
        search.Begin({"C:\\TREE\\"});
        bool more = true;
        while (more) {
            const double start = threadMicroseconds();
            more = search.Step();
            longest = std::max(longest, threadMicroseconds() - start);
        }
    }
    state.counters["longest_step_cpu_us"] = longest;
}

BENCHMARK(BM_SearchWholeTree)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LongestSearchStep)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
