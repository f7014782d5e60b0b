// solhost reg: the verbs and switches of the Windows `reg` command over the
// host root's registry, and REGEDIT4 export/import.

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/registry/reg_file.h"
#include "host/registry/registry.h"
#include "tools/solhost/commands.h"

namespace solhost {
namespace {

using namespace host;

// Printed on stdout for --help and /?, and on stderr after every usage error, where the exit code
// is 2.
const char kRegUsage[] =
    "Usage:\n"
    "  solhost reg query KEY [/v NAME | /ve] [/s]\n"
    "  solhost reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
    "  solhost reg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "  solhost reg export KEY FILE [/y]\n"
    "  solhost reg import FILE\n"
    "\n"
    "KEY is ROOT\\PATH with ROOT one of HKLM, HKCU, HKCR, HKU (or the long names).\n"
    "TYPE is REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY or REG_NONE.\n"
    "REG_DWORD data is decimal or 0x hexadecimal; REG_BINARY data is hexadecimal digits;\n"
    "REG_MULTI_SZ strings are separated by \\0 (or the /s separator).\n"
    "/f overwrites or deletes without asking. FILE is REGEDIT4 text.\n";

// Works on a copy one byte at a time. Each char is cast to unsigned char before tolower, so bytes
// above 0x7F are never passed as negative values.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Runtime failures exit with 1. Only usageError exits with 2 and appends the usage text, so a
// caller can tell a bad command line from a failed operation.
int fail(const std::string& message) {
    std::fprintf(stderr, "solhost reg: %s\n", message.c_str());
    return 1;
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "solhost reg: %s\n\n%s", message.c_str(), kRegUsage);
    return 2;
}

// The root handle, the path below it (empty for the root itself) and the display form built from
// rootName. For example, "HKLM\A" gives the full form "HKEY_LOCAL_MACHINE\A".
struct KeyName {
    HKEY root = nullptr;
    std::string path;
    std::string full;
};

// Splits at the first backslash only. With no backslash, substr(0, npos) is the whole text, so
// "HKCU" names the root key with an empty path.
bool parseKey(const std::string& text, KeyName* key, std::string* error) {
    size_t cut = text.find('\\');
    key->root = rootFromName(text.substr(0, cut));
    if (!key->root) {
        *error = "unknown root '" + text.substr(0, cut) + "' in key '" + text + "' (use HKLM, HKCU, HKCR or HKU)";
        return false;
    }
    key->path = cut == std::string::npos ? "" : text.substr(cut + 1);
    key->full = rootName(key->root) + (key->path.empty() ? "" : "\\" + key->path);
    return true;
}

// The switches after KEY: /v NAME, /ve, /va, /t TYPE, /s [SEP], /d DATA, /f, /y.
struct Switches {
    // Separate from name so that /ve (the default value, whose name is empty) can be told apart
    // from no /v at all.
    bool hasName = false;
    std::string name;
    bool allValues = false;
    std::string type = "REG_SZ";
    bool hasData = false;
    std::string data;
    bool force = false;
    bool recurse = false;
    // The two characters backslash and zero, not a NUL byte, because the user types them that way
    // on the command line.
    std::string separator = "\\0";
    // The non-switch arguments in their order: KEY, then FILE for export, or FILE alone for
    // import.
    std::vector<std::string> positional;
};

// Switches match case-insensitively, and a later repeat overwrites an earlier one. /s takes a
// separator value only when sMeansSeparator is set (for add); otherwise it means recurse.
bool parseSwitches(const Args& args, size_t from, bool sMeansSeparator, Switches* sw, std::string* error) {
    for (size_t i = from; i < args.size(); ++i) {
        std::string a = args[i];
        std::string flag = lower(a);
        // Consumes the following argument by advancing i, so a value such as "/d /x" is taken as
        // data and never parsed as a switch.
        auto next = [&](std::string* out) {
            if (i + 1 >= args.size()) {
                *error = "switch " + a + " needs a value";
                return false;
            }
            *out = args[++i];
            return true;
        };
        if (flag == "/v") {
            sw->hasName = true;
            if (!next(&sw->name)) return false;
        } else if (flag == "/ve") {
            sw->hasName = true;
            sw->name.clear();
        } else if (flag == "/va") {
            sw->allValues = true;
        } else if (flag == "/t") {
            if (!next(&sw->type)) return false;
        } else if (flag == "/d") {
            sw->hasData = true;
            if (!next(&sw->data)) return false;
        } else if (flag == "/f" || flag == "/y") {
            sw->force = true;
        } else if (flag == "/s") {
            if (sMeansSeparator) {
                if (!next(&sw->separator)) return false;
            } else {
                sw->recurse = true;
            }
        } else if (a.size() <= 3 && a[0] == '/' && a.find('/', 1) == std::string::npos) {
            // Host paths such as /tmp/x.reg are arguments, not switches.
            *error = "unknown switch " + a;
            return false;
        } else {
            sw->positional.push_back(a);
        }
    }
    return true;
}

// Types outside the six cases print as REG_0x plus upper-case hex, so a type of 11 shows as
// "REG_0xB". The 12-byte buffer holds the 8 digits of any DWORD.
std::string typeName(DWORD type) {
    switch (type) {
        case REG_NONE: return "REG_NONE";
        case REG_SZ: return "REG_SZ";
        case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
        case REG_BINARY: return "REG_BINARY";
        case REG_DWORD: return "REG_DWORD";
        case REG_MULTI_SZ: return "REG_MULTI_SZ";
        default: return "REG_0x" + [&] { char b[12]; std::snprintf(b, sizeof b, "%X", type); return std::string(b); }();
    }
}

// Two upper-case digits per byte, so the bytes f4 07 print as "F407".
std::string hexText(const std::string& bytes) {
    std::string out;
    char b[3];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
    }
    return out;
}

