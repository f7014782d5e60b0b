#pragma once
// Test fixtures of CD access: discs made by mkdisc, attached as source
// drives, and the two system paths' servers run in the test process (the
// drive service's Windows 95 CD requests, the NT drive device).

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/cd_requests.h"
#include "host/drives/cd_drive_device.h"
#include "host/ipc/device_server.h"

namespace builder::cd::testing {

// Runs mkdisc with `args` to write <kind>_disc<suffix>.cue in a scratch folder.
std::filesystem::path makeDisc(const std::string& kind, const std::vector<std::string>& args = {},
                               const std::string& suffix = "");
// Attaches the image as source CD-ROM drive `letter`.
void attach(char letter, const std::filesystem::path& image);

// `\\.\solmount` answering the builder's CD requests, counting sector reads.
class Win95Service {
public:
    Win95Service();
    std::atomic<int> sectorReads{0};

private:
    common::CdRequests m_requests;
    std::unique_ptr<host::DeviceServer> m_server;
};

// Switches the host root to a system kind and serves its path for `letter`.
class SystemPath {
public:
    SystemPath(bool nt, char letter);
    Win95Service* win95() { return m_win95.get(); }

private:
    std::unique_ptr<Win95Service> m_win95;
    std::unique_ptr<host::cd::CdDeviceServer> m_nt;
};

}  // namespace builder::cd::testing
