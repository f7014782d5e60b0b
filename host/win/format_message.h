#pragma once
// Text formatting for the programs' string tables, without ever handing a table
// text to printf.
//
// Two syntaxes are served:
//  - the message insert syntax (`FormatMessage`): "%1", "%1!s!", "%2!02d!",
//    "%1!9s!", escapes "%%", "%n", "%0", "% ", "%.", "%!" — as the Windows
//    FormatMessage function treats a message string, except that "%n" gives
//    "\n" (the host's line break) instead of "\r\n";
//  - plain sequential placeholders (`FormatPrintf`): "%s", "%d", "%c", "%u",
//    "%x", "%02d", "%4d", "%ld", "%I64d", "%%".
//
// Both parse each conversion themselves, check it against the argument it
// refers to, and render it from a whitelisted grammar. A missing argument, a
// wrong argument kind or a malformed placeholder never reads anything else:
// the placeholder stays in the text as it was written (so the fault is visible
// on screen) and the *Checked variants name the problem.
//
// Integers follow the C rules of the 32-bit programs the tables come from:
// without a 64-bit length modifier ("ll", "I64") a value is taken as a 32-bit
// int / unsigned int, so "%1!u!" of -1 prints 4294967295.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace host {

// One argument of a formatted text: a string, an integer or a single character.
class MessageArg {
public:
    enum class Kind { String, Integer, Char };

    MessageArg(std::string text) : m_value(std::move(text)) {}
    MessageArg(std::string_view text) : m_value(std::string(text)) {}
    // A null pointer is taken as an empty string, never dereferenced.
    MessageArg(const char* text) : m_value(std::string(text ? text : "")) {}
    MessageArg(char c) : m_value(c) {}
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, bool>)
        MessageArg(T value)
        : m_value(static_cast<std::int64_t>(value)) {}
    MessageArg(bool) = delete;  // almost always a mistake; pass 0/1 explicitly

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    // Accessors; each is valid only for its own kind.
    const std::string& text() const { return std::get<std::string>(m_value); }
    std::int64_t integer() const { return std::get<std::int64_t>(m_value); }
    char character() const { return std::get<char>(m_value); }

private:
    std::variant<std::string, std::int64_t, char> m_value;  // order matches Kind
};

using MessageArgs = std::vector<MessageArg>;

// A formatted text and what, if anything, was wrong with the pattern or the
// arguments ("" when every placeholder was filled as written).
struct FormattedText {
    std::string text;
    std::string problem;
    bool ok() const { return problem.empty(); }
};

// Message insert syntax. "%N" (N = 1..99) with an optional "!spec!" where spec
// is a printf conversion: flags "-+ #0", width, ".precision", length "h", "l",
// "ll", "I32", "I64", conversion d i u o x X c C s S. A bare "%N" means
// "%N!s!". Escapes: "%%" → "%", "%n" → "\n", "%r" → "\r", "%t" → "\t",
// "%0" ends the text, any other "%c" → "c" (so "% " is a space and "%!" an
// exclamation mark). Literal line breaks pass through unchanged. Arguments may
// be used in any order, several times, or not at all.
// Failure: a missing argument, a kind the conversion cannot print (a string
// for "d", a number for "s"), a malformed spec or a trailing lone "%" leaves
// that placeholder verbatim in `text` and is described in `problem`.
FormattedText FormatMessageChecked(std::string_view pattern, const MessageArgs& args);
// The same, text only.
std::string FormatMessage(std::string_view pattern, const MessageArgs& args);

// Sequential printf placeholders: "%[flags][width][.precision][length]conv"
// with the same flags, lengths and conversions as above, each taking the next
// argument; "%%" → "%". Floating point, "%n", "%p" and "*" widths are not
// supported and count as malformed.
// Failure: as for FormatMessageChecked; a malformed placeholder takes no
// argument. Arguments left over are reported in `problem` (text unaffected).
FormattedText FormatPrintfChecked(std::string_view pattern, const MessageArgs& args);
std::string FormatPrintf(std::string_view pattern, const MessageArgs& args);

// Syntax checks of a pattern alone (no arguments): "" when every placeholder is
// well formed, else a description of the first faults. Used to validate whole
// string tables.
std::string CheckMessagePattern(std::string_view pattern);
std::string CheckPrintfPattern(std::string_view pattern);

}  // namespace host
