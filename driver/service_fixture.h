#pragma once
// Test helpers for the drive service (header only; included by the tests):
// a host root set up as the installation leaves it, a soldrive process in the
// foreground, and device requests as the programs send them.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/drive_service.h"
#include "common/driver_requests.h"
#include "common/product_key.h"
#include "driver/boot.h"
#include "host/drives/device.h"
#include "host/drives/drives.h"
#include "host/registry/registry.h"
#include "host/registry/system.h"
#include "tests/service_process.h"
#include "tests/test_support.h"

extern char** environ;

namespace driver {

inline common::Bytes bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The registry as the installation writes it for `count` drives; on the 95
// kind the entries get the UserDriveLetterAssignment of `letters` (per entry,
// empty for none). Another SCSI adapter takes port 0, so the miniport's is 1.
inline void installDrives(host::DWORD kind, int count, const std::vector<std::string>& letters = {}) {
    using host::HKEY_LOCAL_MACHINE;
    using host::RegKey;
    host::System::setKind(kind);
    host::Drives::ensureDefaults();
    auto product = RegKey::create(HKEY_LOCAL_MACHINE, common::kProductKey);
    product.setDword(common::kNumberofCDROMs, static_cast<host::DWORD>(count));
    product.setDword(common::kNeedReboot, 1);
    RegKey::create(HKEY_LOCAL_MACHINE, common::kMiniportServiceKey).setDword(common::kNumberofCDROMs,
                                                                            static_cast<host::DWORD>(count));
    RegKey::create(HKEY_LOCAL_MACHINE, std::string(kScsiDeviceMapKey) + "\\Scsi Port 0").setString("Driver", "atapi");
    RegKey::create(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Class\\Adapter\\0000")
        .setString("DriverDesc", "Solvane Proprietary Controller");
    for (int i = 0; i < count; ++i) {
        const std::string name = std::string("ROOT&ADAPTER&0000") + static_cast<char>('0' + i) + "0";
        auto entry = RegKey::create(HKEY_LOCAL_MACHINE, std::string(kDriveEntriesKey) + "\\" + name);
        entry.setString("Class", "CDROM");
        entry.setBinary("DeviceType", std::string(1, '\x05'));
        if (i < static_cast<int>(letters.size()) && !letters[i].empty())
            entry.setString("UserDriveLetterAssignment", letters[i]);
    }
}

using testsupport::ServiceProcess;

struct CallResult {
    host::LONG status = host::ERROR_SUCCESS;
    std::string output;
};

// A device handle of the programs' kind, sending requests synchronously.
class DeviceHandle {
public:
    explicit DeviceHandle(std::string name) : m_name(std::move(name)) {}
    ~DeviceHandle() {
        if (m_handle != host::INVALID_HANDLE_VALUE) host::CloseHandle(m_handle);
    }
    bool open() {
        m_handle = host::CreateFile(m_name, host::GENERIC_READ, host::FILE_SHARE_READ, nullptr, host::OPEN_EXISTING, 0,
                                    nullptr);
        return m_handle != host::INVALID_HANDLE_VALUE;
    }
    CallResult call(host::DWORD code, const std::string& input, host::DWORD outSize) {
        std::string out(outSize, '\0');
        host::DWORD got = 0;
        CallResult r;
        if (!host::DeviceIoControl(m_handle, code, input.data(), static_cast<host::DWORD>(input.size()),
                                   out.data(), outSize, &got, nullptr)) {
            r.status = static_cast<host::LONG>(host::GetLastError());
            return r;
        }
        out.resize(got);
        r.output = std::move(out);
        return r;
    }

private:
    std::string m_name;
    host::HANDLE m_handle = host::INVALID_HANDLE_VALUE;
};

class DriveDevice : public DeviceHandle {
public:
    explicit DriveDevice(char letter) : DeviceHandle(std::string("\\\\.\\") + letter + ":") {}
};

// The programs' rescan of the drive in `slot`: IOCTL_SOLMOUNT_RESCAN on the
// 95 kind, the miniport request with the drive's PathId/TargetId on NT.
inline host::LONG sendRescan(host::DWORD kind, const common::ServiceStatus& status, int slot, bool present) {
    if (kind == host::VER_PLATFORM_WIN32_WINDOWS) {
        DeviceHandle dev(common::kWin95Device);
        if (!dev.open()) return host::ERROR_FILE_NOT_FOUND;
        return dev.call(common::IOCTL_SOLMOUNT_RESCAN, {}, 0).status;
    }
    DeviceHandle port("\\\\.\\Scsi" + std::to_string(status.scsiPort) + ":");
    if (!port.open()) return host::ERROR_FILE_NOT_FOUND;
    for (const auto& d : status.drives) {
        if (d.slot != slot) continue;
        const auto buffer = common::encodeMiniportRescan({d.address.pathId, d.address.targetId, present});
        return port.call(common::IOCTL_SCSI_MINIPORT, std::string(buffer.begin(), buffer.end()), 32).status;
    }
    return host::ERROR_INVALID_PARAMETER;
}

}  // namespace driver