std::string dataText(const RegValue& v) {
    // String values print up to the first NUL, which drops the terminator stored by encodeData.
    if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ)) return v.data.substr(0, v.data.find('\0'));
    // Read little-endian and printed in hex: the bytes 02 00 00 00 give "0x2". A DWORD whose data
    // is not exactly 4 bytes falls through to the hex dump.
    if (v.type == REG_DWORD && v.data.size() == 4) {
        auto b = [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(v.data[i])); };
        char text[16];
        std::snprintf(text, sizeof text, "0x%x", b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24);
        return text;
    }
    // Trailing NULs are stripped and inner ones written as \0, so the stored "a\0b\0\0" prints as
    // a\0b, the same text that add accepts.
    if (v.type == REG_MULTI_SZ) {
        std::string out;
        std::string body = v.data;
        while (!body.empty() && body.back() == '\0') body.pop_back();
        for (char c : body) out += c == '\0' ? std::string("\\0") : std::string(1, c);
        return out;
    }
    return hexText(v.data);
}

// Asks on the terminal; without one the answer is No, so nothing is lost.
bool confirm(const std::string& question) {
    if (!isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%s (Yes/No)? no terminal to ask; use /f\n", question.c_str());
        return false;
    }
    std::fprintf(stderr, "%s (Yes/No)? ", question.c_str());
    std::string answer;
    std::getline(std::cin, answer);
    // Only an answer starting with y or Y counts as Yes. An empty line or end of input means No.
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

// Prints the header, then the values matching /v case-insensitively. With /s it recurses into each
// subkey, and the filter applies at every level. Otherwise it lists subkey names, but only when no
// value was asked for.
void printKey(const RegKey& key, const std::string& full, const Switches& sw) {
    std::printf("\n%s\n", full.c_str());
    for (const RegValue& v : key.values()) {
        if (sw.hasName && lower(v.name) != lower(sw.name)) continue;
        std::printf("    %s    %s    %s\n", v.name.empty() ? "(Default)" : v.name.c_str(),
                    typeName(v.type).c_str(), dataText(v).c_str());
    }
    for (const std::string& sub : key.subKeys()) {
        if (sw.recurse) {
            // Opened relative to the parent's handle; a subkey that cannot be opened is skipped
            // without a message.
            RegKey child = RegKey::open(key.handle(), sub);
            if (child) printKey(child, full + "\\" + sub, sw);
        } else if (!sw.hasName) {
            std::printf("%s\\%s\n", full.c_str(), sub.c_str());
        }
    }
}

// The bytes `reg add` stores for DATA of TYPE; false with `error` when DATA
// does not fit the type.
bool encodeData(const Switches& sw, DWORD* type, std::string* bytes, std::string* error) {
    std::string t = lower(sw.type);
    // All three are stored as the text plus one terminating NUL. Empty data therefore stores a
    // single NUL byte.
    if (t == "reg_sz" || t == "reg_expand_sz" || t == "reg_none") {
        *type = t == "reg_sz" ? REG_SZ : t == "reg_expand_sz" ? REG_EXPAND_SZ : REG_NONE;
        *bytes = sw.data + '\0';
        return true;
    }
    if (t == "reg_multi_sz") {
        *type = REG_MULTI_SZ;
        bytes->clear();
        // Each piece gets its own NUL and the list gets a final extra NUL. "a\0b" with the default
        // separator becomes a NUL b NUL NUL, and empty data becomes one NUL.
        std::string rest = sw.data;
        while (!rest.empty()) {
            size_t cut = rest.find(sw.separator);
            *bytes += rest.substr(0, cut) + '\0';
            rest = cut == std::string::npos ? "" : rest.substr(cut + sw.separator.size());
        }
        *bytes += '\0';
        return true;
    }
    if (t == "reg_dword") {
        *type = REG_DWORD;
        char* end = nullptr;
        errno = 0;
        // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal. The checks reject empty
        // text, trailing characters such as the x in "12x", a range error, anything above 32 bits
        // (4294967296 is one too many) and a leading minus, which strtoull would otherwise wrap
        // around.
        unsigned long long v = std::strtoull(sw.data.c_str(), &end, 0);
        if (sw.data.empty() || *end || errno || v > 0xFFFFFFFFull || sw.data[0] == '-') {
            *error = "REG_DWORD data '" + sw.data + "' is not a number from 0 to 4294967295";
            return false;
        }
        *bytes = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                  static_cast<char>(v >> 24)};
        return true;
    }
    if (t == "reg_binary") {
        *type = REG_BINARY;
        bytes->clear();
        // An odd length ("abc") or any non-hex character is refused. Empty data passes and stores
        // zero bytes.
        if (sw.data.size() % 2 || sw.data.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            *error = "REG_BINARY data '" + sw.data + "' must be pairs of hexadecimal digits";
            return false;
        }
        for (size_t i = 0; i < sw.data.size(); i += 2)
            *bytes += static_cast<char>(std::stoi(sw.data.substr(i, 2), nullptr, 16));
        return true;
    }
    *error = "unknown type '" + sw.type + "'";
    return false;
}

