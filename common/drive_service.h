#pragma once
// Finding, starting and stopping the drive service (`soldrive`) of the host
// root, for the programs and `solhost reboot`.
//
// The service registers a control device, `\\.\SolvaneDriveService`, after
// its drives are up; a program that finds it absent starts `soldrive` from its
// own folder (detached, in the background) and waits until the device answers.
// The service holds an exclusive lock on its pid file (run/soldrive.pid) for
// its whole life, so a pid file without the lock is stale.

#include <sys/types.h>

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
    std::uint32_t boot = 0;  // 1 for the process's first boot, one more at each restart in place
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

// The systemd user unit that runs the drive service: "soldrive.service".
inline constexpr const char* kServiceUnit = "soldrive.service";

// The unit that the process `pid` runs in, read from /proc/PID/cgroup, when
// it is a service of a user's systemd manager ("soldrive.service"); empty
// otherwise (a terminal's scope, a system service, no systemd, no such process).
std::string userServiceUnitOf(pid_t pid);
// The same, from the text of a /proc/PID/cgroup file.
std::string userServiceUnitIn(std::string_view cgroupFile);

// Restarts the running service and keeps its setup: under its user unit the
// unit is restarted (`systemctl --user restart soldrive.service`), so the
// unit's service runs with the unit's options; any other service reboots in
// place (SIGHUP), keeping its process and its command-line options (--listen,
// --tls, ...). When none runs, one is started from `programFolder`, as
// ensureServiceRunning does. Waits up to `timeout` until the restarted
// service answers. ERROR_SUCCESS; ERROR_TIMEOUT when it did not answer again;
// ERROR_ACCESS_DENIED when it could not be signalled or systemctl failed.
// `message` (optional) says what failed.
host::LONG restartService(const std::filesystem::path& programFolder = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(15),
                          std::string* message = nullptr);

// Stops the running service (SIGTERM to the pid its locked pid file names)
// and waits until its lock is released. ERROR_SUCCESS also when none runs;
// ERROR_TIMEOUT when it would not end.
host::LONG stopService(std::chrono::milliseconds timeout = std::chrono::seconds(15), std::string* message = nullptr);

}  // namespace common
