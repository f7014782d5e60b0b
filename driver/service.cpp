/*
 * Runs the drive service for one host root. It first takes an exclusive lock on the pid file, then
 * boots the drives again and again, each boot with its own number counted from 1. Each boot builds
 * a drive table, a worker pool, a media manager, an NBD server on the Unix socket, an optional TCP
 * server and the request service, all over one block cache that outlives every boot. It then
 * signals readiness at most once per process and waits for a stop or restart, tearing everything
 * down in reverse order before the next boot.
 */
#include "driver/service.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/drive_service.h"
#include "driver/boot.h"
#include "driver/log.h"
#include "driver/media_manager.h"
#include "host/registry/system.h"
#include "driver/nbd_server.h"
#include "driver/nbd_tls.h"
#include "driver/request_service.h"
#include "host/root/root.h"

namespace driver {

namespace {

// Stop and Failed end the process with status 0 and 1; Restart makes runService loop into another
// boot.
enum class Ending { Stop, Restart, Failed };

// Holds the pid file locked for the life of the service.
class PidFile {
public:
    ~PidFile() {
        if (m_fd < 0) return;
        ::unlink(m_path.c_str());
        ::close(m_fd);
    }
    bool lock(std::string* error) {
        m_path = common::servicePidFile();
        std::error_code ec;
        std::filesystem::create_directories(m_path.parent_path(), ec);
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0) {
            *error = "cannot open the pid file " + m_path.string();
            return false;
        }
        // The lock belongs to this descriptor, so it lasts until the descriptor is closed or the
        // process exits. LOCK_NB makes a second service fail at once instead of waiting.
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            char buf[32] = {};
            (void)::pread(m_fd, buf, sizeof buf - 1, 0);
            std::string owner(buf);
            while (!owner.empty() && owner.back() == '\n') owner.pop_back();
            *error = "a drive service already runs for this host root (pid " + owner + ", " + m_path.string() + ")";
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
        const std::string pid = std::to_string(::getpid()) + "\n";
        // Truncating first keeps a longer pid left from an earlier holder from trailing after this
        // one.
        if (::ftruncate(m_fd, 0) != 0 || ::pwrite(m_fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
            *error = "cannot write the pid file " + m_path.string();
            return false;
        }
        return true;
    }

private:
    std::filesystem::path m_path;
    int m_fd = -1;
};

std::filesystem::path restartRequestPath() { return host::runPath() / "restart-requested"; }

// Waits for a stop signal, SIGHUP or a restart request file.
Ending waitForEnding() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    const timespec tick{0, 200 * 1000 * 1000};
    for (;;) {
        logFlush();
        // Returns -1 after the 200 ms tick with no signal. The loop then checks the request file,
        // so a restart request is noticed within about one tick, and the log is flushed once per
        // tick.
        const int sig = ::sigtimedwait(&set, nullptr, &tick);
        if (sig == SIGTERM || sig == SIGINT) return Ending::Stop;
        if (sig == SIGHUP) return Ending::Restart;
        std::error_code ec;
        // remove returns true only when the file existed, so each request is consumed and causes
        // exactly one restart.
        if (std::filesystem::remove(restartRequestPath(), ec)) return Ending::Restart;
    }
}

void signalReady(int& fd) {
    if (fd < 0) return;
    (void)::write(fd, "1", 1);
    ::close(fd);
    // readyFd is shared across boots by reference; resetting it to -1 makes every later boot skip
    // the write.
    fd = -1;
}

// The TCP server the settings ask for: `*server` stays empty when they ask
// for none. False with `error` when they cannot be served.
bool startTcp(const ServiceOptions& options, DriveTable& drives, WorkerPool& pool, std::unique_ptr<NbdServer>* server,
              std::string* error) {
    std::error_code ec;
    std::filesystem::remove(common::boundAddressFile(), ec);  // a dead predecessor's
    // Settings are loaded on every boot, so a restart picks up changed settings, with the
    // command-line overrides applied over them.
    const common::ServeSettings settings = options.serve.apply(common::loadServeSettings());
    // No listen address means no TCP server: success with *server left empty.
    if (settings.listen.empty()) return true;
    if (*error = common::checkServeSettings(settings); !error->empty()) return false;
    NbdTcpOptions tcp;
    tcp.address = *common::parseListenAddress(settings.listen, error);
    for (const auto& entry : settings.allow) tcp.allow.push_back(*common::AllowEntry::parse(entry, error));
    tcp.tls.mode = settings.tls;
    if (settings.tls != common::TlsMode::Off) {
        // A non-empty PSK selects PSK credentials; otherwise certificates are loaded.
        tcp.tls.credentials = settings.tlsPsk.empty() ? TlsCredentials::loadCertificates(settings.tlsCertificates, error)
                                                      : TlsCredentials::loadPsk(settings.tlsPsk, error);
        if (!tcp.tls.credentials) return false;
    }
    *server = NbdServer::startTcp(tcp, drives, pool, options.nbdLimits, error);
    if (!*server) return false;
    const std::string bound = (*server)->boundAddress();
    const auto file = common::boundAddressFile();
    // Writing to a temporary name and then renaming it means readers see either the whole address
    // or no file.
    const auto temporary = file.string() + ".new";
    std::ofstream(temporary) << bound << "\n";
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        *error = "cannot write " + file.string() + ": " + ec.message();
        return false;
    }
    logLine("NBD over TCP on " + bound + ", TLS " + std::string(common::tlsModeName(settings.tls)) +
            (settings.allow.empty() ? "" : ", " + std::to_string(settings.allow.size()) + " allowed address ranges"));
    return true;
}

