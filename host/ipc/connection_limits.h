#pragma once
// Limits every server socket of a process puts on its clients, so that a
// slow, stuck or hostile local client can only ever hold up itself:
//  - frameDeadline: time a client has to send one whole request frame once
//    its first byte arrived, and the longest an answer may wait unsent
//    because the client does not read;
//  - idleTimeout: a connection with no request in progress and nothing
//    unanswered for this long is closed;
//  - maxConnections: connections per socket; when one more arrives the one
//    idle longest is closed, and when none is idle the newcomer is refused
//    with a reason it can show.
// The drive service sets them from its command line before it opens any
// socket; servers read them when they start.

#include <chrono>
#include <cstddef>

namespace host {

struct ConnectionLimits {
    std::chrono::milliseconds frameDeadline{10'000};
    std::chrono::milliseconds idleTimeout{600'000};
    std::size_t maxConnections = 128;
};

// The process-wide limits (the defaults above until set).
ConnectionLimits connectionLimits();
void setConnectionLimits(const ConnectionLimits& limits);

}  // namespace host
