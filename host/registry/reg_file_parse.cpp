// Parser of REGEDIT4 text: every line is checked before any change is made.

#include <cctype>
#include <optional>

#include "host/registry/reg_file.h"

namespace host {
namespace {

// One logical line: physical lines joined across hex continuations.
struct Line {
    size_t number;  // 1-based number of the line where the logical line starts
    std::string text;
};

// The cast to unsigned char keeps std::isspace defined for bytes above 0x7F.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Physical lines joined where a hex list continues with a trailing backslash.
std::vector<Line> logicalLines(std::string_view text) {
    std::vector<Line> lines;
    size_t number = 0;
    bool continuing = false, hexLine = false;
    while (!text.empty()) {
        // A final piece without '\n' is still read, and a trailing '\n' adds no empty line.
        size_t cut = text.find('\n');
        std::string_view raw = text.substr(0, cut);
        text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
        ++number;
        // Dropping the CR lets CRLF text parse like LF text.
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        // Each piece is appended once and only its own end looked at, so a
        // value of many continuation lines costs time in proportion to its size.
        if (continuing) {
            // Continuation pieces are trimmed on both sides, so "01," followed by "  02 , 03"
            // joins to "01,02 , 03".
            lines.back().text += trim(raw);
        } else {
            lines.push_back({number, std::string(raw)});
            // Only the first physical line decides whether a logical line is a hex line, so a
            // trailing backslash on a string or key line is kept as text.
            hexLine = raw.find("=hex") != std::string_view::npos;
        }
        std::string& line = lines.back().text;
        std::size_t end = line.size();
        while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
        // Spaces or tabs after the backslash are ignored. The backslash and the blanks before it
        // are cut off.
        continuing = hexLine && end > 0 && line[end - 1] == '\\';
        if (continuing) line.resize(end - 1);
    }
    return lines;
}

// A quoted string at the start of `s` with \\ and \" escapes; advances `s`.
std::optional<std::string> quoted(std::string_view& s) {
    if (s.empty() || s.front() != '"') return std::nullopt;
    std::string out;
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
            out += s[++i];
        } else if (c == '"') {
            s.remove_prefix(i + 1);
            return out;
        } else {
            out += c;
        }
    }
    // Without a closing quote the result is nullopt and s is left unchanged.
    return std::nullopt;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A hex number of 1..maxDigits digits making up all of `s`.
std::optional<DWORD> hexNumber(std::string_view s, size_t maxDigits) {
    // With at most 8 digits the value always fits a DWORD, so "123456789" is rejected instead of
    // overflowing.
    if (s.empty() || s.size() > maxDigits) return std::nullopt;
    DWORD value = 0;
    for (char c : s) {
        int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        value = value << 4 | static_cast<DWORD>(d);
    }
    return value;
}

std::optional<std::string> hexBytes(std::string_view s) {
    std::string bytes;
    s = trim(s);
    // "hex:" with nothing after it is valid and gives empty data.
    if (s.empty()) return bytes;
    while (true) {
        size_t comma = s.find(',');
        // Each piece is trimmed and may have 1 or 2 digits, so "1" gives 0x01. A trailing comma
        // leaves an empty piece, which fails.
        auto byte = hexNumber(trim(s.substr(0, comma)), 2);
        if (!byte) return std::nullopt;
        bytes += static_cast<char>(*byte);
        if (comma == std::string_view::npos) return bytes;
        s.remove_prefix(comma + 1);
    }
}

// The data part of a value line; an error text when malformed.
std::string parseData(std::string_view data, RegImportStep* step) {
    // The kind stays SetValue unless the data is "-".
    step->kind = RegImportStep::Kind::SetValue;
    if (data == "-") {
        step->kind = RegImportStep::Kind::DeleteValue;
        return {};
    }
    if (!data.empty() && data.front() == '"') {
        auto s = quoted(data);
        // Only whitespace may follow the closing quote.
        if (!s || !trim(data).empty()) return "unterminated or malformed string";
        step->value.type = REG_SZ;
        // Exactly one NUL is appended, matching what export requires before it quotes a string.
        step->value.data = *s + '\0';
        return {};
    }
    if (data.substr(0, 6) == "dword:") {
        auto v = hexNumber(data.substr(6), 8);
        if (!v) return "dword: needs 1 to 8 hexadecimal digits";
        step->value.type = REG_DWORD;
        // Stored little-endian, the same layout valueLine reads back.
        step->value.data = {static_cast<char>(*v), static_cast<char>(*v >> 8),
                            static_cast<char>(*v >> 16), static_cast<char>(*v >> 24)};
        return {};
    }
    if (data.substr(0, 3) == "hex") {
        data.remove_prefix(3);
        step->value.type = REG_BINARY;
        if (!data.empty() && data.front() == '(') {
            size_t close = data.find(')');
            // "hex()" leaves an empty number and fails. Because the data starts with '(', close is
            // at least 1.
            auto type = close == std::string_view::npos ? std::nullopt : hexNumber(data.substr(1, close - 1), 8);
            if (!type) return "hex(TYPE): needs a hexadecimal type number";
            step->value.type = *type;
            data.remove_prefix(close + 1);
        }
        if (data.empty() || data.front() != ':') return "hex data needs ':'";
        auto bytes = hexBytes(data.substr(1));
        if (!bytes) return "hex data must be bytes of two hexadecimal digits separated by ','";
        step->value.data = *bytes;
        return {};
    }
    return "unknown value data (expected \"text\", dword:, hex: or -)";
}

}  // namespace

