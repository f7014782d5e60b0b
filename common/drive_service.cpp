/*
 * Talks to the drive service process. It encodes and decodes the service's status record, queries
 * it and asks it to follow the drive map through control codes on kServiceDevice, and starts,
 * restarts or stops it. Liveness comes from two sources: a pid file the service keeps locked, read
 * by lockedPid, and a status answer from the device. Start and restart poll queryService every 20
 * ms until a deadline, while stop polls the pid file's lock. Restart uses systemctl when the
 * process sits in the user unit kServiceUnit and SIGHUP otherwise, and recognizes a restarted
 * service by a new pid or a higher boot count.
 */
#include "common/drive_service.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

#include "host/drives/device.h"
#include "host/win/process.h"
#include "host/root/root.h"
#include "host/ipc/wire.h"

namespace common {

namespace {

// Written first in every status record; decodeServiceStatus rejects any other value.
constexpr std::uint32_t kStatusVersion = 2;
constexpr auto kPollInterval = std::chrono::milliseconds(20);

void putText(std::string& out, std::string_view text) {
    host::wire::putU32(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

bool getText(host::wire::Reader& in, std::string* text) {
    const std::uint32_t n = in.u32();
    // The announced length is checked against the bytes left before reading, so an oversized
    // length fails instead of reading past the end.
    if (!in.ok() || n > in.remaining()) return false;
    *text = std::string(in.bytes(n));
    return in.ok();
}

// The pid named by a pid file that its owner still holds locked; 0 when none.
pid_t lockedPid(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    pid_t pid = 0;
    // A shared non-blocking lock fails only while another holder keeps a conflicting lock, which
    // means the owner is alive, and only then is the pid read. Getting the lock means there is no
    // owner, which gives 0, and close releases the lock.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        char buf[32] = {};
        // Reads at most 31 bytes, leaving a terminating zero for strtol.
        const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
        if (n > 0) pid = static_cast<pid_t>(std::strtol(buf, nullptr, 10));
    }
    ::close(fd);
    return pid;
}

std::string readSmallFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::filesystem::path ownFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An unreadable link gives an empty path.
    return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

// Layout: version, pid, kind, port and drive count. Then, for each drive, a letter byte, slot, the
// encoded SCSI address, two length-prefixed strings and a 64-bit size. The boot counter comes
// last.
std::string encodeServiceStatus(const ServiceStatus& s) {
    std::string out;
    host::wire::putU32(out, kStatusVersion);
    host::wire::putU32(out, s.pid);
    host::wire::putU32(out, s.kind);
    host::wire::putU32(out, static_cast<std::uint32_t>(s.scsiPort));
    host::wire::putU32(out, static_cast<std::uint32_t>(s.drives.size()));
    for (const auto& d : s.drives) {
        out.push_back(d.letter);
        host::wire::putU32(out, static_cast<std::uint32_t>(d.slot));
        const auto address = encodeScsiAddress(d.address);
        out.append(reinterpret_cast<const char*>(address.data()), address.size());
        putText(out, d.devicePath);
        putText(out, d.container);
        host::wire::putU64(out, d.sizeBytes);
    }
    host::wire::putU32(out, s.boot);
    return out;
}

std::optional<ServiceStatus> decodeServiceStatus(std::string_view bytes) {
    host::wire::Reader in(bytes);
    ServiceStatus s;
    if (in.u32() != kStatusVersion) return std::nullopt;
    s.pid = in.u32();
    s.kind = in.u32();
    s.scsiPort = static_cast<int>(in.u32());
    const std::uint32_t count = in.u32();
    // The drive count is capped at kSlotCount before any drive is read.
    if (!in.ok() || count > static_cast<std::uint32_t>(kSlotCount)) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
        ServiceDrive d;
        const auto letter = in.bytes(1);
        // A short read gives letter 0 rather than indexing an empty view.
        d.letter = letter.empty() ? 0 : letter[0];
        d.slot = static_cast<int>(in.u32());
        const auto address = in.bytes(kScsiAddressSize);
        auto decoded = decodeScsiAddress({reinterpret_cast<const std::uint8_t*>(address.data()), address.size()});
        if (!in.ok() || !decoded || !getText(in, &d.devicePath) || !getText(in, &d.container)) return std::nullopt;
        d.address = *decoded;
        d.sizeBytes = in.u64();
        s.drives.push_back(std::move(d));
    }
    s.boot = in.u32();
    // Trailing bytes make the record invalid, as a short record does.
    if (!in.ok() || in.remaining() != 0) return std::nullopt;
    return s;
}

std::filesystem::path servicePidFile() { return host::runPath() / "soldrive.pid"; }
std::filesystem::path nbdSocketPath() { return host::socketsPath() / "nbd.sock"; }

std::string nbdUri(char letter) {
    return "nbd+unix:///" + std::string(1, letter) + "?socket=" + nbdSocketPath().string();
}

std::optional<ServiceStatus> queryService() {
    host::HANDLE h = host::CreateFile(kServiceDevice, host::GENERIC_READ, host::FILE_SHARE_READ, nullptr,
                                      host::OPEN_EXISTING, 0, nullptr);
    if (h == host::INVALID_HANDLE_VALUE) return std::nullopt;
    // The answer is read into a 64 KiB buffer, which is then cut to the size returned.
    std::string out(64 * 1024, '\0');
    host::DWORD got = 0;
    const bool ok = host::DeviceIoControl(h, IOCTL_SOLDRIVE_STATUS, nullptr, 0, out.data(),
                                          static_cast<host::DWORD>(out.size()), &got, nullptr);
    host::CloseHandle(h);
    if (!ok) return std::nullopt;
    out.resize(got);
    return decodeServiceStatus(out);
}

bool serviceFollowDriveMap() {
    host::HANDLE h = host::CreateFile(kServiceDevice, host::GENERIC_READ, host::FILE_SHARE_READ, nullptr,
                                      host::OPEN_EXISTING, 0, nullptr);
    if (h == host::INVALID_HANDLE_VALUE) return false;
    host::DWORD got = 0;
    // Sends no input and expects no output; only the call's success counts.
    const bool ok =
        host::DeviceIoControl(h, IOCTL_SOLDRIVE_FOLLOW_DRIVE_MAP, nullptr, 0, nullptr, 0, &got, nullptr) != 0;
    host::CloseHandle(h);
    return ok;
}

host::LONG ensureServiceRunning(const std::filesystem::path& programFolder, std::chrono::milliseconds timeout,
                                std::string* message) {
    // A service that already answers needs no start.
    if (queryService()) return host::ERROR_SUCCESS;
    const auto folder = programFolder.empty() ? ownFolder() : programFolder;
    const auto program = folder / "soldrive";
    // Checks that the program exists and is executable before trying to start it.
    if (::access(program.c_str(), X_OK) != 0) {
        if (message) *message = "cannot start the drive service: " + program.string() + " is missing";
        return host::ERROR_FILE_NOT_FOUND;
    }
    // Without --foreground soldrive detaches itself once its drives are up;
    // a second one started meanwhile by another program finds the first one's
    // pid file locked and ends, and either way the device below answers.
    const host::LONG started = host::Process::startDetached({program.string()});
    if (started != host::ERROR_SUCCESS) {
        if (message) *message = "cannot start the drive service " + program.string() + " (error " +
                                std::to_string(started) + ")";
        return started;
    }
    // Polls until the deadline; the device answering is the only sign that startup has finished.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (queryService()) return host::ERROR_SUCCESS;
        std::this_thread::sleep_for(kPollInterval);
    }
    if (message) *message = "the drive service " + program.string() + " did not come up; see " +
                            (host::runPath() / "soldrive.log").string();
    return host::ERROR_TIMEOUT;
}

std::string userServiceUnitIn(std::string_view cgroupFile) {
    while (!cgroupFile.empty()) {
        // A last line without a newline runs to the end of the text; remove_prefix is capped so it
        // never goes past the end.
        const auto end = std::min(cgroupFile.find('\n'), cgroupFile.size());
        const std::string_view line = cgroupFile.substr(0, end);
        cgroupFile.remove_prefix(std::min(end + 1, cgroupFile.size()));
        // "ID:CONTROLLERS:PATH": systemd's tree is the unified one ("0::/user.slice/user-1000.slice/
        // user@1000.service/app.slice/soldrive.service") or, on the legacy layout, "name=systemd".
        const auto first = line.find(':');
        const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
        // Lines without two colons are skipped.
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        // Only the unified line (empty controllers) and the legacy name=systemd line are examined.
        if (!controllers.empty() && controllers != "name=systemd") continue;
        const std::string_view path = line.substr(second + 1);
        // rfind gives npos when there is no slash, and npos + 1 wraps to 0, so the whole path is
        // then taken as the unit.
        const std::string_view unit = path.substr(path.rfind('/') + 1);
        // The unit counts only inside a user manager's tree and only when it ends in .service; the
        // example above gives soldrive.service. The first such line wins.
        if (path.find("/user@") != std::string_view::npos && unit.ends_with(".service")) return std::string(unit);
    }
    return {};
}

std::string userServiceUnitOf(pid_t pid) {
    return userServiceUnitIn(readSmallFile("/proc/" + std::to_string(pid) + "/cgroup"));
}

host::LONG restartService(const std::filesystem::path& programFolder, std::chrono::milliseconds timeout,
                          std::string* message) {
    const pid_t pid = lockedPid(servicePidFile());
    // No locked pid file means no service to restart, so it is started instead.
    if (pid <= 0) return ensureServiceRunning(programFolder, timeout, message);
    const auto before = queryService();
    // The boot counter from before the restart, kept only when the answering service is the pid
    // file's process; otherwise 0, so any answer with a boot above 0 counts.
    const std::uint32_t boot = before && before->pid == static_cast<std::uint32_t>(pid) ? before->boot : 0;
    // One deadline covers both the systemctl wait and the polling that follows.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (userServiceUnitOf(pid) == kServiceUnit) {
        // Restarted by its manager, the service stays the unit's and keeps the unit's options.
        auto systemctl = host::Process::start({"systemctl", "--user", "restart", kServiceUnit});
        const auto status = systemctl ? systemctl->wait(timeout) : std::nullopt;
        // A nullopt status also compares unequal to 0 and fails; the exit status is named in the
        // message only when there is one.
        if (status != 0) {
            if (message) *message = std::string("'systemctl --user restart ") + kServiceUnit + "' failed" +
                                    (status ? " (exit status " + std::to_string(*status) + ")" : "");
            return host::ERROR_ACCESS_DENIED;
        }
    } else if (::kill(pid, SIGHUP) != 0) {
        if (message) *message = "cannot restart the drive service (pid " + std::to_string(pid) + ")";
        return host::ERROR_ACCESS_DENIED;
    }
    // Answered by the same process after its next boot, or by its successor.
    while (std::chrono::steady_clock::now() < deadline) {
        const auto now = queryService();
        // A different pid, or the same pid with a higher boot counter, shows that the restart
        // happened.
        if (now && (now->pid != static_cast<std::uint32_t>(pid) || now->boot > boot)) return host::ERROR_SUCCESS;
        std::this_thread::sleep_for(kPollInterval);
    }
    if (message) *message = "the drive service (pid " + std::to_string(pid) + ") did not come back after its restart; see " +
                            (host::runPath() / "soldrive.log").string();
    return host::ERROR_TIMEOUT;
}

host::LONG stopService(std::chrono::milliseconds timeout, std::string* message) {
    const auto pidFile = servicePidFile();
    const pid_t pid = lockedPid(pidFile);
    // No locked pid file means the service is not running, which counts as already stopped.
    if (pid <= 0) return host::ERROR_SUCCESS;
    // ESRCH, a process already gone, is not an error; the wait below then ends as soon as the lock
    // is free.
    if (::kill(pid, SIGTERM) != 0 && errno != ESRCH) {
        if (message) *message = "cannot stop the drive service (pid " + std::to_string(pid) + ")";
        return host::ERROR_ACCESS_DENIED;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Counted as stopped once the pid file's lock is released, not when the signal is sent.
        if (lockedPid(pidFile) == 0) return host::ERROR_SUCCESS;
        std::this_thread::sleep_for(kPollInterval);
    }
    if (message) *message = "the drive service (pid " + std::to_string(pid) + ") did not stop";
    return host::ERROR_TIMEOUT;
}

}  // namespace common
