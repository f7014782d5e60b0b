#pragma once
// The drive service's life: one per host root (an exclusive lock on
// run/soldrive.pid), boot, devices, NBD export, and restarts until a stop
// signal. A restart ("reboot") is asked for by SIGHUP or by the file
// run/restart-requested, which ExitWindowsEx(EWX_REBOOT) leaves for the service.

#include <cstddef>
#include <string>

#include "common/serve_settings.h"
#include "host/ipc/connection_limits.h"

namespace driver {

struct ServiceOptions {
    std::size_t cacheBytes = 64u << 20;  // decoded block cache
    unsigned threads = 0;                // read workers; 0: from the processor count
    int readyFd = -1;                    // gets one byte ('1') once the service answers, then is closed
    host::ConnectionLimits nbdLimits{std::chrono::seconds(10), std::chrono::minutes(10), 64};
    // Serving over TCP: the host root's settings (read at each boot) with these
    // command-line options in their place.
    common::ServeOverrides serve;
};

// Runs the service until SIGTERM or SIGINT; the stop signals must already be
// blocked in every thread (the caller blocks them before any thread starts).
// Returns the exit status: 0 after a stop, 1 when the service cannot start
// (already running, a device or socket that cannot be registered); the
// reason is logged.
int runService(const ServiceOptions& options);

}  // namespace driver
