// Start-up of the mount manager's document: construction with the catalogue
// load (ContainerIndex, Default Mounts, every entry's header) and the restore
// of ContainerFiles, for catalogues of 10, 1,000 and 10,000 containers.
//
// Beside it, the floor that no catalogue can go below: opening each file by
// its DOS path, reading its 152 header bytes and looking up its folder entry.
// Both report their cost per container and a fitted complexity, which must
// come out linear (O(N)).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "container/format.h"
#include "common/drive_discovery.h"
#include "common/product_key.h"
#include "host/ipc/device_server.h"
#include "host/drives/drives.h"
#include "host/drives/files.h"
#include "host/win/message_box.h"
#include "host/registry/registry.h"
#include "host/root/root.h"
#include "host/registry/system.h"
#include "mount/dos_file.h"
#include "mount/mount_doc.h"
#include "bench/mount/bench_catalogue.h"

namespace {

using mount::bench::Catalogue;
using mount::bench::NoMessages;
namespace fs = std::filesystem;

void BM_DocumentStartUp(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Catalogue catalogue(n);
    NoMessages messages;
    for (auto _ : state) {
        auto doc = std::make_unique<mount::CMountDoc>(messages, host::VER_PLATFORM_WIN32_WINDOWS);
        benchmark::DoNotOptimize(doc->EntryCount());
        if (doc->EntryCount() != n || !doc->UnitHasEntry(1)) state.SkipWithError("catalogue not loaded");
        state.PauseTiming();
        doc.reset();  // stores the catalogue; not part of start-up
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
    state.counters["us_per_container"] =
        benchmark::Counter(static_cast<double>(n) * state.iterations() / 1e6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_HeaderReadFloor(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Catalogue catalogue(n);
    std::array<char, container::kContainerTestBytes> header{};
    for (auto _ : state) {
        for (const std::string& path : catalogue.paths()) {
            mount::FilePtr file = mount::openDosFile(path, "rb");
            benchmark::DoNotOptimize(std::fread(header.data(), 1, header.size(), file.get()));
            benchmark::DoNotOptimize(host::Files::stat(path));
        }
    }
    state.SetComplexityN(n);
    state.counters["us_per_container"] =
        benchmark::Counter(static_cast<double>(n) * state.iterations() / 1e6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_DocumentStartUp)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_HeaderReadFloor)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
