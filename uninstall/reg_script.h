#pragma once
// The uninstall script: text lines of which only "SetRegValue" lines act.
//
//   SetRegValue ROOT\KEY\PATH\VALUE TYPE DATA [ignored]
//
// The root is one of the four long root names (case-sensitive); the key must
// already exist. Type "BINARY" writes a REG_BINARY value from DATA: with L its
// length, (L div 2) - 1 bytes, byte i from the characters at 2i+1 and 2i+2 as
// high and low nibble ('0'-'9', 'A'-'F' after upper-casing; anything else 0).
// Other types write nothing: the script format gives them no data layout, so
// a line of another type is reported on stderr and skipped.

#include <optional>
#include <string>
#include <string_view>

namespace uninstall {

struct SetRegValueLine {
    std::string root;   // as written
    std::string keyPath;
    std::string valueName;
    std::string type;
    std::string data;
};

// The parsed line, or nullopt for a line that does nothing (another command
// word, fewer than two '\' in the value path, missing words).
std::optional<SetRegValueLine> parseScriptLine(std::string_view line);

// The bytes of a BINARY data word.
std::string binaryFromWord(std::string_view word);

// Applies every SetRegValue line of the script file at `hostPath`; a missing
// file does nothing. Returns the number of values written.
int runUninstallScript(const std::string& hostPath);

}  // namespace uninstall
