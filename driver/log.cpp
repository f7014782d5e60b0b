/*
 * Writes each line the shared LogLimiter admits to standard error with a local timestamp, all
 * under one mutex that also guards the limiter and the log file settings. setLogFile points
 * descriptors 1 and 2 at an appended file. After each line, the size of the file on descriptor 2
 * is checked, and at the bound the file is renamed to its ".1" name and reopened empty.
 */
#include "driver/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "driver/log_limiter.h"

namespace driver {

namespace {

// Each kind of message is written at most 5 times per 10-second window.
constexpr std::size_t kLinesPerWindow = 5;
constexpr std::chrono::seconds kWindow{10};

std::mutex g_logMutex;
std::atomic<bool> g_quiet{false};
LogLimiter g_limiter(kLinesPerWindow, kWindow);
std::filesystem::path g_logPath;
std::uint64_t g_maxBytes = 0;

bool openLogFile() {
    const int fd = ::open(g_logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Flushes output still buffered for the old target before descriptor 2 is replaced.
    std::fflush(stderr);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::close(fd);
    return true;
}

// Caller holds g_logMutex.
void rotateIfFull() {
    if (g_logPath.empty()) return;
    struct stat st {};
    // A failed fstat skips rotation rather than renaming blindly.
    if (::fstat(2, &st) != 0 || static_cast<std::uint64_t>(st.st_size) < g_maxBytes) return;
    std::error_code ec;
    // A failed rename is ignored; the reopen then appends to the same file.
    std::filesystem::rename(g_logPath, g_logPath.string() + ".1", ec);
    openLogFile();
}

// Caller holds g_logMutex.
void writeLine(const std::string& text) {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::fprintf(stderr, "%s soldrive: %s\n", stamp, text.c_str());
    std::fflush(stderr);
    // The check comes after writing, so a file passes its bound by up to one line.
    rotateIfFull();
}

}  // namespace

void setLogQuiet(bool quiet) { g_quiet.store(quiet); }

bool setLogFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    std::lock_guard lock(g_logMutex);
    g_logPath = path;
    g_maxBytes = maxBytes;
    return openLogFile();
}

void logLine(std::string_view text) {
    // Checked before taking the mutex, so a quiet log costs no locking.
    if (g_quiet.load()) return;
    std::lock_guard lock(g_logMutex);
    for (const auto& line : g_limiter.admit(text, std::chrono::steady_clock::now())) writeLine(line);
}

void logLine(std::string_view peer, std::string_view text) {
    if (g_quiet.load()) return;
    std::lock_guard lock(g_logMutex);
    for (const auto& line : g_limiter.admit(text, std::chrono::steady_clock::now(), peer)) writeLine(line);
}

void logFlush(bool all) {
    std::lock_guard lock(g_logMutex);
    for (const auto& line : g_limiter.flush(std::chrono::steady_clock::now(), all)) writeLine(line);
}

}  // namespace driver
