#pragma once
// ASCII upper case, as DOS compares paths and drive letters.

#include <cctype>
#include <string>
#include <string_view>

namespace mount {

inline std::string upperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace mount
