#pragma once
// The uninstaller's command line: the program name, then exactly three words
// (uninstall script, uninstall program, its argument).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uninstall {

inline constexpr size_t kMaxWord = 255;

struct Words {
    std::string script;
    std::string program;
    std::string argument;
};

// The words after the program name of a full command line. A line that
// begins with '"' has a program name that ends at the next '"' (blanks
// inside it included); otherwise the program name is the first word. Words
// are separated by white space. nullopt unless exactly three words follow,
// each of at most 255 characters.
std::optional<Words> splitCommandLine(std::string_view commandLine);

// The full command line of a process started with `argv`: the program name
// quoted (so blanks in it stay inside it), then the arguments joined by blanks.
std::string commandLineFromArgv(const std::vector<std::string>& argv);

}  // namespace uninstall
