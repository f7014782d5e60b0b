// Serving the benchmark data disc (../shared/bench/make_disc.sh) to NBD
// clients: soldrive with (a) a plain and (b) a compressed container, beside
// the servers a user would pick instead: (c) `nbdkit file` on the ISO, and
// qemu-nbd on a compressed qcow2 image made by `qemu-img convert -c` with
// (d) zlib and (e) zstd clusters; all in one run. Two workloads: nbdcopy of
// the whole disc to its null: destination (sequential), and 10,000 random
// 2048-byte reads, one at a time, through a libnbd client. Over TCP with
// TLS by pre-shared key: (f) soldrive --listen --tls=require (plain
// container) beside (g) `nbdkit --tls=require file` on the ISO. Medians and
// the ratios the goals name are printed at the end.
//
// The disc is $SOLVANE_BENCH_DISC, else /tmp/solvane-bench/disc.iso (made
// with make_disc.sh when missing); its containers and qcow2 images are made
// beside it once.

#include <benchmark/benchmark.h>
#include <libnbd.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/median.h"
#include "common/drive_service.h"
#include "common/product_key.h"
#include "common/serve_settings.h"
#include "bench/support/spawn.h"
#include "host/registry/registry.h"
#include "host/registry/system.h"

namespace {

using bench::median;

namespace fs = std::filesystem;

using bench::run;
using bench::spawn;

// The labels are the keys of `g_seconds` and `g_randomSeconds`. Those maps are sorted, so the
// letter prefixes set the order of the printed rows.
constexpr const char* kPlain = "(a) soldrive, plain container";
constexpr const char* kCompressed = "(b) soldrive, compressed container";
constexpr const char* kNbdkit = "(c) nbdkit file, ISO";
constexpr const char* kQemuZlib = "(d) qemu-nbd, qcow2 zlib";
constexpr const char* kQemuZstd = "(e) qemu-nbd, qcow2 zstd";
constexpr const char* kTlsSoldrive = "(f) soldrive TCP+TLS, plain";
constexpr const char* kTlsNbdkit = "(g) nbdkit TCP+TLS file, ISO";
constexpr int kRandomReads = 10000;

// A loopback port nobody listens on now, for nbdkit.
int freePort() {
    // Binding port 0 on loopback lets the kernel pick an unused port, which is read back and
    // released. Returns -1 if the bind or the lookup fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// A PSK file "bench:hexkey", private to its owner.
fs::path writeKeys(const fs::path& folder) {
    // 32 random bytes written as 64 hex digits. The identity `bench` matches the user `bench@` in
    // the TLS URIs.
    std::random_device device;
    std::string line = "bench:";
    char hex[3];
    for (int i = 0; i < 32; ++i) std::snprintf(hex, sizeof hex, "%02x", device() & 0xff), line += hex;
    const fs::path file = folder / "keys.psk";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
    // Owner read and write only.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    return file;
}

// The destructor sends SIGTERM to each server that started (pid > 0) and reaps it, then deletes
// the temporary area. Containers and qcow2 images beside the disc are kept.
struct Setup {
    fs::path area, disc, plain, compressed, zlib, zstd;
    std::vector<pid_t> servers;
    std::vector<std::pair<std::string, std::string>> uris;  // name, NBD URI
    std::string error;
    ~Setup() {
        for (pid_t p : servers)
            if (p > 0) kill(p, SIGTERM), waitpid(p, nullptr, 0);
        std::error_code ec;
        if (!area.empty()) fs::remove_all(area, ec);
    }
};

// Points at the `Setup` in `main` so the benchmark functions can reach the URIs. The maps collect
// one time per label per round.
Setup* g_setup = nullptr;
std::map<std::string, std::vector<double>> g_seconds;
std::map<std::string, std::vector<double>> g_randomSeconds;

// Each derived image is made only when missing. After that come a fresh temporary root, the
// registry entries, the servers and a wait until all of them are up. Returns false with `s.error`
// set.
bool prepare(Setup& s) {
    const char* given = std::getenv("SOLVANE_BENCH_DISC");
    s.disc = given ? fs::path(given) : fs::path("/tmp/solvane-bench/disc.iso");
    const fs::path bin = SOLVANE_BIN_DIR;
    if (!fs::exists(s.disc)) {
        fs::create_directories(s.disc.parent_path());
        const fs::path script = fs::path(SOLVANE_SOURCE_DIR) / ".." / "shared" / "bench" / "make_disc.sh";
        std::fprintf(stderr, "making the data disc %s with %s ...\n", s.disc.c_str(), script.c_str());
        // The comma expression stores the message and then returns false.
        if (run({"bash", script.string(), s.disc.string()}) != 0) return s.error = "cannot make " + s.disc.string(), false;
    }
    // For `disc.iso` these are `disc_plain.twk` and `disc_compressed.twk` in the same folder.
    s.plain = s.disc.parent_path() / (s.disc.stem().string() + "_plain.twk");
    s.compressed = s.disc.parent_path() / (s.disc.stem().string() + "_compressed.twk");
    if (!fs::exists(s.plain) && run({(bin / "twk").string(), "create", s.disc.string(), s.plain.string()}) != 0)
        return s.error = "cannot make " + s.plain.string(), false;
    if (!fs::exists(s.compressed) &&
        run({(bin / "twk").string(), "create", "--compress", s.disc.string(), s.compressed.string()}) != 0)
        return s.error = "cannot make " + s.compressed.string(), false;
    s.zlib = s.disc.parent_path() / (s.disc.stem().string() + "_zlib.qcow2");
    s.zstd = s.disc.parent_path() / (s.disc.stem().string() + "_zstd.qcow2");
    if (!fs::exists(s.zlib) && run({"qemu-img", "convert", "-c", "-O", "qcow2", s.disc.string(), s.zlib.string()}) != 0)
        return s.error = "cannot make " + s.zlib.string(), false;
    if (!fs::exists(s.zstd) && run({"qemu-img", "convert", "-c", "-O", "qcow2", "-o", "compression_type=zstd",
                                    s.disc.string(), s.zstd.string()}) != 0)
        return s.error = "cannot make " + s.zstd.string(), false;

    std::string area = (fs::temp_directory_path() / "solvane-bench-XXXXXX").string();
    // `mkdtemp` replaces the `XXXXXX` in place, so `area` then holds the real folder name.
    if (!mkdtemp(area.data())) return s.error = "no temporary folder", false;
    s.area = area;
    // Set before the registry calls and server spawns below.
    setenv("SOLVANE_ROOT", (s.area / "root").c_str(), 1);
    // Windows 95 kind with two drive entries: D: plain, E: compressed.
    host::System::setKind(host::VER_PLATFORM_WIN32_WINDOWS);
    for (int i = 0; i < 2; ++i)
        host::RegKey::create(host::HKEY_LOCAL_MACHINE, std::string("Enum\\ESDI\\VIRTUAL__CD-ROM_DRIVE____\\ROOT&ADAPTER&0000") +
                                                           static_cast<char>('0' + i) + "0")
            .setString("UserDriveLetterAssignment", i == 0 ? "DD" : "EE");
    // The containers are listed separated by semicolons, plain first, in the same order as drive
    // letters D and E.
    host::RegKey::create(host::HKEY_LOCAL_MACHINE, common::kProductKey)
        .setString(common::kContainerFiles, s.plain.string() + ";" + s.compressed.string() + ";");
    const fs::path keys = writeKeys(s.area);
    // Port 0 lets the system pick; the real address is read later from `boundAddressFile`.
    s.servers.push_back(spawn({(bin / "soldrive").string(), "--foreground", "--exit-with-parent", "--listen",
                               "127.0.0.1:0", "--tls", "require", "--tls-psk", keys.string()}));
    // nbdkit needs its port given explicitly, so one is found first.
    const std::string nbdkitPort = std::to_string(freePort());
    s.servers.push_back(spawn({"nbdkit", "-r", "--exit-with-parent", "-i", "127.0.0.1", "-p", nbdkitPort,
                               "--tls=require", "--tls-psk=" + keys.string(), "file", s.disc.string()}));
    const fs::path nbdkit = s.area / "nbdkit.sock", zlib = s.area / "zlib.sock", zstd = s.area / "zstd.sock";
    s.servers.push_back(
        spawn({"nbdkit", "-r", "--exit-with-parent", "-U", nbdkit.string(), "file", s.disc.string()}));
    // As many clients as nbdcopy opens connections; persistent between them.
    for (const auto& [socket, image] : {std::pair{zlib, s.zlib}, std::pair{zstd, s.zstd}})
        s.servers.push_back(spawn({"qemu-nbd", "-r", "-t", "-e", "16", "-f", "qcow2", "-k", socket.string(), image.string()}));
    auto uri = [](const fs::path& socket) { return "nbd+unix:///?socket=" + socket.string(); };
    // Plain and compressed are reached through the D and E drive entries made above.
    s.uris = {{kNbdkit, uri(nbdkit)}, {kPlain, common::nbdUri('D')}, {kCompressed, common::nbdUri('E')},
              {kQemuZlib, uri(zlib)}, {kQemuZstd, uri(zstd)}};
    auto tlsUri = [&](const std::string& port, const char* name) {
        // The URI names the `bench` identity, the export (`D` for soldrive, empty for nbdkit) and
        // the key file. The key file is why `randomReads` allows local file access.
        return "nbds://bench@127.0.0.1:" + port + "/" + name + "?tls-psk-file=" + keys.string();
    };
    // Polls up to 500 × 20 ms = 10 s. It waits until soldrive reports both drives with the second
    // container attached, all three Unix sockets exist and the bound address has been written.
    for (int i = 0; i < 500; ++i) {
        auto status = common::queryService();
        if (status && status->drives.size() == 2 && !status->drives[1].container.empty() && fs::exists(nbdkit) &&
            fs::exists(zlib) && fs::exists(zstd) && fs::exists(common::boundAddressFile())) {
            std::string bound;
            std::getline(std::ifstream(common::boundAddressFile()), bound);
            s.uris.emplace_back(kTlsSoldrive, tlsUri(bound.substr(bound.rfind(':') + 1), "D"));
            s.uris.emplace_back(kTlsNbdkit, tlsUri(nbdkitPort, ""));
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return s.error = "soldrive, nbdkit or qemu-nbd did not come up", false;
}

// The copies of one round, in turn, so a noisy machine hits all alike.
void BM_Round(benchmark::State& state) {
    for (auto _ : state) {
        double round = 0;
        for (const auto& [name, uri] : g_setup->uris) {
            const auto start = std::chrono::steady_clock::now();
            if (run({"nbdcopy", uri, "null:"}) != 0) {
                state.SkipWithError(("nbdcopy of " + uri + " failed").c_str());
                return;
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            g_seconds[name].push_back(seconds);
            round += seconds;
        }
        state.SetIterationTime(round);
    }
    // Bytes are the disc size × number of servers × iterations.
    state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(g_setup->disc)) *
                            static_cast<std::int64_t>(g_setup->uris.size()) * state.iterations());
}

// 10,000 reads of one 2048-byte sector each at random sectors past the
// system area (the same ones for every server), one request at a time.
bool randomReads(const std::string& uri, double& seconds, std::string& error) {
    nbd_handle* nbd = nbd_create();
    // The TLS servers' URIs name the key file the benchmark wrote.
    if (nbd) nbd_set_uri_allow_local_file(nbd, true);
    if (!nbd || nbd_connect_uri(nbd, uri.c_str()) == -1) {
        error = uri + ": " + (nbd_get_error() ? nbd_get_error() : "cannot connect");
        if (nbd) nbd_close(nbd);
        return false;
    }
    // Sector count from the export size: a 700 MiB export has 358,400 sectors.
    const std::int64_t sectors = nbd_get_size(nbd) / 2048;
    std::mt19937 rng(42);
    char sector[2048];
    // Timing starts after connecting, so the handshake, including TLS, is not counted.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRandomReads; ++i) {
        // LBAs run from 16 to `sectors - 1`. Each connection reseeds with 42, so every server gets
        // the same sequence.
        const std::int64_t lba = 16 + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(sectors - 16));
        if (nbd_pread(nbd, sector, sizeof sector, static_cast<std::uint64_t>(lba) * 2048, 0) == -1) {
            error = uri + ": " + nbd_get_error();
            nbd_close(nbd);
            return false;
        }
        benchmark::DoNotOptimize(sector[0]);
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    nbd_shutdown(nbd, 0);
    nbd_close(nbd);
    return true;
}

// Like `BM_Round`, but each server's time is the 10,000 random reads.
void BM_RandomRound(benchmark::State& state) {
    for (auto _ : state) {
        double round = 0;
        for (const auto& [name, uri] : g_setup->uris) {
            double seconds = 0;
            std::string error;
            if (!randomReads(uri, seconds, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            g_randomSeconds[name].push_back(seconds);
            round += seconds;
        }
        state.SetIterationTime(round);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(kRandomReads * g_setup->uris.size()) * state.iterations());
}

// Every figure is a median over rounds. "Ratio to (c)" is nbdkit's median time over the row's
// median time, so above 1 means faster than nbdkit.
void printSummary(double bytes) {
    const double peer = median(g_seconds[kNbdkit]);
    std::printf("\nnbdcopy of %s (%.0f MiB), median of %zu rounds:\n", g_setup->disc.c_str(), bytes / (1 << 20),
                g_seconds[kNbdkit].size());
    for (const auto& [name, times] : g_seconds) {
        const double t = median(times);
        std::printf("  %-36s %7.3f s  %8.1f MB/s  ratio to (c) %.2f\n", name.c_str(), t, bytes / t / 1e6, peer / t);
    }
    std::printf("%d random 2048-byte reads, one at a time, median of %zu rounds:\n", kRandomReads,
                g_randomSeconds[kNbdkit].size());
    for (const auto& [name, times] : g_randomSeconds)
        std::printf("  %-36s %7.3f s  %8.0f reads/s\n", name.c_str(), median(times), kRandomReads / median(times));
    // Time of `b` over time of `a`, which is how much faster `a` is: `a` at 2 s and `b` at 3 s
    // give 1.5.
    auto ratio = [](std::map<std::string, std::vector<double>>& m, const char* a, const char* b) {
        return median(m[b]) / median(m[a]);
    };
    std::printf("sequential: (a)/(c) %.2f (goal >= 1), (b)/(d) %.2f (goal >= 2), (b)/(e) %.2f (goal >= 1.3)\n",
                ratio(g_seconds, kPlain, kNbdkit), ratio(g_seconds, kCompressed, kQemuZlib),
                ratio(g_seconds, kCompressed, kQemuZstd));
    // The fastest round, or 0 when there were none.
    const auto best = [](const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); };
    std::printf("TCP+TLS: (f)/(g) %.2f median, %.2f best of %zu (goal >= 0.8)\n", ratio(g_seconds, kTlsSoldrive, kTlsNbdkit),
                best(g_seconds[kTlsNbdkit]) / best(g_seconds[kTlsSoldrive]), g_seconds[kTlsSoldrive].size());
    std::printf("random reads: (b)/(d) %.2f, (b)/(e) %.2f (goal: both > 1), (a)/(c) %.2f\n",
                ratio(g_randomSeconds, kCompressed, kQemuZlib), ratio(g_randomSeconds, kCompressed, kQemuZstd),
                ratio(g_randomSeconds, kPlain, kNbdkit));
}

}  // namespace

// `Setup` lives in `main`, so its destructor stops the servers on both returns. Five and three
// rounds give the medians.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Setup setup;
    if (!prepare(setup)) {
        std::fprintf(stderr, "driver_bench: %s\n", setup.error.c_str());
        return 1;
    }
    g_setup = &setup;
    benchmark::RegisterBenchmark("nbdcopy/round", BM_Round)->Iterations(5)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("random_2k_reads/round", BM_RandomRound)
        ->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    printSummary(static_cast<double>(fs::file_size(setup.disc)));
    benchmark::Shutdown();
    return 0;
}
