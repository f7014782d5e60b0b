/*
 * Builds a throw-away host root for the mount benchmarks. The constructor makes a temporary
 * folder, points SOLVANE_ROOT at it for the whole process, registers two Windows 95 drive entries
 * lettered D and E, and starts a "solmount" device server that answers every call with success. It
 * then writes n header-only container files and lists them in the catalogue keys. The destructor
 * undoes this in reverse order, and paths() gives the DOS paths in creation order to benchmarks
 * that open the files directly. NoMessages answers OK to any message box.
 */
#pragma once
// The benchmarks' catalogue: a host root per catalogue size, with two
// Windows 95 drives whose rescan device answers at once, N containers
// catalogued and two of them assigned.

#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/drive_discovery.h"
#include "common/product_key.h"
#include "container/format.h"
#include "host/ipc/device_server.h"
#include "host/drives/drives.h"
#include "host/win/message_box.h"
#include "host/registry/registry.h"
#include "host/root/root.h"
#include "host/registry/system.h"

namespace mount::bench {

namespace fs = std::filesystem;

// For example, i = 12 gives C:\IMAGES\DISC12.TWK, which lives under drive_c/IMAGES in the root.
inline std::string containerPath(int i) { return "C:\\IMAGES\\DISC" + std::to_string(i) + ".TWK"; }

class Catalogue {
public:
    // Each Catalogue overwrites SOLVANE_ROOT, so the most recently built one is the root the whole
    // process sees.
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
        // Each request completes at once with ERROR_SUCCESS, so no rescan waits on real work.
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
        // Every file holds the same encoded header. The index is joined with ';' and has no
        // trailing separator. Default Mounts gets one character per container: 'D' for every third
        // one, a space otherwise, so n = 4 gives "D  D".
        for (int i = 0; i < n; ++i) {
            std::ofstream(folder / ("DISC" + std::to_string(i) + ".TWK"), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            index += (i ? ";" : "") + containerPath(i);
            defaults += i % 3 == 0 ? 'D' : ' ';
            m_paths.push_back(containerPath(i));
        }
        product.setString(common::kContainerIndex, index);
        product.setString(common::kDefaultMounts, defaults);
        // Only the first and last containers are assigned, each followed by ';'. With n = 1 both
        // are DISC0.
        product.setString(common::kContainerFiles, containerPath(0) + ";" + containerPath(n - 1) + ";");
    }
    // The device server is stopped before the registry is closed, and the folder is removed last.
    // Errors from the removal are swallowed.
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

}  // namespace mount::bench
