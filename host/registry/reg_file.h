#pragma once
// REGEDIT4 `.reg` text: export of a key tree and import of such a text.
//
// Export writes REG_SZ values as "quoted" strings when their bytes allow it
// (exactly one terminating NUL, no line breaks), REG_DWORD as dword:, and
// every other value as hex:/hex(N): byte lists, so that an export followed by
// an import reproduces every key and value byte for byte. Import parses and
// checks the whole text before it changes anything.

#include <string>
#include <string_view>
#include <vector>

#include "host/registry/registry.h"

namespace host {

// The REGEDIT4 text of `path` below `root` and all its subkeys. On failure
// returns false and sets `error` (e.g. the key does not exist).
bool exportRegText(HKEY root, std::string_view path, std::string* text, std::string* error);

// One change an import makes, in text order.
struct RegImportStep {
    enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue } kind;
    HKEY root = nullptr;
    std::string path;  // key path below root
    RegValue value;    // name/type/data for SetValue, name for DeleteValue
};

// Parses REGEDIT4 text. On a malformed line returns false with `error`
// naming the line number and what is wrong; `steps` is then left empty.
bool parseRegText(std::string_view text, std::vector<RegImportStep>* steps, std::string* error);

// Parses `text`, then applies it. Nothing is changed when parsing fails.
bool importRegText(std::string_view text, std::string* error);

}  // namespace host
