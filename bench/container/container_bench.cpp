// Block codec benchmark on the shared benchmark data: every 32 KiB block
// compressed on its own, one core; compress MB/s, decode MB/s, ratio and
// random 2048-byte sector reads per second, ours beside LZ4 (default), zlib
// level 1 and zstd level 1 on the same blocks in the same run.
//
// Data: $SOLVANE_BENCH_DATA (default /tmp/solvane-bench) holding disc.iso,
// audio.bin and random.bin from ../shared/bench/make_disc.sh, make_audio.sh
// and make_random.sh. Missing sets are skipped with a note.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "bench/container/codecs.h"
#include "container/file_io.h"
#include "container/format.h"
#include "container/reader.h"
#include "container/writer.h"

namespace {

namespace fs = std::filesystem;
using namespace container;
// Reads per iteration in both read benchmarks. Because the count is the same for ours and the
// peers, their `items_per_second` figures compare directly.
constexpr int kRandomReads = 20000;

// One loaded data file. `name` is the file stem and serves as the key in `figures` and
// `storedBlocks` and as the middle part of each benchmark name.
struct DataSet {
    std::string name;
    fs::path path;
    // `loadDataSets` trims this down to whole sectors.
    std::vector<std::uint8_t> bytes;  // whole sectors only
};

// Blocks as a codec stores them: payloads back to back in a file.
struct Stored {
    // The vectors run in parallel, indexed by block number. `offset` is the block's byte position
    // in `file`, and `length` is its stored size, which is the raw size when `plain` is set.
    // `total` is the sum of the lengths and therefore the file's size.
    std::vector<std::uint64_t> offset;
    std::vector<std::uint32_t> length;
    std::vector<bool> plain;
    std::uint64_t total = 0;
    fs::path file;
};

// One row of the summary. `compressBench` fills `ratio` and `compress`; `Collector` fills `decode`
// and `reads` from the run counters.
struct Figures {
    double ratio = 0, compress = 0, decode = 0, reads = 0;
};

fs::path dataDir() {
    const char* dir = std::getenv("SOLVANE_BENCH_DATA");
    return dir ? fs::path(dir) : fs::path("/tmp/solvane-bench");
}

// The benchmarks are registered with pointers to these elements, so the vector must not grow after
// registration. `main` loads every set before it registers anything.
std::vector<DataSet>& dataSets() {
    static std::vector<DataSet> sets;
    return sets;
}

// Keyed by (data set name, codec name). `operator[]` creates zeroed entries, so a pair that never
// ran prints as zeros in the summary.
std::map<std::pair<std::string, std::string>, Figures>& figures() {
    static std::map<std::pair<std::string, std::string>, Figures> f;
    return f;
}

// Filled by `compressBench` and read by `decodeBench` and `peerReadsBench`. Those two depend on
// the compress benchmark of the same pair having run earlier in the same run.
std::map<std::pair<std::string, std::string>, Stored>& storedBlocks() {
    static std::map<std::pair<std::string, std::string>, Stored> s;
    return s;
}

// Rounds up. 100 KiB in 32 KiB blocks makes three full blocks plus one of 4 KiB, so 4 blocks.
std::size_t blockCount(const DataSet& d) { return (d.bytes.size() + kBlockBytes - 1) / kBlockBytes; }

// Only the last block can be short; in the example above, block 3 is 4096 bytes.
std::size_t blockLength(const DataSet& d, std::size_t b) {
    return std::min<std::size_t>(kBlockBytes, d.bytes.size() - b * kBlockBytes);
}

// Compresses every block once; returns seconds spent compressing.
double compressAll(const DataSet& d, bench::Codec& codec, Stored* keep) {
    std::vector<std::uint8_t> out(codec.bound(kBlockBytes) + 512);
    File file;
    if (keep) {
        // Written as `<data>.<codec>.blocks` in the data folder. `main` removes these files at the
        // end.
        keep->file = dataDir() / (d.name + "." + codec.name() + ".blocks");
        file.create(keep->file);
    }
    double seconds = 0;
    for (std::size_t b = 0; b < blockCount(d); ++b) {
        const std::uint8_t* in = d.bytes.data() + b * kBlockBytes;
        const std::size_t n = blockLength(d, b);
        // Only the codec call is timed; writing the block file is not.
        const auto t0 = std::chrono::steady_clock::now();
        std::size_t c = codec.compress(in, n, out.data(), out.size());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // By the codec interface, a result of `n` or more means the block is stored raw. Clamping
        // to `n` makes `length` and `total` count the raw bytes.
        const bool plain = c >= n;
        if (plain) c = n;
        if (keep) {
            keep->offset.push_back(keep->total);
            keep->length.push_back(static_cast<std::uint32_t>(c));
            keep->plain.push_back(plain);
            // A plain block is copied from the input, so decoding it later is a plain `memcpy`.
            file.writeAt(keep->total, plain ? in : out.data(), c);
            keep->total += c;
        }
    }
    return seconds;
}

void compressBench(benchmark::State& state, const DataSet* d, const std::string& codecName) {
    // `ours` comes from `makeOurs`; any other name takes the matching peer. A name that matches
    // nothing leaves `codec` null.
    auto codec = codecName == "ours" ? bench::makeOurs() : nullptr;
    for (auto& p : bench::makePeers())
        if (p->name() == codecName) codec = std::move(p);
    Stored stored;
    double seconds = 0;
    for (auto _ : state) {
        seconds = compressAll(*d, *codec, &stored);
        state.SetIterationTime(seconds);
    }
    // Our format adds a 2-byte header to every block.
    const double overhead = codecName == "ours" ? 2.0 * blockCount(*d) : 0;
    auto& f = figures()[{d->name, codecName}];
    f.compress = d->bytes.size() / seconds / 1e6;
    // The ratio is stored bytes over input bytes, so smaller is better. For ours, with 1000 blocks
    // and 20,000,000 payload bytes from 32,768,000 input bytes, it is (20,000,000 + 2000) /
    // 32,768,000 ≈ 0.610.
    f.ratio = (stored.total + overhead) / d->bytes.size();
    state.counters["MB/s"] = f.compress;
    state.counters["ratio"] = f.ratio;
    // Moved into the shared map so the decode and read benchmarks can use this codec's block file
    // and index.
    storedBlocks()[{d->name, codecName}] = std::move(stored);
}

void decodeBench(benchmark::State& state, const DataSet* d, const std::string& codecName) {
    auto codec = codecName == "ours" ? bench::makeOurs() : nullptr;
    for (auto& p : bench::makePeers())
        if (p->name() == codecName) codec = std::move(p);
    // The whole block file is read into memory before the timed loop, so decode figures leave out
    // disk I/O.
    const Stored& s = storedBlocks()[{d->name, codecName}];
    std::vector<std::uint8_t> blob(s.total), out(kBlockBytes);
    File file;
    file.openRead(s.file);
    file.readAt(0, blob.data(), blob.size());
    for (auto _ : state) {
        for (std::size_t b = 0; b < s.offset.size(); ++b) {
            const std::size_t n = blockLength(*d, b);
            // A plain block costs a copy of its raw bytes, as it would when served.
            if (s.plain[b]) {
                std::memcpy(out.data(), blob.data() + s.offset[b], n);
            } else if (!codec->decompress(blob.data() + s.offset[b], s.length[b], out.data(), n)) {
                state.SkipWithError(("block " + std::to_string(b) + " does not decode").c_str());
                return;
            }
            // Makes the compiler treat the decoded bytes as used, so the decode is not optimized
            // away.
            benchmark::DoNotOptimize(out.data());
        }
    }
    // Unlike compress, this benchmark lets the library choose the iteration count. `kIsRate`
    // divides the counter by elapsed time, so `MB/s` is input megabytes times iterations per
    // second.
    const double mbs = static_cast<double>(d->bytes.size()) * state.iterations() / 1e6;
    state.counters["MB/s"] = benchmark::Counter(mbs, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(d->bytes.size()) * state.iterations());
}

// Peers: pread the block holding a random sector, decode it whole, copy the sector.
void peerReadsBench(benchmark::State& state, const DataSet* d, const std::string& codecName) {
    // Only peers are looked up here; ours is measured through the container reader in
    // `ourReadsBench`.
    std::unique_ptr<bench::Codec> codec;
    for (auto& p : bench::makePeers())
        if (p->name() == codecName) codec = std::move(p);
    const Stored& s = storedBlocks()[{d->name, codecName}];
    File file;
    file.openRead(s.file);
    std::vector<std::uint8_t> payload(codec->bound(kBlockBytes)), block(kBlockBytes), sector(kSectorBytes);
    std::mt19937 rng(42);
    const std::uint32_t sectors = static_cast<std::uint32_t>(d->bytes.size() / kSectorBytes);
    for (auto _ : state) {
        for (int i = 0; i < kRandomReads; ++i) {
            // The LBA lies in [kFirstStoredSector, sectors). Seed 42 and the same formula as
            // `ourReadsBench` make every codec read the same sector sequence.
            const std::uint32_t lba = kFirstStoredSector + rng() % (sectors - kFirstStoredSector);
            const std::size_t b = lba / kSectorsPerBlock;
            // Each read performs a real positioned read of the stored payload, so file I/O is part
            // of the timing, as in the container reader.
            file.readAt(s.offset[b], payload.data(), s.length[b]);
            if (s.plain[b])
                std::memcpy(block.data(), payload.data(), s.length[b]);
            else
                codec->decompress(payload.data(), s.length[b], block.data(), blockLength(*d, b));
            std::memcpy(sector.data(), block.data() + (lba % kSectorsPerBlock) * kSectorBytes, kSectorBytes);
            benchmark::DoNotOptimize(sector.data());
        }
    }
    // Items are reads, so the library's `items_per_second` is reads per second, which `Collector`
    // copies into `Figures::reads`.
    state.SetItemsProcessed(state.iterations() * kRandomReads);
}

// Ours: through the container reader, on a container the writer made.
void ourReadsBench(benchmark::State& state, const DataSet* d) {
    // Built once and kept in the data folder; later runs reuse the existing file.
    const fs::path twk = dataDir() / (d->name + ".bench.TWK");
    if (!fs::exists(twk)) {
        Header h;
        h.format = kFormatCompressed;
        // `imageSize` is in bytes and `leadOut` in sectors.
        h.imageSize = static_cast<std::uint32_t>(d->bytes.size());
        h.leadOut = h.imageSize / kSectorBytes;
        auto source = ImageFileSource::open(d->path);
        auto w = ContainerWriter::create(twk, h);
        // A failure to open the source, create the container, write the data track or finish the
        // file skips this benchmark.
        if (!source || !w || !(*w)->writeDataTrack(0, *source) || !(*w)->finish()) {
            state.SkipWithError("cannot write the benchmark container");
            return;
        }
    }
    auto reader = ContainerReader::open(twk);
    if (!reader) {
        state.SkipWithError(reader.message().c_str());
        return;
    }
    const std::uint32_t sectors = static_cast<std::uint32_t>(d->bytes.size() / kSectorBytes);
    std::vector<std::uint8_t> sector(kSectorBytes);
    std::mt19937 rng(42);
    for (auto _ : state) {
        for (int i = 0; i < kRandomReads; ++i) {
            // Same seed and range as `peerReadsBench`, so ours reads the same sectors as the
            // peers.
            const std::uint32_t lba = kFirstStoredSector + rng() % (sectors - kFirstStoredSector);
            if (!(*reader)->readSectors(lba, 1, sector)) {
                state.SkipWithError("read failed");
                return;
            }
            benchmark::DoNotOptimize(sector.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kRandomReads);
}

// A missing file is reported and skipped. A file shorter than 64 sectors, or one that cannot be
// read, is skipped without a message. Returns true when at least one set loaded.
bool loadDataSets() {
    for (const char* file : {"disc.iso", "audio.bin", "random.bin"}) {
        DataSet d;
        d.path = dataDir() / file;
        d.name = fs::path(file).stem().string();
        File f;
        if (!f.openRead(d.path)) {
            std::fprintf(stderr, "container_bench: %s missing (make it with ../shared/bench/make_%s.sh); skipped\n",
                         d.path.c_str(), d.name.c_str());
            continue;
        }
        // Rounds down to whole sectors: 10,000 bytes become 8192.
        d.bytes.resize(static_cast<std::size_t>(f.size()) / kSectorBytes * kSectorBytes);
        if (d.bytes.size() < 64 * kSectorBytes || !f.readAt(0, d.bytes.data(), d.bytes.size())) continue;
        dataSets().push_back(std::move(d));
    }
    return !dataSets().empty();
}

// Every value comes from `figures`, so any pair that did not run prints zeros, and the goal ratios
// built on it are meaningless.
void printSummary() {
    std::printf("\n%-8s %-8s %7s %12s %12s %14s\n", "data", "codec", "ratio", "compress", "decode", "sector reads");
    for (const auto& d : dataSets()) {
        for (const char* codec : {"ours", "lz4", "zlib-1", "zstd-1"}) {
            const Figures& f = figures()[{d.name, codec}];
            std::printf("%-8s %-8s %7.3f %8.0f MB/s %7.0f MB/s %12.0f/s\n", d.name.c_str(), codec, f.ratio, f.compress,
                        f.decode, f.reads);
        }
        const Figures& o = figures()[{d.name, "ours"}];
        const Figures& z1 = figures()[{d.name, "zlib-1"}];
        const Figures& zs = figures()[{d.name, "zstd-1"}];
        std::printf("  goals: compress %.0f >= 300 and >= 2.5 x zlib-1 (%.1f x); decode %.0f >= 1200 and >= zstd-1 "
                    "(%.2f x); reads %.0f >= 80000\n",
                    o.compress, o.compress / z1.compress, o.decode, o.decode / zs.decode, o.reads);
    }
}

// Receives each finished run before the console prints it and copies the decode and reads counters
// into `figures`. Compress figures are written directly by `compressBench`.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const std::string name = run.benchmark_name();
            // name: kind/data/codec
            const auto a = name.find('/'), b = name.find('/', a + 1);
            const std::string kind = name.substr(0, a), data = name.substr(a + 1, b - a - 1);
            std::string codec = name.substr(b + 1);
            // The library can append parts to a name, for example `decode/disc/lz4/iterations:1`,
            // so the codec is cut at the next slash, giving `lz4`.
            codec = codec.substr(0, codec.find('/'));
            Figures& f = figures()[{data, codec}];
            if (kind == "decode") f.decode = run.counters.at("MB/s");
            if (kind == "reads") f.reads = run.counters.at("items_per_second");
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

// Compress benchmarks for a data set are registered before its decode and read benchmarks, and
// that order makes `storedBlocks` filled before use. Runs go through `Collector` so the summary
// has every figure.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!loadDataSets()) {
        std::fprintf(stderr, "container_bench: no data sets in %s\n", dataDir().c_str());
        return 1;
    }
    const std::vector<std::string> codecs = {"ours", "lz4", "zlib-1", "zstd-1"};
    for (const auto& d : dataSets()) {
        for (const auto& c : codecs)
            benchmark::RegisterBenchmark(("compress/" + d.name + "/" + c).c_str(), compressBench, &d, c)
                ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        for (const auto& c : codecs)
            benchmark::RegisterBenchmark(("decode/" + d.name + "/" + c).c_str(), decodeBench, &d, c)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("reads/" + d.name + "/ours").c_str(), ourReadsBench, &d)
            ->Unit(benchmark::kMillisecond);
        // Starts at 1 to skip `ours`, which has its own reader-based benchmark above.
        for (std::size_t i = 1; i < codecs.size(); ++i)
            benchmark::RegisterBenchmark(("reads/" + d.name + "/" + codecs[i]).c_str(), peerReadsBench, &d, codecs[i])
                ->Unit(benchmark::kMillisecond);
    }
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary();
    // Only the block files are removed; the `.bench.TWK` containers stay for later runs.
    for (const auto& [key, s] : storedBlocks()) std::filesystem::remove(s.file);
    benchmark::Shutdown();
    return 0;
}