bool parseRegText(std::string_view text, std::vector<RegImportStep>* steps, std::string* error) {
    // The output is cleared first and parsed is moved in only on success, so a failure always
    // leaves steps empty.
    steps->clear();
    std::vector<RegImportStep> parsed;
    auto fail = [&](size_t line, const std::string& what) {
        *error = "line " + std::to_string(line) + ": " + what;
        return false;
    };
    bool sawHeader = false;
    HKEY root = nullptr;
    std::string keyPath;
    for (const Line& line : logicalLines(text)) {
        std::string_view s = trim(line.text);
        // Blank and ';' lines are skipped everywhere, also before the header.
        if (s.empty() || s.front() == ';') continue;
        if (!sawHeader) {
            // Both header forms are accepted.
            if (s != "REGEDIT4" && s != "Windows Registry Editor Version 5.00")
                return fail(line.number, "the file must start with REGEDIT4");
            sawHeader = true;
            continue;
        }
        if (s.front() == '[') {
            if (s.back() != ']') return fail(line.number, "key line must end with ']'");
            std::string_view name = s.substr(1, s.size() - 2);
            // A leading '-' in the brackets marks a key deletion.
            bool remove = !name.empty() && name.front() == '-';
            if (remove) name.remove_prefix(1);
            if (name.find('\0') != std::string_view::npos)
                return fail(line.number, "a key name cannot hold a NUL character");
            size_t cut = name.find('\\');
            root = rootFromName(name.substr(0, cut));
            if (!root) return fail(line.number, "unknown root '" + std::string(name.substr(0, cut)) + "'");
            // The path is everything after the first backslash. A bare root gives an empty path
            // and creates nothing new.
            keyPath = cut == std::string_view::npos ? "" : std::string(name.substr(cut + 1));
            if (remove && keyPath.empty()) return fail(line.number, "a root cannot be deleted");
            parsed.push_back({remove ? RegImportStep::Kind::DeleteKey : RegImportStep::Kind::CreateKey,
                              root, keyPath, {}});
            // After a deletion section root is cleared, so value lines under it are rejected as
            // outside a key section.
            if (remove) root = nullptr;
            continue;
        }
        if (!root) return fail(line.number, "value line outside a key section");
        RegImportStep step{RegImportStep::Kind::SetValue, root, keyPath, {}};
        if (s.front() == '@') {
            s.remove_prefix(1);
        } else {
            auto name = quoted(s);
            if (!name) return fail(line.number, "value name must be \"quoted\" or @");
            step.value.name = *name;
        }
        s = trim(s);
        if (s.empty() || s.front() != '=') return fail(line.number, "expected '=' after the value name");
        // The data after '=' is trimmed on both sides.
        std::string problem = parseData(trim(s.substr(1)), &step);
        if (!problem.empty()) return fail(line.number, problem);
        parsed.push_back(std::move(step));
    }
    if (!sawHeader) return fail(1, "the file must start with REGEDIT4");
    *steps = std::move(parsed);
    return true;
}

}  // namespace host
