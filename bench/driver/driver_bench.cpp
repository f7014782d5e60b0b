// nbdcopy throughput reading the benchmark data disc (../shared/bench/make_disc.sh)
// (a) as a plain container and (b) as a compressed container through soldrive,
// beside (c) the same ISO through `nbdkit file`, in one run. Ratios (a)/(c)
// and (b)/(c) are printed at the end; the goals are 0.8 and 0.5.
//
// The disc is $SOLVANE_BENCH_DISC, else /tmp/solvane-bench/disc.iso (made
// with make_disc.sh when missing); its containers are made beside it once.
// Copies go to nbdcopy's null: destination, so only reading is measured.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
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

#include "common/drive_service.h"
#include "common/product_key.h"
#include "host/registry.h"
#include "host/system.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

int run(std::vector<std::string> args) {
    const pid_t pid = spawn(std::move(args));
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Setup {
    fs::path area, disc, plain, compressed, nbdkitSocket;
    pid_t soldrive = -1, nbdkit = -1;
    std::string error;
    ~Setup() {
        for (pid_t p : {soldrive, nbdkit})
            if (p > 0) kill(p, SIGTERM), waitpid(p, nullptr, 0);
        std::error_code ec;
        if (!area.empty()) fs::remove_all(area, ec);
    }
};

Setup* g_setup = nullptr;
std::map<std::string, std::vector<double>> g_seconds;

bool prepare(Setup& s) {
    const char* given = std::getenv("SOLVANE_BENCH_DISC");
    s.disc = given ? fs::path(given) : fs::path("/tmp/solvane-bench/disc.iso");
    const fs::path bin = SOLVANE_BIN_DIR;
    if (!fs::exists(s.disc)) {
        fs::create_directories(s.disc.parent_path());
        const fs::path script = fs::path(SOLVANE_SOURCE_DIR) / ".." / "shared" / "bench" / "make_disc.sh";
        std::fprintf(stderr, "making the data disc %s with %s ...\n", s.disc.c_str(), script.c_str());
        if (run({"bash", script.string(), s.disc.string()}) != 0) return s.error = "cannot make " + s.disc.string(), false;
    }
    s.plain = s.disc.parent_path() / (s.disc.stem().string() + "_plain.twk");
    s.compressed = s.disc.parent_path() / (s.disc.stem().string() + "_compressed.twk");
    if (!fs::exists(s.plain) && run({(bin / "twk").string(), "create", s.disc.string(), s.plain.string()}) != 0)
        return s.error = "cannot make " + s.plain.string(), false;
    if (!fs::exists(s.compressed) &&
        run({(bin / "twk").string(), "create", "--compress", s.disc.string(), s.compressed.string()}) != 0)
        return s.error = "cannot make " + s.compressed.string(), false;

    std::string area = (fs::temp_directory_path() / "solvane-bench-XXXXXX").string();
    if (!mkdtemp(area.data())) return s.error = "no temporary folder", false;
    s.area = area;
    setenv("SOLVANE_ROOT", (s.area / "root").c_str(), 1);
    // Windows 95 kind with two drive entries: D: plain, E: compressed.
    host::System::setKind(host::VER_PLATFORM_WIN32_WINDOWS);
    for (int i = 0; i < 2; ++i)
        host::RegKey::create(host::HKEY_LOCAL_MACHINE, std::string("Enum\\ESDI\\VIRTUAL__CD-ROM_DRIVE____\\ROOT&ADAPTER&0000") +
                                                           static_cast<char>('0' + i) + "0")
            .setString("UserDriveLetterAssignment", i == 0 ? "DD" : "EE");
    host::RegKey::create(host::HKEY_LOCAL_MACHINE, common::kProductKey)
        .setString(common::kContainerFiles, s.plain.string() + ";" + s.compressed.string() + ";");
    s.soldrive = spawn({(bin / "soldrive").string(), "--foreground", "--exit-with-parent"});
    s.nbdkitSocket = s.area / "nbdkit.sock";
    s.nbdkit = spawn({"nbdkit", "-r", "--exit-with-parent", "-U", s.nbdkitSocket.string(), "file", s.disc.string()});
    for (int i = 0; i < 500; ++i) {
        auto status = common::queryService();
        if (status && status->drives.size() == 2 && !status->drives[1].container.empty() && fs::exists(s.nbdkitSocket))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return s.error = "soldrive or nbdkit did not come up", false;
}

// The three copies of one round, in turn, so a noisy machine hits all alike.
void BM_Round(benchmark::State& state) {
    const std::string nbdkit = "nbd+unix:///?socket=" + g_setup->nbdkitSocket.string();
    for (auto _ : state) {
        double round = 0;
        for (auto [name, uri] : {std::pair<std::string, std::string>{"(c) nbdkit file, ISO", nbdkit},
                                 {"(a) soldrive, plain container", common::nbdUri('D')},
                                 {"(b) soldrive, compressed container", common::nbdUri('E')}}) {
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
    state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(g_setup->disc)) * 3 * state.iterations());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Setup setup;
    if (!prepare(setup)) {
        std::fprintf(stderr, "driver_bench: %s\n", setup.error.c_str());
        return 1;
    }
    g_setup = &setup;
    benchmark::RegisterBenchmark("nbdcopy/round_of_three", BM_Round)->Iterations(5)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    const double bytes = static_cast<double>(fs::file_size(setup.disc));
    const double peer = median(g_seconds["(c) nbdkit file, ISO"]);
    std::printf("\nnbdcopy of %s (%.0f MiB), median of %zu rounds:\n", setup.disc.c_str(), bytes / (1 << 20),
                g_seconds["(c) nbdkit file, ISO"].size());
    for (const auto& [name, times] : g_seconds) {
        const double t = median(times);
        std::printf("  %-36s %7.3f s  %8.1f MB/s  ratio to (c) %.2f\n", name.c_str(), t, bytes / t / 1e6, peer / t);
    }
    std::printf("goals: (a) >= 0.80, (b) >= 0.50\n");
    benchmark::Shutdown();
    return 0;
}
