#pragma once
// Keeps a flood of like messages out of the service log. Messages that differ
// only in their numbers (a failed read at one offset, then the next) are one
// kind; within a window each kind is written a few times, the rest counted
// and summed up in one line ("… repeated N times") once the window is over.
// Time is passed in, so the rule is tested without waiting.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace driver {

class LogLimiter {
public:
    using Clock = std::chrono::steady_clock;
    LogLimiter(std::size_t perWindow, Clock::duration window) : m_perWindow(perWindow), m_window(window) {}

    // The lines to write for `text` at `now`: summaries of kinds whose window
    // has ended, then `text` itself unless its kind is over its allowance.
    std::vector<std::string> admit(std::string_view text, Clock::time_point now);
    // Summaries of every kind whose window has ended by `now` (all with `all`).
    std::vector<std::string> flush(Clock::time_point now, bool all = false);

private:
    struct Kind {
        Clock::time_point windowStart;
        std::size_t written = 0;
        std::size_t suppressed = 0;
        std::string last;
    };
    static std::string kindOf(std::string_view text);

    std::size_t m_perWindow;
    Clock::duration m_window;
    std::unordered_map<std::string, Kind> m_kinds;
};

}  // namespace driver
