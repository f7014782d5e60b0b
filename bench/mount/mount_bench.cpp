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
#include "host/device_server.h"
#include "host/drives.h"
#include "host/files.h"
#include "host/message_box.h"
#include "host/registry.h"
#include "host/root.h"
#include "host/system.h"
#include "mount/dos_file.h"
#include "mount/mount_doc.h"

namespace {

namespace fs = std::filesystem;

std::string containerPath(int i) { return "C:\\IMAGES\\DISC" + std::to_string(i) + ".TWK"; }

// A host root per catalogue size, with two Windows 95 drives whose rescan
// device answers at once, N containers catalogued and two of them assigned.
class Catalogue {
public:
    explicit Catalogue(int n) {
        char pattern[] = "/tmp/solvane-mount-bench-XXXXXX";
        m_root = mkdtemp(pattern);
        setenv("SOLVANE_ROOT", m_root.c_str(), 1);
        host::closeRegistry();
        host::ensureRoot();
        host::Drives::ensureDefaults();
        host::System::setKind(host::VER_PLATFORM_WIN32_WINDOWS);
        auto product = host::RegKey::create(host::HKEY_LOCAL_MACHINE, common::kProductKey);
        product.setDword(common::kNumberofCDROMs, 2);
        for (int i = 0; i < 2; ++i)
            host::RegKey::create(host::HKEY_LOCAL_MACHINE,
                                 std::string(common::kDriveEntriesKey) + "\\ROOT&ADAPTER&0000" + char('0' + i) + "0")
                .setString("CurrentDriveLetterAssignment", std::string(1, char('D' + i)));
        host::LONG error = 0;
        m_device = host::DeviceServer::create(
            "solmount", [](const std::shared_ptr<host::DeviceCall>& call) { call->complete(host::ERROR_SUCCESS); },
            &error);

        fs::path folder = m_root / "drive_c" / "IMAGES";
        fs::create_directories(folder);
        container::Header header;
        header.description = "Benchmark disc";
        header.imageSize = 650u * 1024 * 1024;
        std::array<std::uint8_t, container::kHeaderBytes> bytes{};
        container::encodeHeader(header, bytes);
        std::string index, defaults;
        for (int i = 0; i < n; ++i) {
            std::ofstream(folder / ("DISC" + std::to_string(i) + ".TWK"), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            index += (i ? ";" : "") + containerPath(i);
            defaults += i % 3 == 0 ? 'D' : ' ';
            m_paths.push_back(containerPath(i));
        }
        product.setString(common::kContainerIndex, index);
        product.setString(common::kDefaultMounts, defaults);
        product.setString(common::kContainerFiles, containerPath(0) + ";" + containerPath(n - 1) + ";");
    }
    ~Catalogue() {
        m_device.reset();
        host::closeRegistry();
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    const std::vector<std::string>& paths() const { return m_paths; }

private:
    fs::path m_root;
    std::unique_ptr<host::DeviceServer> m_device;
    std::vector<std::string> m_paths;
};

// Answers nothing: start-up with an intact catalogue shows no message.
class NoMessages : public host::MessageBoxPort {
public:
    int show(std::string_view, std::string_view, host::UINT) override { return host::IDOK; }
};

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
