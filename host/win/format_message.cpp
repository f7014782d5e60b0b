/*
 * Formats string-table texts in two syntaxes: message inserts (runMessage) and sequential printf
 * placeholders (runPrintf). Both scanners copy literal text into a Collector and give each
 * placeholder's "[flags][width][.precision][length]conv" spec to parseConversion. render then
 * checks the argument's kind and appends it through appendInteger or appendPadded. A placeholder
 * that fails to parse, lacks its argument or meets the wrong kind is copied verbatim, and its
 * reason goes onto the Collector's problem list. Called with a null argument list, the scanners
 * judge syntax only, which is what the Check* functions use.
 */
#include "host/win/format_message.h"

#include <algorithm>

// Every conversion is parsed into a Conversion and rendered here by hand, so no
// table text ever reaches a printf-family function.

namespace host {
namespace {

// Widths and precisions beyond this are a broken table entry, not a layout.
constexpr int kMaxField = 4096;

// Parsed form of one conversion. The defaults (no width, no precision, 's') are what a bare "%N"
// insert is rendered with.
struct Conversion {
    std::string flags;   // any of "-+ #0"
    int width = -1;      // -1: none
    int precision = -1;  // -1: none
    // Set only by "ll" and "I64". Every other length leaves integer values narrowed to 32 bits.
    bool wide = false;   // 64-bit length modifier given
    char conv = 's';     // one of d i u o x X c s
};

bool hasFlag(const Conversion& c, char flag) {
    return c.flags.find(flag) != std::string::npos;
}

// Reads decimal digits at s[i...]; returns the value, or kMaxField + 1 when it
// exceeds the limit (the digits are consumed either way).
int readNumber(std::string_view s, size_t& i) {
    int value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // Accumulation stops once the value passes kMaxField, so a run of twenty nines cannot
        // overflow int. The largest value ever reached is 4096 * 10 + 9.
        if (value <= kMaxField) value = value * 10 + (s[i] - '0');
        ++i;
    }
    return std::min(value, kMaxField + 1);
}

void readLength(std::string_view s, size_t& i, Conversion& c) {
    // Longer spellings are tried first, so "ll" is not read as "l" plus a stray 'l', nor "hh" as
    // "h". "h", "l", "hh" and "I32" are accepted but change nothing.
    for (std::string_view len : {"I64", "I32", "ll", "hh", "l", "h"}) {
        if (s.substr(i).starts_with(len)) {
            c.wide = (len == "I64" || len == "ll");
            i += len.size();
            return;
        }
    }
}

// Parses "[flags][width][.precision][length]conv" at the start of `s`.
// Returns the characters consumed (up to and including the conversion
// character when there is one); `why` is empty on success.
size_t parseConversion(std::string_view s, Conversion& c, std::string& why) {
    size_t i = 0;
    // Flags may repeat and come in any order; they are kept as written and queried later with
    // hasFlag.
    while (i < s.size() && std::string_view("-+ #0").find(s[i]) != std::string_view::npos)
        c.flags += s[i++];
    if (i < s.size() && s[i] == '*') {
        why = "'*' widths are not supported";
        // The '*' counts as consumed, so the kept placeholder includes it. In "%*d" the kept text
        // is "%*", and the "d" then passes through as literal text.
        return i + 1;
    }
    if (i < s.size() && s[i] >= '0' && s[i] <= '9') c.width = readNumber(s, i);
    if (i < s.size() && s[i] == '.') {
        ++i;
        // A '.' followed by no digits gives precision 0, as in C.
        c.precision = readNumber(s, i);
    }
    // Checked before the length and conversion, so an oversized field reports this reason even if
    // the rest of the spec is also bad.
    if (c.width > kMaxField || c.precision > kMaxField) {
        why = "field width or precision above " + std::to_string(kMaxField);
        return i;
    }
    readLength(s, i, c);
    if (i >= s.size()) {
        why = "no conversion character";
        return i;
    }
    const char conv = s[i++];
    if (std::string_view("diuoxXcCsS").find(conv) == std::string_view::npos) {
        why = std::string("conversion '") + conv + "' is not supported";
        return i;
    }
    // The spellings 'C' and 'S' are folded into 'c' and 's', so render only ever sees the
    // lower-case ones.
    c.conv = conv == 'C' ? 'c' : conv == 'S' ? 's' : conv;
    return i;
}

// Pads `body` to the field width: left-aligned with '-', else right-aligned
// with spaces, or with zeros inserted after `keep` leading characters (sign
// and radix prefix) when `zeroFill`.
void appendPadded(std::string& out, std::string body, const Conversion& c, bool zeroFill = false,
                  size_t keep = 0) {
    // A width of -1 means no padding. Content longer than the width is never cut, so "%1!4d!" of
    // 123456 stays six characters.
    const size_t width = c.width < 0 ? 0 : static_cast<size_t>(c.width);
    if (body.size() < width) {
        const size_t fill = width - body.size();
        // '-' wins over zero fill, so "%-04d" of 7 gives "7   ".
        if (hasFlag(c, '-'))
            body.append(fill, ' ');
        else if (zeroFill)
            body.insert(keep, fill, '0');
        else
            body.insert(0, fill, ' ');
    }
    out += body;
}

std::string toDigits(std::uint64_t value, unsigned base, bool upper) {
    const char* digitChars = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string digits;
    // The do-while emits one digit even for zero, so zero prints "0" unless a precision of 0
    // clears it afterwards.
    do {
        digits.insert(digits.begin(), digitChars[value % base]);
        value /= base;
    } while (value != 0);
    return digits;
}

void appendInteger(std::string& out, const Conversion& c, std::int64_t raw) {
    const bool isSigned = c.conv == 'd' || c.conv == 'i';
    std::string sign, prefix;
    std::uint64_t magnitude = 0;
    if (isSigned) {
        // Without a wide modifier the value is narrowed to 32 bits first, so 4294967295 prints as
        // -1 and 5000000000 as 705032704.
        const std::int64_t v = c.wide ? raw : static_cast<std::int32_t>(raw);
        // Negating in unsigned arithmetic keeps the most negative value representable: INT64_MIN
        // gives a magnitude of 9223372036854775808.
        magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        sign = v < 0 ? "-" : hasFlag(c, '+') ? "+" : hasFlag(c, ' ') ? " " : "";
    } else {
        // Unsigned conversions reinterpret the bits, so -1 becomes 4294967295 without a wide
        // modifier and 18446744073709551615 with one.
        magnitude = c.wide ? static_cast<std::uint64_t>(raw) : static_cast<std::uint32_t>(raw);
    }
    const unsigned base = c.conv == 'o' ? 8 : (c.conv == 'x' || c.conv == 'X') ? 16 : 10;
    std::string digits = toDigits(magnitude, base, c.conv == 'X');
    // As in C, an explicit precision of 0 prints nothing for a zero value, so "[%1!.0d!]" of 0
    // gives "[]".
    if (c.precision == 0 && magnitude == 0) digits.clear();
    if (c.precision > 0 && digits.size() < static_cast<size_t>(c.precision))
        digits.insert(0, static_cast<size_t>(c.precision) - digits.size(), '0');
    // "0x" is added only for nonzero values. Octal gets a leading '0' only when the digits do not
    // already start with one, so 8 prints "010" and 0 stays "0".
    if (hasFlag(c, '#')) {
        if (base == 16 && magnitude != 0) prefix = c.conv == 'X' ? "0X" : "0x";
        if (base == 8 && (digits.empty() || digits[0] != '0')) digits.insert(0, "0");
    }
    // Zero fill is dropped when a precision is given, and the zeros go after the sign and prefix.
    // For example, "%#010x" of 0xABC keeps "0x" in front and gives "0x00000abc".
    const bool zeroFill = hasFlag(c, '0') && c.precision < 0;
    const size_t keep = sign.size() + prefix.size();
    appendPadded(out, sign + prefix + digits, c, zeroFill, keep);
}

const char* kindName(MessageArg::Kind kind) {
    switch (kind) {
        case MessageArg::Kind::String:
            return "a string";
        case MessageArg::Kind::Integer:
            return "a number";
        case MessageArg::Kind::Char:
            return "a character";
    }
    return "unknown";
}

// Renders one argument; returns "" or why the argument does not fit.
std::string render(std::string& out, const Conversion& c, const MessageArg& arg) {
    using Kind = MessageArg::Kind;
    const Kind kind = arg.kind();
    // Every branch returns its reason before appending anything, so on a mismatch out is untouched
    // and the caller can append the placeholder in its place.
    if (c.conv == 's') {
        if (kind != Kind::String)
            return std::string("is ") + kindName(kind) + ", the conversion prints a string";
        std::string_view text = arg.text();
        // Precision cuts bytes, not characters.
        if (c.precision >= 0) text = text.substr(0, static_cast<size_t>(c.precision));
        appendPadded(out, std::string(text), c);
    } else if (c.conv == 'c') {
        if (kind == Kind::String) return "is a string, the conversion prints a character";
        // An Integer argument is narrowed to char, so 66 prints "B".
        const char ch = kind == Kind::Char ? arg.character() : static_cast<char>(arg.integer());
        appendPadded(out, std::string(1, ch), c);
    } else {
        if (kind == Kind::String) return "is a string, the conversion prints a number";
        const std::int64_t value =
            kind == Kind::Char ? static_cast<unsigned char>(arg.character()) : arg.integer();
        appendInteger(out, c, value);
    }
    return {};
}

// Collects the output and the problems met on the way.
class Collector {
public:
    std::string text;
    // Entries are joined by "; " in the order they are met. Each is the quoted placeholder, a
    // colon and the reason, e.g. "\"%3\": no argument 3 (1 given)".
    void problem(std::string_view placeholder, const std::string& why) {
        if (!m_problems.empty()) m_problems += "; ";
        m_problems += '"';
        m_problems += placeholder;
        m_problems += "\": ";
        m_problems += why;
    }
    // Keeps a placeholder verbatim and records why.
    void keep(std::string_view placeholder, const std::string& why) {
        text += placeholder;
        problem(placeholder, why);
    }
    // Moves both strings out, so the Collector must not be used afterwards.
    FormattedText finish() { return {std::move(text), std::move(m_problems)}; }

private:
    std::string m_problems;
};

// Fills the insert that starts at pattern[start] ('%' followed by a digit 1-9)
// and returns the index after it. Without `args` only the syntax is checked.
size_t fillInsert(std::string_view p, size_t start, const MessageArgs* args, Collector& out) {
    // At most one more digit is read, so "%100" is insert 10 followed by a literal "0". Because
    // the first digit is never '0', number is at least 1 and number - 1 is a valid index.
    size_t i = start + 1;
    size_t number = static_cast<size_t>(p[i++] - '0');
    if (i < p.size() && p[i] >= '0' && p[i] <= '9') number = number * 10 + (p[i++] - '0');
    Conversion c;
    if (i < p.size() && p[i] == '!') {
        const size_t close = p.find('!', i + 1);
        if (close == std::string_view::npos) {
            // Without a closing '!', the whole rest of the pattern is kept verbatim and scanning
            // ends.
            out.keep(p.substr(start), "no closing '!'");
            return p.size();
        }
        const std::string_view spec = p.substr(i + 1, close - i - 1);
        std::string why;
        const size_t used = parseConversion(spec, c, why);
        // The text between the two '!' must be exactly one conversion; in "ds", parseConversion
        // takes "d" and leaves "s" over.
        if (why.empty() && used != spec.size()) why = "unexpected text after the conversion";
        if (!why.empty()) {
            out.keep(p.substr(start, close + 1 - start), why);
            return close + 1;
        }
        i = close + 1;
    }
    const std::string_view placeholder = p.substr(start, i - start);
    // Syntax faults found above are recorded even in check-only mode; only the argument checks
    // below are skipped.
    if (!args) return i;
    if (number > args->size()) {
        out.keep(placeholder, "no argument " + std::to_string(number) + " (" +
                                  std::to_string(args->size()) + " given)");
    } else if (std::string why = render(out.text, c, (*args)[number - 1]); !why.empty()) {
        out.keep(placeholder, "argument " + std::to_string(number) + ' ' + why);
    }
    return i;
}

FormattedText runMessage(std::string_view p, const MessageArgs* args) {
    Collector out;
    size_t i = 0;
    while (i < p.size()) {
        if (p[i] != '%') {
            out.text += p[i++];
            continue;
        }
        // A '%' as the last character cannot start an escape or an insert, so it is kept and
        // scanning stops.
        if (i + 1 == p.size()) {
            out.keep("%", "a lone '%' ends the text");
            break;
        }
        const char next = p[i + 1];
        if (next >= '1' && next <= '9') {
            i = fillInsert(p, i, args, out);
            continue;
        }
        i += 2;
        if (next == '0') break;  // "%0": end of the message, nothing more
        // Any other escaped character stands for itself, which covers "%%", "% ", "%." and "%!".
        out.text += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
    }
    return out.finish();
}

FormattedText runPrintf(std::string_view p, const MessageArgs* args) {
    Collector out;
    size_t nextArg = 0;
    size_t i = 0;
    while (i < p.size()) {
        if (p[i] != '%') {
            out.text += p[i++];
            continue;
        }
        // "%%" is checked first because '%' is not a flag, width or conversion character and would
        // otherwise be reported as unsupported.
        if (i + 1 < p.size() && p[i + 1] == '%') {
            out.text += '%';
            i += 2;
            continue;
        }
        Conversion c;
        std::string why;
        const size_t used = parseConversion(p.substr(i + 1), c, why);
        // The placeholder spans the '%' plus everything parseConversion consumed, which is exactly
        // the text kept on failure.
        const std::string_view placeholder = p.substr(i, used + 1);
        i += used + 1;
        if (!why.empty()) {
            out.keep(placeholder, why);
            continue;
        }
        // Malformed placeholders continue above without advancing nextArg, so in "%5.2f|%d" the
        // "%d" still receives argument 1.
        if (!args) continue;
        const size_t number = ++nextArg;
        if (number > args->size()) {
            out.keep(placeholder, "no argument " + std::to_string(number) + " (" +
                                      std::to_string(args->size()) + " given)");
        } else if (std::string bad = render(out.text, c, (*args)[number - 1]); !bad.empty()) {
            out.keep(placeholder, "argument " + std::to_string(number) + ' ' + bad);
        }
    }
    // Leftover arguments are recorded with the whole pattern as the placeholder; the text is not
    // changed.
    if (args && nextArg < args->size())
        out.problem(p, std::to_string(args->size()) + " arguments given, " +
                           std::to_string(nextArg) + " used");
    return out.finish();
}

}  // namespace

FormattedText FormatMessageChecked(std::string_view pattern, const MessageArgs& args) {
    return runMessage(pattern, &args);
}

std::string FormatMessage(std::string_view pattern, const MessageArgs& args) {
    return runMessage(pattern, &args).text;
}

FormattedText FormatPrintfChecked(std::string_view pattern, const MessageArgs& args) {
    return runPrintf(pattern, &args);
}

std::string FormatPrintf(std::string_view pattern, const MessageArgs& args) {
    return runPrintf(pattern, &args).text;
}

std::string CheckMessagePattern(std::string_view pattern) {
    // No argument list is passed, so only syntax faults and a trailing lone '%' reach the problem
    // text.
    return runMessage(pattern, nullptr).problem;
}

std::string CheckPrintfPattern(std::string_view pattern) {
    return runPrintf(pattern, nullptr).problem;
}

}  // namespace host
