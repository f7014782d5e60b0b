#pragma once
// A whole number written with digits only (at most six), as the command
// line's times and audio formats give them.

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace builder::batch {

inline std::optional<unsigned> digitsValue(const std::string& text) {
    if (text.empty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), ::isdigit)) return std::nullopt;
    return static_cast<unsigned>(std::stoul(text));
}

}  // namespace builder::batch
