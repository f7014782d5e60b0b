#pragma once
// Keeps a flood of like messages out of the service log. Messages that differ
// only in their values (numbers, hexadecimal codes, quoted names: a failed
// read at one offset, then the next; one unknown request code, then another)
// are one kind; within a window each kind is written a few times, the rest
// counted and summed up in one line ("… repeated N times") once the window is
// over. Messages about a remote peer also count against that peer's own
// allowance, whatever their kind, and what it lost is summed up per peer.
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
    LogLimiter(std::size_t perWindow, Clock::duration window, std::size_t perPeer = 20)
        : m_perWindow(perWindow), m_perPeer(perPeer), m_window(window) {}

    // The lines to write for `text` at `now`: summaries of kinds whose window
    // has ended, then `text` itself unless its kind (or its `peer`, when it
    // names one) is over its allowance.
    std::vector<std::string> admit(std::string_view text, Clock::time_point now, std::string_view peer = {});
    // Summaries of every kind whose window has ended by `now` (all with `all`).
    std::vector<std::string> flush(Clock::time_point now, bool all = false);

private:
    struct Kind {
        Clock::time_point windowStart;
        std::size_t written = 0;
        std::size_t suppressed = 0;
        std::string last;
    };
    struct Peer {
        Clock::time_point windowStart;
        std::size_t written = 0;
        std::size_t dropped = 0;
        std::unordered_map<std::string, std::size_t> droppedKinds;
    };
    static std::string kindOf(std::string_view text);

    std::size_t m_perWindow, m_perPeer;
    Clock::duration m_window;
    std::unordered_map<std::string, Kind> m_kinds;
    std::unordered_map<std::string, Peer> m_peers;
};

}  // namespace driver