// A named value is checked before anything is printed, so a missing value gives exit 1 and no
// partial output. The open error code is kept for the message.
int query(const KeyName& key, const Switches& sw) {
    LONG rc = ERROR_SUCCESS;
    RegKey k = RegKey::open(key.root, key.path, &rc);
    if (!k) return fail("key " + key.full + " was not found (error " + std::to_string(rc) + ")");
    if (sw.hasName && !k.value(sw.name))
        return fail("value '" + sw.name + "' was not found in " + key.full);
    printKey(k, key.full, sw);
    std::printf("\n");
    return 0;
}

// Data is encoded before the key is created, so bad data fails without creating the key. A plain
// "add KEY" only creates the key. /d without /v writes the default value, because the name is
// empty.
int add(const KeyName& key, const Switches& sw) {
    DWORD type = REG_SZ;
    std::string bytes, error;
    if ((sw.hasName || sw.hasData) && !encodeData(sw, &type, &bytes, &error)) return fail(error);
    LONG rc = ERROR_SUCCESS;
    RegKey k = RegKey::create(key.root, key.path, &rc);
    if (!k) return fail("cannot create key " + key.full + ": " + registryErrorText(rc));
    if (!sw.hasName && !sw.hasData) return 0;
    std::string shown = sw.name.empty() ? "(Default)" : sw.name;
    // Without /f an existing value needs a Yes. With no terminal confirm answers No, and add exits
    // with 1.
    if (!sw.force && k.value(sw.name) && !confirm("Value " + shown + " exists, overwrite"))
        return fail("value " + shown + " in " + key.full + " left unchanged");
    if ((rc = k.setRaw(sw.name, type, bytes)))
        return fail("cannot set " + shown + " in " + key.full + ": " + registryErrorText(rc));
    return 0;
}

