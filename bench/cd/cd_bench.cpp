// Sector-by-sector reads of a 650 MB disc image attached as a source drive:
//  - dd of the .bin file (the floor: the bytes straight from the file system),
//  - the image backend directly (host::cd::CdDrive),
//  - CdAccess::ReadSectors, one sector per call as the analysis reads, on the
//    Windows NT path (\\.\G: device) and the Windows 95 path (\\.\solmount),
//  - the same with the build engine's 16-sector blocks.
// Every figure is bytes of user data per second; compare them as ratios.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "builder/cd/cd_access.h"
#include "builder/cd/cd_test_support.h"
#include "host/drives/cd_drive.h"
#include "host/drives/drives.h"
#include "host/win/process.h"

namespace {

namespace fs = std::filesystem;

struct Setup {
    fs::path area, cue, bin;
    std::uint32_t sectors = 0;
};

Setup& setup() {
    static Setup s = [] {
        Setup r;
        char pattern[] = "/tmp/solvane-cd-bench-XXXXXX";
        r.area = ::mkdtemp(pattern);
        setenv("SOLVANE_ROOT", (r.area / "root").c_str(), 1);
        host::Drives::ensureDefaults();
        r.cue = r.area / "big.cue";
        r.bin = r.area / "big.bin";
        auto p = host::Process::start({std::string(SOLVANE_BIN_DIR) + "/mkdisc", "-k", "data", "--filler-mib", "640",
                                       "-o", r.cue.string()});
        if (!p || p->wait() != 0) std::abort();
        host::Drives::setRawTarget('G', r.cue);
        host::Drives::setType('G', host::DRIVE_CDROM);
        r.sectors = static_cast<std::uint32_t>(fs::file_size(r.bin) / 2352);
        return r;
    }();
    return s;
}

void report(benchmark::State& state, std::uint64_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_DdBinFile(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        auto p = host::Process::start({"dd", "if=" + s.bin.string(), "of=/dev/null", "bs=" + std::to_string(state.range(0)),
                                       "status=none"});
        if (!p || p->wait() != 0) state.SkipWithError("dd failed");
    }
    report(state, fs::file_size(s.bin));
}

void BM_ImageDrive(benchmark::State& state) {
    auto& s = setup();
    auto drive = host::cd::openImageDrive(s.cue, nullptr);
    unsigned char sector[2048];
    for (auto _ : state)
        for (std::uint32_t lba = 0; lba < s.sectors; ++lba)
            if (drive->readCooked(lba, sector) != host::ERROR_SUCCESS) state.SkipWithError("read failed");
    report(state, std::uint64_t{s.sectors} * 2048);
}

void BM_CdAccess(benchmark::State& state) {
    auto& s = setup();
    const bool nt = state.range(0) != 0;
    const auto perCall = static_cast<std::uint32_t>(state.range(1));
    builder::cd::testing::SystemPath path(nt, 'G');
    host::ConsoleMessageBox boxes;
    builder::cd::FastClock clock;
    builder::cd::CdAccess access(boxes, clock);
    std::vector<unsigned char> buffer(perCall * 2048);
    const std::uint32_t first = 16;  // Windows 95 never requests the system area
    for (auto _ : state)
        for (std::uint32_t lba = first; lba + perCall <= s.sectors; lba += perCall)
            if (!access.ReadSectors('G', lba, perCall, buffer.data(), builder::cd::ReadMode::Data)) {
                state.SkipWithError("ReadSectors failed");
                break;
            }
    report(state, std::uint64_t{(s.sectors - first) / perCall * perCall} * 2048);
}

BENCHMARK(BM_DdBinFile)->Arg(2352)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ImageDrive)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CdAccess)->ArgNames({"nt", "sectors"})->Args({1, 1})->Args({0, 1})->Args({1, 16})->Args({0, 16})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    setup();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(setup().area, ec);
    return 0;
}
