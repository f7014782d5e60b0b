/*
 * Keeps one process-wide ConnectionLimits value behind a mutex, so each reader copies a whole
 * value and never sees a half-done update.
 */
#include "host/ipc/connection_limits.h"

#include <mutex>

namespace host {

namespace {
std::mutex g_mutex;
ConnectionLimits g_limits;
}  // namespace

ConnectionLimits connectionLimits() {
    std::lock_guard lock(g_mutex);
    return g_limits;
}

void setConnectionLimits(const ConnectionLimits& limits) {
    std::lock_guard lock(g_mutex);
    g_limits = limits;
}

}  // namespace host
