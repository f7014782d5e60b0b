// soldrive: the drive service of a host root, in place of the virtual CD-ROM
// driver. Boots the virtual drives, answers the programs' requests and exports
// every drive over NBD.

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "common/drive_service.h"
#include "common/serve_options.h"
#include "driver/log.h"
#include "driver/service.h"
#include "host/ipc/connection_limits.h"
#include "host/root/root.h"

namespace {

void blockStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Every connection costs a descriptor; take what the hard limit allows so
// the connection caps, not the descriptor limit, decide.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Detaches into the background: the parent returns the service's start
// status once it answers (or failed), the child carries on with its output
// in the host root's log file.
int detach(int* readyFd, std::uint64_t logMaxBytes) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return 1;
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("soldrive: fork");
        return 1;
    }
    if (child > 0) {
        ::close(ready[1]);
        char byte = 0;
        const bool up = ::read(ready[0], &byte, 1) == 1 && byte == '1';
        if (!up) std::fprintf(stderr, "soldrive: the service did not start; see %s\n",
                              (host::runPath() / "soldrive.log").c_str());
        std::_Exit(up ? 0 : 1);
    }
    ::close(ready[0]);
    ::setsid();
    std::error_code ec;
    std::filesystem::create_directories(host::runPath(), ec);
    const int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    driver::setLogFile(host::runPath() / "soldrive.log", logMaxBytes);
    *readyFd = ready[1];
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    // Replies, decoded blocks and read buffers of up to a few MiB come and go
    // at every read; served from the heap and kept there instead of being
    // mapped and unmapped each time, they cost no page faults or zeroing.
    mallopt(M_MMAP_THRESHOLD, 8 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    CLI::App app{"soldrive: the drive service of a host root ($SOLVANE_ROOT). It brings up the virtual CD-ROM\n"
                 "drives, answers the programs' device requests and exports every drive over NBD\n"
                 "(export name = drive letter) on the socket " "<root>/sockets/nbd.sock.\n"
                 "With --listen it serves the same exports over TCP to other machines, TLS required beyond\n"
                 "loopback; 'solhost serve' stores these options for the host root, and the options below\n"
                 "override what is stored.\n"
                 "Without --foreground it detaches once its drives are up and logs to <root>/run/soldrive.log.\n"
                 "SIGTERM stops it; SIGHUP restarts it (a reboot)."};
    bool foreground = false, exitWithParent = false;
    std::size_t cacheMib = 64;
    unsigned threads = 0;
    auto* fg = app.add_flag("--foreground", foreground, "stay in the foreground and log to standard error");
    app.add_flag("--exit-with-parent", exitWithParent, "end when the process that started it ends (for tests)")
        ->needs(fg);
    app.add_option("--cache-mib", cacheMib, "size of the decoded block cache in MiB (default 64)")
        ->check(CLI::Range(1, 65536));
    app.add_option("--threads", threads, "read worker threads (default: twice the processors, at least 4)")
        ->check(CLI::Range(1, 256));
    std::uint64_t frameDeadlineMs = 10'000, idleTimeoutMs = 600'000, logMaxKib = 4096;
    std::size_t maxDeviceConnections = 128, maxNbdConnections = 64;
    app.add_option("--frame-deadline-ms", frameDeadlineMs,
                   "time a client has to send a whole request, and the longest an answer waits unread, before "
                   "the connection is closed (default 10000)")
        ->envname("SOLDRIVE_FRAME_DEADLINE_MS")
        ->check(CLI::Range(1, 3'600'000));
    app.add_option("--idle-timeout-ms", idleTimeoutMs,
                   "a connection with nothing in progress for this long is closed (default 600000)")
        ->envname("SOLDRIVE_IDLE_TIMEOUT_MS")
        ->check(CLI::Range(1, 86'400'000));
    app.add_option("--max-device-connections", maxDeviceConnections,
                   "connections per device socket; at the cap the one idle longest is closed (default 128)")
        ->envname("SOLDRIVE_MAX_DEVICE_CONNECTIONS")
        ->check(CLI::Range(1, 100'000));
    app.add_option("--max-nbd-connections", maxNbdConnections,
                   "connections to the NBD socket, and as many over TCP; at the cap the one idle longest is "
                   "closed (default 64)")
        ->envname("SOLDRIVE_MAX_NBD_CONNECTIONS")
        ->check(CLI::Range(1, 100'000));
    app.add_option("--log-max-kib", logMaxKib,
                   "size at which the background log file is rotated to soldrive.log.1 (default 4096)")
        ->check(CLI::Range(16, 1 << 20));
    common::ServeOptions serve;
    serve.addTo(app);
    CLI11_PARSE(app, argc, argv);

    const host::ConnectionLimits deviceLimits{std::chrono::milliseconds(frameDeadlineMs),
                                              std::chrono::milliseconds(idleTimeoutMs), maxDeviceConnections};
    host::setConnectionLimits(deviceLimits);
    raiseDescriptorLimit();

    const pid_t parent = ::getppid();
    driver::ServiceOptions options;
    options.cacheBytes = cacheMib << 20;
    options.threads = threads;
    options.nbdLimits = deviceLimits;
    options.nbdLimits.maxConnections = maxNbdConnections;
    options.serve = serve.overrides();
    if (serve.anyGiven()) {
        // Said here, on the terminal, rather than only in the log of a service that did not start.
        const std::string error = common::checkServeSettings(options.serve.apply(common::loadServeSettings()));
        if (!error.empty()) {
            std::fprintf(stderr, "soldrive: %s\n", error.c_str());
            return 2;
        }
    }
    if (!foreground) {
        if (const int status = detach(&options.readyFd, logMaxKib << 10); status >= 0) return status;
    }
    if (exitWithParent) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) return 0;  // the parent ended before the request took hold
    }
    blockStopSignals();
    return driver::runService(options);
}
