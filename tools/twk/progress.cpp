/*
 * Shows a percentage on one stderr line, redrawn in place after a carriage return, and only when
 * stderr is a terminal; finish ends that line once something was drawn.
 */
#include <cstdio>
#include <unistd.h>

#include "tools/twk/commands.h"

namespace twk {

Progress::Progress(std::string what) : m_what(std::move(what)), m_terminal(isatty(STDERR_FILENO) != 0) {}

void Progress::update(unsigned long long done, unsigned long long total) {
    if (!m_terminal || total == 0) return;
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == m_last) return;
    m_last = percent;
    std::fprintf(stderr, "\r%s: %3d%%", m_what.c_str(), percent);
    std::fflush(stderr);
}

void Progress::finish() {
    if (m_terminal && m_last >= 0) std::fprintf(stderr, "\n");
}

}  // namespace twk
