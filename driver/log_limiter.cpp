/*
 * Rate-limits log lines by their kind, a copy of the text with its values masked, and optionally
 * by a peer. admit first flushes windows that have ended, then charges the peer's allowance, then
 * the kind's. flush turns ended windows into summary lines and erases them, so both maps hold only
 * open windows. Each map is capped by flushing everything early.
 */
#include "driver/log_limiter.h"

namespace driver {

namespace {
constexpr std::size_t kMaxKinds = 1024;  // kinds are forgotten once their window ends; this bounds a burst
}

std::string LogLimiter::kindOf(std::string_view text) {
    auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    std::string kind;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {  // a quoted value, whatever it says
            const auto end = text.find('"', i + 1);
            kind += "\"#\"";
            // An unclosed quote masks everything after it.
            if (end == std::string_view::npos) break;
            i = end;
            continue;
        }
        const bool digit = c >= '0' && c <= '9';
        if (!digit) {
            kind.push_back(c);
            continue;
        }
        if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            for (i += 2; i < text.size() && isHex(text[i]); ++i) {}
            // Steps back one character, because the outer loop's increment would otherwise skip
            // the first non-hex character.
            --i;
        }
        if (kind.empty() || kind.back() != '#') kind.push_back('#');
    }
    return kind;
}

std::vector<std::string> LogLimiter::flush(Clock::time_point now, bool all) {
    std::vector<std::string> lines;
    for (auto it = m_kinds.begin(); it != m_kinds.end();) {
        // A window is fixed from the first message of its kind or peer, not sliding.
        if (!all && now - it->second.windowStart < m_window) {
            ++it;
            continue;
        }
        // With an allowance of 3, 1000 like messages give "… repeated 997 times" after the last
        // suppressed text.
        if (it->second.suppressed)
            lines.push_back(it->second.last + " … repeated " + std::to_string(it->second.suppressed) + " times");
        it = m_kinds.erase(it);
    }
    for (auto it = m_peers.begin(); it != m_peers.end();) {
        if (!all && now - it->second.windowStart < m_window) {
            ++it;
            continue;
        }
        if (it->second.dropped) {
            std::string line = "… " + std::to_string(it->second.dropped) + " more lines about " + it->first +
                               " dropped:";
            const char* separator = " ";
            for (const auto& [kind, count] : it->second.droppedKinds) {
                line += separator + kind + " (" + std::to_string(count) + ")";
                separator = "; ";
            }
            lines.push_back(std::move(line));
        }
        it = m_peers.erase(it);
    }
    return lines;
}

std::vector<std::string> LogLimiter::admit(std::string_view text, Clock::time_point now, std::string_view peer) {
    // Flushing first puts the summaries of ended windows ahead of the new line.
    std::vector<std::string> lines = flush(now);
    const std::string key = kindOf(text);
    if (!peer.empty()) {
        auto found = m_peers.find(std::string(peer));
        if (found == m_peers.end()) {
            if (m_peers.size() >= kMaxKinds) {
                // A full flush empties both maps, so every open window is summed up early and
                // restarts.
                auto more = flush(now, true);
                lines.insert(lines.end(), more.begin(), more.end());
            }
            Peer fresh;
            fresh.windowStart = now;
            found = m_peers.emplace(std::string(peer), std::move(fresh)).first;
        }
        Peer& source = found->second;
        if (source.written >= m_perPeer) {
            ++source.dropped;
            // The kinds named in the summary are bounded too: the rest count as one.
            if (source.droppedKinds.size() < 8 || source.droppedKinds.count(key)) ++source.droppedKinds[key];
            else ++source.droppedKinds["others"];
            return lines;
        }
        // A line the peer's allowance admits can still be suppressed by its kind.
        ++source.written;
    }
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
        // Only the latest suppressed text is kept to head the summary.
        kind.last = text;
    }
    return lines;
}

}  // namespace driver
