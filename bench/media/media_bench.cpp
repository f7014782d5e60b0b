// Reading every file of the benchmark data disc (../shared/bench/make_disc.sh)
// through the folders where soldrive shows a drive's files: (a) a plain and
// (b) a compressed container, beside (c) the same ISO mounted by fuseiso and
// (d) a copy of its files on the local disc, in one run. Ratios to (c) are
// printed at the end; the goal for (a) and (b) is 1.5.
//
// Each file is read front to back in 1 MiB reads, with its cached pages
// dropped before (posix_fadvise), so every round reads through the file
// system rather than from the page cache. Needs root (FUSE) and fuseiso.
// The disc is $SOLVANE_BENCH_DISC, else /tmp/solvane-bench/disc.iso.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/median.h"
#include "common/drive_service.h"
#include "common/product_key.h"
#include "bench/support/spawn.h"
#include "host/registry/registry.h"
#include "host/root/root.h"
#include "host/registry/system.h"

namespace {

using bench::median;

namespace fs = std::filesystem;

using bench::run;
using bench::spawn;

// This owns everything prepare creates. The destructor detaches the fuseiso mount (so a busy mount
// still goes), stops and reaps soldrive, and then deletes the area. A field that is still empty or
// -1 skips its step, so a prepare that fails halfway is cleaned up too.
struct Setup {
    fs::path area, disc, plain, compressed, fuseiso, local;
    pid_t soldrive = -1;
    std::string error;
    ~Setup() {
        if (!fuseiso.empty()) ::umount2(fuseiso.c_str(), MNT_DETACH);
        if (soldrive > 0) kill(soldrive, SIGTERM), waitpid(soldrive, nullptr, 0);
        std::error_code ec;
        if (!area.empty()) fs::remove_all(area, ec);
    }
};

// main sets this only after prepare succeeds. BM_Round reads its paths.
Setup* g_setup = nullptr;
// There is one time per round for each tree. std::map sorts by name, and the names start "(a)" to
// "(d)", so the report lists them in that order.
std::map<std::string, std::vector<double>> g_seconds;
// This is the size of the first tree read, and every later tree must read the same count.
std::uint64_t g_bytes = 0;

template <class F>
bool waitFor(F done) {
    // Polls up to 3000 times at 20 ms, about a minute, then returns one last check.
    for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
}

bool makeInputs(Setup& s) {
    const char* given = std::getenv("SOLVANE_BENCH_DISC");
    s.disc = given ? fs::path(given) : fs::path("/tmp/solvane-bench/disc.iso");
    const fs::path bin = SOLVANE_BIN_DIR;
    if (!fs::exists(s.disc)) {
        fs::create_directories(s.disc.parent_path());
        const fs::path script = fs::path(SOLVANE_SOURCE_DIR) / ".." / "shared" / "bench" / "make_disc.sh";
        std::fprintf(stderr, "making the data disc %s with %s ...\n", s.disc.c_str(), script.c_str());
        // The comma operator records the error and then returns false. The same pattern is used
        // throughout prepare.
        if (run({"bash", script.string(), s.disc.string()}) != 0) return s.error = "cannot make " + s.disc.string(), false;
    }
    // For disc.iso this gives disc_plain.twk and disc_compressed.twk beside it. Existing files are
    // reused, so twk runs only once per disc.
    s.plain = s.disc.parent_path() / (s.disc.stem().string() + "_plain.twk");
    s.compressed = s.disc.parent_path() / (s.disc.stem().string() + "_compressed.twk");
    if (!fs::exists(s.plain) && run({(bin / "twk").string(), "create", s.disc.string(), s.plain.string()}) != 0)
        return s.error = "cannot make " + s.plain.string(), false;
    if (!fs::exists(s.compressed) &&
        run({(bin / "twk").string(), "create", "--compress", s.disc.string(), s.compressed.string()}) != 0)
        return s.error = "cannot make " + s.compressed.string(), false;
    return true;
}

bool prepare(Setup& s) {
    if (!makeInputs(s)) return false;
    std::string area = (fs::temp_directory_path() / "solvane-media-bench-XXXXXX").string();
    if (!mkdtemp(area.data())) return s.error = "no temporary folder", false;
    s.area = area;
    // This is set before any registry write below.
    setenv("SOLVANE_ROOT", (s.area / "root").c_str(), 1);
    host::System::setKind(host::VER_PLATFORM_WIN32_WINDOWS);
    // Creates two entries, keys ending "00" and "10", with the letter strings "DD" and "EE".
    for (int i = 0; i < 2; ++i)
        host::RegKey::create(host::HKEY_LOCAL_MACHINE, std::string("Enum\\ESDI\\VIRTUAL__CD-ROM_DRIVE____\\ROOT&ADAPTER&0000") +
                                                           static_cast<char>('0' + i) + "0")
            .setString("UserDriveLetterAssignment", i == 0 ? "DD" : "EE");
    // Lists the plain container first and the compressed one second. BM_Round reads them under D:
    // and E: respectively.
    host::RegKey::create(host::HKEY_LOCAL_MACHINE, common::kProductKey)
        .setString(common::kContainerFiles, s.plain.string() + ";" + s.compressed.string() + ";");
    s.soldrive = spawn({(SOLVANE_BIN_DIR + std::string("/soldrive")), "--foreground", "--exit-with-parent"});
    s.fuseiso = s.area / "fuseiso";
    fs::create_directories(s.fuseiso);
    // run gives the command's exit status, and anything but 0 fails the setup.
    if (run({"fuseiso", s.disc.string(), s.fuseiso.string()}) != 0) return s.error = "fuseiso failed", false;
    if (!waitFor([&] { return host::isMountPoint(host::mediaPath('D')) && host::isMountPoint(host::mediaPath('E')); }))
        return s.error = "soldrive did not mount the files of D: and E:", false;
    s.local = s.area / "local";
    std::fprintf(stderr, "copying the disc's files to %s ...\n", s.local.c_str());
    // The local copy comes from the fuseiso mount, so (c) and (d) hold the same files. The sync
    // flushes the copy's writes before any timing starts.
    fs::copy(s.fuseiso, s.local, fs::copy_options::recursive);
    run({"sync"});
    return true;
}

// Reads every file below `top`; the bytes read.
std::uint64_t readTree(const fs::path& top) {
    // 1 << 20 bytes, the 1 MiB read size.
    std::vector<char> buffer(1 << 20);
    std::uint64_t total = 0;
    for (const auto& item : fs::recursive_directory_iterator(top)) {
        if (!item.is_regular_file()) continue;
        const int fd = ::open(item.path().c_str(), O_RDONLY);
        // An unopenable file makes the whole tree report 0 bytes, which BM_Round turns into an
        // error.
        if (fd < 0) return 0;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        // Reads until read returns 0 or -1. A read error ends the file early, and the total then
        // differs from g_bytes.
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::uint64_t>(n);
        ::close(fd);
    }
    return total;
}

// The four trees of one round, in turn, so a noisy machine hits all alike.
void BM_Round(benchmark::State& state) {
    const std::pair<std::string, fs::path> trees[] = {{"(c) fuseiso, ISO", g_setup->fuseiso},
                                                      {"(a) soldrive, plain container", host::mediaPath('D')},
                                                      {"(b) soldrive, compressed container", host::mediaPath('E')},
                                                      {"(d) local copy", g_setup->local}};
    for (auto _ : state) {
        double round = 0;
        for (const auto& [name, top] : trees) {
            const auto start = std::chrono::steady_clock::now();
            const std::uint64_t bytes = readTree(top);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // This fails on an empty tree or any count unlike the first one. For example, if (c)
            // read 650 MiB and (a) returned less, the round stops here.
            if (!bytes || (g_bytes && bytes != g_bytes)) {
                state.SkipWithError(("reading " + top.string() + " gave " + std::to_string(bytes) + " bytes").c_str());
                return;
            }
            g_bytes = bytes;
            g_seconds[name].push_back(seconds);
            round += seconds;
        }
        // The reported time of a round is the sum of all four trees. The per-tree times live in
        // g_seconds.
        state.SetIterationTime(round);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // setup lives in main, so its destructor also cleans up after the failing return below.
    Setup setup;
    if (!prepare(setup)) {
        std::fprintf(stderr, "media_bench: %s\n", setup.error.c_str());
        return 1;
    }
    g_setup = &setup;
    // The benchmark is registered only after prepare succeeds. Three iterations mean three rounds
    // per tree.
    benchmark::RegisterBenchmark("read_every_file/round_of_four", BM_Round)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    // The ratio is peer / t, so a tree faster than fuseiso scores above 1. For example, fuseiso at
    // 4 s and a tree at 2 s gives 2.00.
    const double peer = median(g_seconds["(c) fuseiso, ISO"]);
    std::printf("\nevery file of %s (%.0f MiB of files), median of %zu rounds:\n", setup.disc.c_str(),
                static_cast<double>(g_bytes) / (1 << 20), g_seconds["(c) fuseiso, ISO"].size());
    for (const auto& [name, times] : g_seconds) {
        const double t = median(times);
        // The MB/s column divides by 1e6, while the heading reports MiB using 1 << 20.
        std::printf("  %-36s %7.3f s  %8.1f MB/s  ratio to (c) %.2f\n", name.c_str(), t, static_cast<double>(g_bytes) / t / 1e6,
                    peer / t);
    }
    std::printf("goal: (a) and (b) >= 1.5\n");
    benchmark::Shutdown();
    return 0;
}
