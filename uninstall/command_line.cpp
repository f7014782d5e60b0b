/*
 * Turns a whole command line into the three words that follow its program name, and builds such a
 * line from argv. commandLineFromArgv always quotes argv[0], so the quoted branch of
 * splitCommandLine skips it whole, even with blanks inside.
 */
#include "uninstall/command_line.h"

#include <cctype>

namespace uninstall {
namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::optional<Words> splitCommandLine(std::string_view line) {
    if (!line.empty() && line.front() == '"') {
        size_t close = line.find('"', 1);
        // With no closing quote nothing is left, so the result is nullopt.
        line = close == std::string_view::npos ? std::string_view() : line.substr(close + 1);
    } else {
        size_t i = 0;
        while (i < line.size() && isBlank(line[i])) ++i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        line.remove_prefix(i);
    }
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        // Quotes are not special here: "a b" gives the two words "a and b".
        if (i > start) words.emplace_back(line.substr(start, i - start));
    }
    if (words.size() != 3) return std::nullopt;
    for (const std::string& w : words)
        if (w.size() > kMaxWord) return std::nullopt;
    return Words{words[0], words[1], words[2]};
}

std::string commandLineFromArgv(const std::vector<std::string>& argv) {
    std::string line = "\"" + (argv.empty() ? std::string() : argv[0]) + "\"";
    for (size_t i = 1; i < argv.size(); ++i) line += " " + argv[i];
    return line;
}

}  // namespace uninstall
