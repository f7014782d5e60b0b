#pragma once
// Finding, starting and stopping the drive service (`soldrive`) of the host
// root, for the programs and `solhost reboot`.
//
// The service registers a control device, `\\.\SolvaneDriveService`, after
// its drives are up; a program that finds it absent starts `soldrive` from its
// own folder (detached, in the background) and waits until the device answers.
// The service holds an exclusive lock on its pid file (run/soldrive.pid) for
// its whole life, so a pid file without the lock is stale.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/driver_requests.h"
#include "host/base/win_types.h"

namespace common {

inline constexpr const char* kServiceDevice = "\\\\.\\SolvaneDriveService";
inline constexpr const char* kServiceDeviceName = "SolvaneDriveService";  // as registered
// Status of the service: no input; output the encoded ServiceStatus.
inline constexpr DWORD IOCTL_SOLDRIVE_STATUS = ctlCode(0x22, 0x900, 0, 0);
// Follow the drive map now: no input, no output. The service gives its
// virtual drives the letters the drive map names for their devices (an NT
// letter change) and serves the drive map's source CD-ROM drives as they now
// are (a drive attached or removed while it runs).
inline constexpr DWORD IOCTL_SOLDRIVE_FOLLOW_DRIVE_MAP = ctlCode(0x22, 0x901, 0, 0);

struct ServiceDrive {
    char letter = 0;
    int slot = 0;
    ScsiAddress address;
    std::string devicePath;
    std::string container;        // host path of the presented container; empty: no disc
    std::uint64_t sizeBytes = 0;  // of the presented disc
    bool operator==(const ServiceDrive&) const = default;
};

struct ServiceStatus {
    std::uint32_t pid = 0;
    DWORD kind = 0;  // 1 Windows 95, 2 NT
    int scsiPort = -1;
    std::vector<ServiceDrive> drives;
    bool operator==(const ServiceStatus&) const = default;
};

std::string encodeServiceStatus(const ServiceStatus& status);
// nullopt when the bytes are not a complete status record.
std::optional<ServiceStatus> decodeServiceStatus(std::string_view bytes);

std::filesystem::path servicePidFile();  // <root>/run/soldrive.pid
std::filesystem::path nbdSocketPath();   // <root>/sockets/nbd.sock
// The NBD URI of a virtual drive's export, e.g. nbd+unix:///E?socket=...
std::string nbdUri(char letter);

// The running service's status; nullopt when no service answers.
std::optional<ServiceStatus> queryService();

// Asks the running service to follow the drive map (see
// IOCTL_SOLDRIVE_FOLLOW_DRIVE_MAP) and waits for it to finish. True when a
// service did; false when none runs (nothing to tell: it reads the drive map
// when it starts) or it refused.
bool serviceFollowDriveMap();

// Makes sure a service runs for the host root: when the control device does
// not answer, starts `soldrive` from `programFolder` (empty: the folder of the
// running program) and waits up to `timeout` until it answers.
// ERROR_SUCCESS; ERROR_FILE_NOT_FOUND when there is no soldrive to start;
// ERROR_TIMEOUT when it did not come up. `message` (optional) says what failed.
host::LONG ensureServiceRunning(const std::filesystem::path& programFolder = {},
                                std::chrono::milliseconds timeout = std::chrono::seconds(15),
                                std::string* message = nullptr);

// Stops the running service (SIGTERM to the pid its locked pid file names)
// and waits until its lock is released. ERROR_SUCCESS also when none runs;
// ERROR_TIMEOUT when it would not end.
host::LONG stopService(std::chrono::milliseconds timeout = std::chrono::seconds(15), std::string* message = nullptr);

}  // namespace common