// Has three modes: /va deletes every value, /v or /ve deletes one value, and neither deletes the
// whole key tree. /va wins when both /va and /v are given.
int remove(const KeyName& key, const Switches& sw) {
    LONG rc = ERROR_SUCCESS;
    RegKey k = RegKey::open(key.root, key.path, &rc);
    if (!k) return fail("key " + key.full + " was not found (error " + std::to_string(rc) + ")");
    if (sw.hasName || sw.allValues) {
        std::vector<std::string> names;
        if (sw.allValues) {
            // Names are gathered first so that one confirmation covers all of them before any is
            // deleted.
            for (const RegValue& v : k.values()) names.push_back(v.name);
        } else {
            if (!k.value(sw.name)) return fail("value '" + sw.name + "' was not found in " + key.full);
            names.push_back(sw.name);
        }
        if (!sw.force && !confirm("Delete " + std::string(sw.allValues ? "all values" : "the value " + sw.name) +
                                  " under " + key.full))
            return fail("nothing deleted");
        for (const std::string& name : names)
            if ((rc = k.deleteValue(name))) return fail("cannot delete value " + name + ": " + registryErrorText(rc));
        return 0;
    }
    // A bare root has an empty path and is refused before any prompt.
    if (key.path.empty()) return fail("a root key cannot be deleted");
    if (!sw.force && !confirm("Permanently delete the registry key " + key.full)) return fail("nothing deleted");
    // The open handle is released so that no handle to the key stays open while its tree is
    // deleted.
    k = RegKey();
    if ((rc = RegDeleteTree(key.root, key.path)))
        return fail("cannot delete key " + key.full + ": " + registryErrorText(rc));
    return 0;
}

// The text is built before the file is touched, so a failed export leaves an existing file as it
// was. The question is asked only when the file already exists.
int exportTo(const KeyName& key, const std::string& file, bool force) {
    std::string text, error;
    if (!exportRegText(key.root, key.path, &text, &error)) return fail(error);
    if (!force && access(file.c_str(), F_OK) == 0 && !confirm("File " + file + " exists, overwrite"))
        return fail("file " + file + " left unchanged");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // Checked after close, so an open failure and a write or flush failure both end here.
    if (!out) return fail("cannot write " + file);
    return 0;
}

int importFrom(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot read " + file);
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    if (!importRegText(text.str(), &error)) return fail(file + ": " + error);
    return 0;
}

}  // namespace

// No arguments prints usage to stderr and exits 2; --help or /? prints it to stdout and exits 0.
// Switches are parsed before the verb is checked, so an unknown switch is reported ahead of an
// unknown verb.
int runReg(const Args& args) {
    if (args.empty() || args[0] == "--help" || args[0] == "/?") {
        std::fputs(kRegUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    std::string verb = lower(args[0]);
    Switches sw;
    std::string error;
    if (!parseSwitches(args, 1, verb == "add", &sw, &error)) return usageError(error);
    if (verb == "import") {
        if (sw.positional.size() != 1) return usageError("import needs exactly one FILE");
        return importFrom(sw.positional[0]);
    }
    // export needs KEY and FILE; query, add and delete need only KEY. import returned earlier
    // because it takes no KEY.
    size_t wanted = verb == "export" ? 2 : 1;
    if (verb != "query" && verb != "add" && verb != "delete" && verb != "export")
        return usageError("unknown operation '" + args[0] + "'");
    if (sw.positional.size() != wanted)
        return usageError(verb + " needs " + (wanted == 2 ? "KEY and FILE" : "exactly one KEY"));
    KeyName key;
    if (!parseKey(sw.positional[0], &key, &error)) return usageError(error);
    if (verb == "query") return query(key, sw);
    if (verb == "add") return add(key, sw);
    if (verb == "delete") return remove(key, sw);
    return exportTo(key, sw.positional[1], sw.force);
}

}  // namespace solhost
