// solhost init: creates a host root and installs the product into it the way
// the product's installer did on Windows: the virtual controller's adapter
// entry and drive entries (Windows 95 kind), the miniport's service key with
// the drive count (NT kind), the product key with the catalogue's values
// (empty) and the CDFS read-ahead value.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>

#include "common/drive_entries.h"
#include "common/drive_service.h"
#include "common/product_key.h"
#include "host/drives/drives.h"
#include "host/registry/registry.h"
#include "host/root/root.h"
#include "host/registry/system.h"
#include "tools/solhost/commands.h"

namespace solhost {
namespace {

constexpr const char* kCdfsKey = "System\\CurrentControlSet\\Control\\FileSystem\\CDFS";
constexpr const char* kAdapterInstance = "0000";
constexpr int kDefaultDrives = 2;

bool install(int drives) {
    using host::HKEY_LOCAL_MACHINE;
    using host::RegKey;
    RegKey product = RegKey::create(HKEY_LOCAL_MACHINE, common::kProductKey);
    RegKey service = RegKey::create(HKEY_LOCAL_MACHINE, common::kMiniportServiceKey);
    if (!product || !service) return false;
    // The catalogue's values exist from the start, empty, so the first build
    // is catalogued; a catalogue already there is kept.
    for (std::string_view name : {common::kContainerIndex, common::kDefaultMounts, common::kContainerFiles})
        if (!product.value(name) && product.setString(name, "") != host::ERROR_SUCCESS) return false;
    bool ok = product.setDword(common::kNumberofCDROMs, static_cast<host::DWORD>(drives)) == host::ERROR_SUCCESS &&
              service.setDword(common::kNumberofCDROMs, static_cast<host::DWORD>(drives)) == host::ERROR_SUCCESS;
    RegKey adapter =
        RegKey::create(HKEY_LOCAL_MACHINE, std::string(common::kAdapterClassKey) + "\\" + kAdapterInstance);
    ok = ok && adapter && adapter.setString("DriverDesc", common::kAdapterDescription) == host::ERROR_SUCCESS;
    ok = ok && RegKey::create(HKEY_LOCAL_MACHINE, common::kDriveEntriesKey);
    ok = ok && common::RebuildDriveEntries(host::VER_PLATFORM_WIN32_WINDOWS, drives, "");
    // Read-ahead caching off, as the drives need it.
    RegKey cdfs = RegKey::create(HKEY_LOCAL_MACHINE, kCdfsKey);
    ok = ok && cdfs && cdfs.setBinary("Prefetch", std::string_view("\x80\0\0\0", 4)) == host::ERROR_SUCCESS &&
         cdfs.setBinary("PrefetchTail", std::string_view("\x80\0\0\0", 4)) == host::ERROR_SUCCESS;
    return ok;
}

}  // namespace

int runInit(const Args& args) {
    CLI::App app{"Creates the host root $SOLVANE_ROOT (default ~/.local/share/solvane) with its folders,\n"
                 "registry and drive map, and installs the product's drive entries into it.\n"
                 "Run again to change the drive count or the system kind.",
                 "solhost init"};
    int drives = 0;
    std::string system;
    app.add_option("--drives", drives, "number of virtual drives (1 to 24; default 2 on a new root)")
        ->check(CLI::Range(1, common::kSlotCount));
    app.add_option("--system", system, "system kind the programs see")->check(CLI::IsMember({"95", "nt"}));
    std::vector<std::string> argv(args.rbegin(), args.rend());
    try {
        app.parse(argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }

    std::string error;
    if (host::ensureRoot(&error).empty()) {
        std::fprintf(stderr, "solhost init: %s\n", error.c_str());
        return 1;
    }
    host::Drives::ensureDefaults();
    // C:\IMAGES is where every example builds its images.
    const auto images = host::rootPath() / "drive_c" / "IMAGES";
    std::error_code ec;
    std::filesystem::create_directories(images, ec);
    if (ec) {
        std::fprintf(stderr, "solhost init: cannot create folder %s: %s\n", images.c_str(), ec.message().c_str());
        return 1;
    }
    if (!system.empty() &&
        host::System::setKind(system == "95" ? host::VER_PLATFORM_WIN32_WINDOWS : host::VER_PLATFORM_WIN32_NT)) {
        std::fprintf(stderr, "solhost init: cannot store the system kind in %s\n", host::registryPath().c_str());
        return 1;
    }
    bool installed = host::RegKey::open(host::HKEY_LOCAL_MACHINE, common::kMiniportServiceKey).valid();
    if (drives > 0 || !installed) {
        if (!install(drives > 0 ? drives : kDefaultDrives)) {
            std::fprintf(stderr, "solhost init: cannot write the registry %s: %s\n", host::registryPath().c_str(),
                         host::registryLastError().c_str());
            return 1;
        }
    }
    std::printf("host root %s (%s, %u drives)\n", host::rootPath().c_str(),
                std::string(host::System::kindName(host::System::kind())).c_str(),
                common::readProductDword(common::kNumberofCDROMs));
    if ((drives > 0 || !system.empty()) && common::queryService())
        std::printf("The drive service is running with the settings it booted with; run 'solhost reboot' to bring "
                    "the drives up as they are now set.\n");
    return 0;
}

}  // namespace solhost
