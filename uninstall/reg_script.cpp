/*
 * Reads the uninstall script line by line and splits the first 254 characters of each line into at
 * most five blank-separated words. It cuts the second word into root, key path and value name at
 * its first and last backslash. It writes a REG_BINARY value only when the root is known, the key
 * opens and the type is BINARY. A line that fails any check is skipped quietly; only a line of
 * another type is reported on stderr.
 */
#include "uninstall/reg_script.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <vector>

#include "host/registry/registry.h"

namespace uninstall {
namespace {

constexpr size_t kMaxLine = 254;
constexpr size_t kMaxWords = 5;
constexpr size_t kMaxWord = 255;

// The root for one of the four long names, compared case-sensitively.
host::HKEY rootOf(std::string_view name) {
    if (name == "HKEY_LOCAL_MACHINE") return host::HKEY_LOCAL_MACHINE;
    if (name == "HKEY_CLASSES_ROOT") return host::HKEY_CLASSES_ROOT;
    if (name == "HKEY_CURRENT_USER") return host::HKEY_CURRENT_USER;
    if (name == "HKEY_USERS") return host::HKEY_USERS;
    return nullptr;
}

int nibble(char c) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size() && out.size() < kMaxWords) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && i - start < kMaxWord) ++i;
        if (i > start) out.emplace_back(line.substr(start, i - start));
    }
    return out;
}

}  // namespace

std::string binaryFromWord(std::string_view word) {
    std::string bytes;
    // For words of 0 or 1 characters, size / 2 - 1 would wrap around as size_t; words of 2 or 3
    // characters give no bytes either way.
    if (word.size() < 4) return bytes;
    // Example: "-fFeE0" has 6 characters, so it gives 2 bytes, read from "fF" and "eE": 0xFF and
    // 0xEE.
    size_t count = word.size() / 2 - 1;
    for (size_t i = 0; i < count; ++i)
        bytes += static_cast<char>(nibble(word[2 * i + 1]) << 4 | nibble(word[2 * i + 2]));
    return bytes;
}

std::optional<SetRegValueLine> parseScriptLine(std::string_view line) {
    auto w = words(line.substr(0, kMaxLine));
    if (w.size() < 2 || w[0] != "SetRegValue") return std::nullopt;
    const std::string& path = w[1];
    size_t first = path.find('\\');
    size_t last = path.rfind('\\');
    // A path needs two different backslashes; HKEY_LOCAL_MACHINE\E has only one and does nothing.
    if (first == std::string::npos || first == last) return std::nullopt;
    // HKEY_LOCAL_MACHINE\Software\Test\Deep\A gives root HKEY_LOCAL_MACHINE, key
    // Software\Test\Deep and value A. Missing type or data words become empty.
    return SetRegValueLine{path.substr(0, first), path.substr(first + 1, last - first - 1), path.substr(last + 1),
                           w.size() > 2 ? w[2] : "", w.size() > 3 ? w[3] : ""};
}

int runUninstallScript(const std::string& hostPath) {
    std::ifstream in(hostPath);
    if (!in) return 0;
    int written = 0;
    std::string line;
    // number counts every line read, skipped ones too, so the message names the line as it stands
    // in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        auto parsed = parseScriptLine(line);
        if (!parsed) continue;
        host::HKEY root = rootOf(parsed->root);
        if (!root) continue;
        // The key is opened, never created, so a missing key skips the line.
        host::RegKey key = host::RegKey::open(root, parsed->keyPath);
        if (!key) continue;
        if (parsed->type != "BINARY") {
            std::fprintf(stderr, "solremove: %s line %d: value type '%s' is not written\n", hostPath.c_str(),
                         number, parsed->type.c_str());
            continue;
        }
        // Only writes that succeed are counted.
        if (key.setBinary(parsed->valueName, binaryFromWord(parsed->data)) == host::ERROR_SUCCESS) ++written;
    }
    return written;
}

}  // namespace uninstall
