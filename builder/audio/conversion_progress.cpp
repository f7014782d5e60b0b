/*
 * Writes the console side of the conversion dialogue to a file descriptor and turns Ctrl+C into
 * Cancel. open saves the process's SIGINT handling and installs a handler that only sets an atomic
 * flag. pump reads the flag and clears it, and close puts the saved handling back. The flag and
 * the saved handling are file-scope, so every instance shares them.
 */
#include "builder/audio/conversion_progress.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace builder::audio {
namespace {

// This flag is set only from the signal handler, so it is atomic.
std::atomic<bool> g_interrupted{false};
// This holds the SIGINT handling that was in force before open; close restores it.
struct sigaction g_previous {};

void onInterrupt(int) { g_interrupted = true; }

}  // namespace

ConsoleConversionProgress::~ConsoleConversionProgress() {
    // A dialogue left open still has its SIGINT handling restored.
    if (m_open) close(255);
}

void ConsoleConversionProgress::write(std::string_view text) {
    // Partial writes are continued and EINTR is retried. A write that fails any other way, or
    // writes nothing, drops the rest silently.
    while (!text.empty()) {
        const ssize_t n = ::write(m_out, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void ConsoleConversionProgress::open() {
    if (m_open) return;
    // Clearing the flag first keeps an old Ctrl+C from cancelling this dialogue.
    g_interrupted = false;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &g_previous);
    m_open = true;
    write("(Ctrl+C cancels)\n");
}

void ConsoleConversionProgress::setStatusText(std::string_view text) {
    write(std::string(text) + "\n");
}

void ConsoleConversionProgress::setProgressText(std::string_view text) {
    write(std::string(text) + "\n");
}

// exchange clears the flag, so each Ctrl+C counts as one Cancel.
bool ConsoleConversionProgress::pump() { return g_interrupted.exchange(false); }

void ConsoleConversionProgress::close(int) {
    if (!m_open) return;
    sigaction(SIGINT, &g_previous, nullptr);
    m_open = false;
}

}  // namespace builder::audio
