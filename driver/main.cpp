// soldrive: the drive service of a host root, in place of the virtual CD-ROM
// driver. Boots the virtual drives, answers the programs' requests and exports
// every drive over NBD.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>

#include "common/drive_service.h"
#include "driver/log.h"
#include "driver/service.h"
#include "host/root.h"

namespace {

void blockStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Detaches into the background: the parent returns the service's start
// status once it answers (or failed), the child carries on with its output
// in the host root's log file.
int detach(int* readyFd) {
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
    const int log = ::open((host::runPath() / "soldrive.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in >= 0) ::dup2(in, 0);
    if (log >= 0) {
        ::dup2(log, 1);
        ::dup2(log, 2);
    }
    *readyFd = ready[1];
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"soldrive: the drive service of a host root ($SOLVANE_ROOT). It brings up the virtual CD-ROM\n"
                 "drives, answers the programs' device requests and exports every drive over NBD\n"
                 "(export name = drive letter) on the socket " "<root>/sockets/nbd.sock.\n"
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
    CLI11_PARSE(app, argc, argv);

    const pid_t parent = ::getppid();
    driver::ServiceOptions options;
    options.cacheBytes = cacheMib << 20;
    options.threads = threads;
    if (!foreground) {
        if (const int status = detach(&options.readyFd); status >= 0) return status;
    }
    if (exitWithParent) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) return 0;  // the parent ended before the request took hold
    }
    blockStopSignals();
    return driver::runService(options);
}
