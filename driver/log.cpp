#include "driver/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace driver {

namespace {
std::mutex g_logMutex;
std::atomic<bool> g_quiet{false};
}  // namespace

void setLogQuiet(bool quiet) { g_quiet.store(quiet); }

void logLine(std::string_view text) {
    if (g_quiet.load()) return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::lock_guard lock(g_logMutex);
    std::fprintf(stderr, "%s soldrive: %.*s\n", stamp, static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

}  // namespace driver