// One boot of the drives, served until the service stops or restarts.
Ending bootAndServe(const ServiceOptions& options, BlockCache& cache, int& readyFd, std::uint32_t number) {
    BootResult booted = boot();
    booted.number = number;
    // Example: with threads 0 on 8 processors this gives max(4, 16) = 16; on 1 processor, or when
    // the count is unknown (0), it gives 4.
    const unsigned threads = options.threads ? options.threads : std::max(4u, 2 * std::thread::hardware_concurrency());
    DriveTable drives(booted.drives, cache, threads, booted.kind != host::VER_PLATFORM_WIN32_WINDOWS);
    WorkerPool pool(threads);
    MediaManager media(drives, threads);
    drives.rescanAll();
    std::string error;
    auto nbd = NbdServer::start(common::nbdSocketPath(), drives, pool, options.nbdLimits, &error);
    std::unique_ptr<NbdServer> tcp;
    // Short-circuit: TCP is tried only when the Unix socket server started, so error holds the
    // first failure.
    const bool tcpStarted = nbd && startTcp(options, drives, pool, &tcp, &error);
    RequestService requests(booted, drives);
    // requests.start is called only when both servers are up; on failure the locals are destroyed
    // on return.
    if (!nbd || !tcpStarted || !requests.start(&error)) {
        logLine(error);
        return Ending::Failed;
    }
    std::string letters;
    for (const auto& d : booted.drives) letters += std::string(letters.empty() ? "" : " ") + d.letter + ":";
    logLine(std::string("up: ") + (booted.kind == host::VER_PLATFORM_WIN32_WINDOWS ? "Windows 95" : "Windows NT") +
            " kind, " + std::to_string(booted.drives.size()) + " virtual drives" + (letters.empty() ? "" : " (" + letters + ")") +
            ", NBD on " + common::nbdSocketPath().string());
    signalReady(readyFd);
    const Ending ending = waitForEnding();
    std::error_code ec;
    // Teardown reverses startup: requests, TCP, Unix socket server, then ejecting the drives once
    // no server remains to read them.
    requests.stop();
    tcp.reset();
    std::filesystem::remove(common::boundAddressFile(), ec);
    nbd.reset();
    drives.ejectAll();
    return ending;
}

}  // namespace

int runService(const ServiceOptions& options) {
    int readyFd = options.readyFd;
    std::string error;
    // ensureRoot reports failure with an empty result.
    if (host::ensureRoot(&error).empty()) {
        logLine("cannot create the host root: " + error);
        return 1;
    }
    PidFile pid;
    if (!pid.lock(&error)) {
        logLine(error);
        return 1;
    }
    std::error_code ec;
    std::filesystem::remove(restartRequestPath(), ec);  // a request from before this start is served by it
    // The cache lives as long as the process: the threads serving a disc
    // folder that is still held open after its lazy unmount keep their
    // discs past the end of a boot, and a disc forgets its blocks in the
    // cache when it goes.
    static BlockCache& cache = *new BlockCache(options.cacheBytes);
    // The boot number starts at 1 and grows by one per restart; after k restarts the status
    // reports boot 1 + k.
    for (std::uint32_t number = 1;; ++number) {
        const Ending ending = bootAndServe(options, cache, readyFd, number);
        // Returning here destroys the pid file holder, which unlinks and unlocks the file.
        if (ending == Ending::Failed) return 1;
        if (ending == Ending::Stop) {
            logFlush(true);
            logLine("stopped");
            return 0;
        }
        logLine("restarting");
    }
}

}  // namespace driver
