#include "driver/log_limiter.h"

namespace driver {

namespace {
constexpr std::size_t kMaxKinds = 1024;  // kinds are forgotten once their window ends; this bounds a burst
}

std::string LogLimiter::kindOf(std::string_view text) {
    std::string kind;
    for (char c : text) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit) kind.push_back(c);
        else if (kind.empty() || kind.back() != '#') kind.push_back('#');
    }
    return kind;
}

std::vector<std::string> LogLimiter::flush(Clock::time_point now, bool all) {
    std::vector<std::string> lines;
    for (auto it = m_kinds.begin(); it != m_kinds.end();) {
        if (!all && now - it->second.windowStart < m_window) {
            ++it;
            continue;
        }
        if (it->second.suppressed)
            lines.push_back(it->second.last + " … repeated " + std::to_string(it->second.suppressed) + " times");
        it = m_kinds.erase(it);
    }
    return lines;
}

std::vector<std::string> LogLimiter::admit(std::string_view text, Clock::time_point now) {
    std::vector<std::string> lines = flush(now);
    const std::string key = kindOf(text);
    auto it = m_kinds.find(key);
    if (it == m_kinds.end()) {
        if (m_kinds.size() >= kMaxKinds) {
            auto more = flush(now, true);
            lines.insert(lines.end(), more.begin(), more.end());
        }
        Kind fresh;
        fresh.windowStart = now;
        it = m_kinds.emplace(key, std::move(fresh)).first;
    }
    Kind& kind = it->second;
    if (kind.written < m_perWindow) {
        ++kind.written;
        lines.emplace_back(text);
    } else {
        ++kind.suppressed;
        kind.last = text;
    }
    return lines;
}

}  // namespace driver
