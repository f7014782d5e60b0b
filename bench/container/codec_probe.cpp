// codec_probe: a fixed, repeatable workload for the block codec, for
// instruction counts under callgrind (wall clock on a shared machine is
// noise) and for proving that a change leaves the compressed stream
// byte-identical: it prints a digest of every payload the compressor makes.
//
//   codec_probe compress FILE [MIB]   compress every 32 KiB block; digest, sizes
//   codec_probe decode FILE [MIB]     compress once, then decode every block 3 times
//   codec_probe reads TWK [COUNT]     random 2048-byte sector reads through the reader

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "container/compressor.h"
#include "container/decoder.h"
#include "container/file_io.h"
#include "container/format.h"
#include "container/reader.h"

namespace {

using namespace container;

// CPU time of this thread: other work on a shared machine does not count.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// FNV-1a over 64 bits: enough to tell two streams apart.
std::uint64_t digest(std::uint64_t h, const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

bool loadFile(const char* path, std::size_t mib, std::vector<std::uint8_t>& bytes) {
    File f;
    if (!f.openRead(path)) {
        std::fprintf(stderr, "codec_probe: cannot open %s\n", path);
        return false;
    }
    std::size_t size = static_cast<std::size_t>(f.size()) / kSectorBytes * kSectorBytes;
    if (mib) size = std::min(size, mib << 20);
    bytes.resize(size);
    if (!f.readAt(0, bytes.data(), size)) {
        std::fprintf(stderr, "codec_probe: cannot read %s\n", path);
        return false;
    }
    return true;
}

struct Block {
    std::vector<std::uint8_t> payload;  // empty when stored plain
};

int runCodec(const char* path, std::size_t mib, bool decode) {
    std::vector<std::uint8_t> in;
    if (!loadFile(path, mib, in)) return 1;
    CompressWorkArea work;
    std::vector<std::uint8_t> out(compressBound(kBlockBytes));
    std::vector<Block> blocks;
    std::uint64_t h = 0xcbf29ce484222325ull, total = 0;
    std::size_t plain = 0;
    double compressSeconds = 0;
    for (std::size_t at = 0; at < in.size(); at += kBlockBytes) {
        const std::size_t n = std::min<std::size_t>(kBlockBytes, in.size() - at);
        const double t0 = cpuSeconds();
        const std::size_t c = compressBlock(out, {in.data() + at, n}, work);
        compressSeconds += cpuSeconds() - t0;
        Block b;
        if (c < n) {
            h = digest(h, out.data(), c);
            b.payload.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c));
            total += c;
        } else {
            ++plain;
            total += n;
        }
        if (decode) blocks.push_back(std::move(b));
    }
    std::printf("blocks %zu plain %zu payload bytes %llu digest %016llx (compress %.0f MB/s)\n",
                (in.size() + kBlockBytes - 1) / kBlockBytes, plain, static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(h), in.size() / compressSeconds / 1e6);
    if (!decode) return 0;
    std::vector<std::uint8_t> dst(kBlockBytes);
    double decodeSeconds = 0;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (blocks[i].payload.empty()) continue;
            const std::size_t n = std::min<std::size_t>(kBlockBytes, in.size() - i * kBlockBytes);
            const double t0 = cpuSeconds();
            const int r = decompressBlock(blocks[i].payload.data(), blocks[i].payload.size(), dst.data(), dst.size());
            decodeSeconds += cpuSeconds() - t0;
            if (r != static_cast<int>(n) || std::memcmp(dst.data(), in.data() + i * kBlockBytes, n) != 0) {
                std::fprintf(stderr, "codec_probe: block %zu does not decode to its input (%d)\n", i, r);
                return 1;
            }
        }
    }
    std::printf("decoded %zu blocks 3 times (%.0f MB/s)\n", blocks.size() - plain,
                3.0 * (blocks.size() - plain) * kBlockBytes / decodeSeconds / 1e6);
    return 0;
}

int runReads(const char* path, int count) {
    auto reader = ContainerReader::open(path);
    if (!reader) {
        std::fprintf(stderr, "codec_probe: %s\n", reader.message().c_str());
        return 1;
    }
    const ReaderTrack& t = (*reader)->tracks().front();
    std::vector<std::uint8_t> sector(kSectorBytes);
    std::mt19937 rng(42);
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t lba = t.entry.start + rng() % (t.storedEnd - t.entry.start);
        if (!(*reader)->readSectors(lba, 1, sector)) {
            std::fprintf(stderr, "codec_probe: reading sector %u failed\n", lba);
            return 1;
        }
        h = digest(h, sector.data(), sector.size());
    }
    std::printf("reads %d digest %016llx\n", count, static_cast<unsigned long long>(h));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: codec_probe compress|decode FILE [MIB] | codec_probe reads TWK [COUNT]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const long arg = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 0;
    if (mode == "compress" || mode == "decode") return runCodec(argv[2], static_cast<std::size_t>(arg), mode == "decode");
    if (mode == "reads") return runReads(argv[2], arg > 0 ? static_cast<int>(arg) : 20000);
    std::fprintf(stderr, "codec_probe: unknown mode %s\n", mode.c_str());
    return 2;
}
