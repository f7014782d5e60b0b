/*
 * Writes a registry key tree as REGEDIT4 text and applies such text back through RegKey.
 * exportRegText opens the key and writes the header. exportKey then recurses depth-first, writing
 * a key's section, its values through valueLine, a blank line, and then each subkey. Each value
 * takes the first form that keeps its bytes: a quoted string, dword:, or a hex list. importRegText
 * gets the full step list from parseRegText first and only then applies the steps in order.
 */
#include "host/registry/reg_file.h"

#include <cstdio>

namespace host {
namespace {

constexpr size_t kHexLineWidth = 76;

// Only backslash and double quote are escaped, matching the two escapes the parser undoes.
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

bool quotable(const RegValue& v) {
    // The parser adds exactly one NUL to a quoted string and reads line by line. A REG_SZ with no
    // final NUL, an inner NUL, CR or LF would therefore not round-trip, so "abc" without a NUL
    // goes out as hex(1).
    if (v.type != REG_SZ || v.data.empty() || v.data.back() != '\0') return false;
    std::string_view body(v.data.data(), v.data.size() - 1);
    return body.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

// name=hex(N):aa,bb,... wrapped with a trailing backslash as regedit does.
std::string hexList(const std::string& prefix, const RegValue& v) {
    char type[16];
    std::snprintf(type, sizeof type, "hex(%x):", v.type);
    // REG_BINARY uses the short hex: form. Any other type gets hex(N) with N in lowercase hex, for
    // example hex(7): for REG_MULTI_SZ.
    std::string out = prefix + (v.type == REG_BINARY ? "hex:" : type);
    size_t lineStart = 0;
    for (size_t i = 0; i < v.data.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(v.data[i]));
        out += byte;
        // No comma follows the last byte, and empty data leaves just the prefix, such as "hex:".
        if (i + 1 == v.data.size()) break;
        out += ',';
        // The line is wrapped once it passes 76 characters, counted from lineStart, so the first
        // line includes the name prefix. lineStart is then set to the start of the two-space
        // indent, so the indent counts toward the next line.
        if (out.size() - lineStart > kHexLineWidth) {
            out += "\\\n  ";
            lineStart = out.size() - 2;
        }
    }
    return out;
}

std::string valueLine(const RegValue& v) {
    // An empty name is the key's default value, written as @.
    std::string prefix = (v.name.empty() ? std::string("@") : quote(v.name)) + "=";
    if (quotable(v)) return prefix + quote(std::string_view(v.data.data(), v.data.size() - 1));
    if (v.type == REG_DWORD && v.data.size() == 4) {
        auto b = [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(v.data[i])); };
        char text[20];
        // Only exactly 4 bytes take this form, assembled little-endian: 78 56 34 12 prints as
        // dword:12345678. A REG_DWORD of any other size falls through to hex(4).
        std::snprintf(text, sizeof text, "dword:%08x", b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24);
        return prefix + text;
    }
    return hexList(prefix, v);
}

bool exportKey(const RegKey& key, const std::string& fullName, std::string* text) {
    *text += "[" + fullName + "]\n";
    for (const RegValue& v : key.values()) *text += valueLine(v) + "\n";
    *text += "\n";
    for (const std::string& sub : key.subKeys()) {
        RegKey child = RegKey::open(key.handle(), sub);
        // A listed subkey that cannot be opened makes the whole export fail, which the caller
        // reports as the key changing during export.
        if (!child || !exportKey(child, fullName + "\\" + sub, text)) return false;
    }
    return true;
}

}  // namespace

bool exportRegText(HKEY root, std::string_view path, std::string* text, std::string* error) {
    LONG rc = ERROR_SUCCESS;
    RegKey key = RegKey::open(root, path, &rc);
    if (!key) {
        *error = "key " + rootName(root) + "\\" + std::string(path) + " " +
                 (rc == ERROR_FILE_NOT_FOUND ? "does not exist" : "cannot be opened (error " + std::to_string(rc) + ")");
        return false;
    }
    std::string name = rootName(root);
    std::string trimmed(path);
    while (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
    while (!trimmed.empty() && trimmed.front() == '\\') trimmed.erase(0, 1);
    if (!trimmed.empty()) name += "\\" + trimmed;
    *text = "REGEDIT4\n\n";
    if (!exportKey(key, name, text)) {
        *error = "key " + name + " changed while it was exported";
        return false;
    }
    return true;
}

bool importRegText(std::string_view text, std::string* error) {
    std::vector<RegImportStep> steps;
    if (!parseRegText(text, &steps, error)) return false;
    for (const RegImportStep& step : steps) {
        LONG rc = ERROR_SUCCESS;
        std::string where = rootName(step.root) + "\\" + step.path;
        switch (step.kind) {
            case RegImportStep::Kind::CreateKey:
                // Only rc is kept; the created handle is discarded.
                RegKey::create(step.root, step.path, &rc);
                break;
            case RegImportStep::Kind::DeleteKey:
                rc = RegDeleteTree(step.root, step.path);
                // Deleting a key or value that is already gone counts as success, so the same text
                // can be imported twice.
                if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
                break;
            case RegImportStep::Kind::SetValue: {
                // The key is created if missing, so a value step works without an earlier
                // CreateKey.
                RegKey key = RegKey::create(step.root, step.path, &rc);
                if (key) rc = key.setRaw(step.value.name, step.value.type, step.value.data);
                break;
            }
            case RegImportStep::Kind::DeleteValue: {
                RegKey key = RegKey::open(step.root, step.path, &rc);
                if (key) rc = key.deleteValue(step.value.name);
                if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
                break;
            }
        }
        // Application stops at the first failing step, and the steps before it stay applied.
        if (rc != ERROR_SUCCESS) {
            *error = "cannot write " + where + " (error " + std::to_string(rc) + ") " + registryLastError();
            return false;
        }
    }
    return true;
}

}  // namespace host
