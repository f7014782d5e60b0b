/*
 * Reads and writes the product's registry values, and converts the ';'-separated layouts of the
 * drive assignments and catalogue to and from structures. The format and parse pairs are pure
 * string functions. The read and write functions each open the product key under
 * HKEY_LOCAL_MACHINE for one operation. Writes go through writeProductValue, which opens without
 * creating and reports the registry error code. readBuilderDword instead creates the key and
 * stores a default when the value is missing, taking that default from kBuilderDefaults.
 */
#include "common/product_key.h"

#include <algorithm>
#include <cctype>

namespace common {
namespace {

struct DwordDefault {
    std::string_view name;
    host::DWORD value;
};

// The builder's values that are created with a default when first read. The
// audio format values reset together (see the audio format loader).
constexpr DwordDefault kBuilderDefaults[] = {
    {"CacheQuickHelp", 0}, {"BinaryScanMethod", 0}, {"CreateFolder", 1},  {"AudioMethod", 1},
    {"PreCacheAnalog", 0}, {"WaveFade", 0xFFFF},     {"CDFade", 0xFFFF},   {"PlayFade", 0xFFFF},
};

// toupper works on unsigned char values, so bytes above 127 are passed in range.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::string formatContainerFiles(const SlotTable& slots, int count) {
    // A negative count gives empty text, and a count above kSlotCount covers every slot; e.g.
    // slots "A", "B" with count 2 give "A;B;".
    count = std::clamp(count, 0, kSlotCount);
    std::string text;
    for (int i = 0; i < count; ++i) text += slots[static_cast<size_t>(i)] + ';';
    return text;
}

SlotTable parseContainerFiles(std::string_view text) {
    SlotTable slots;
    size_t slot = 0;
    // The loop stops after the last slot, so extra fields are ignored; a trailing ';' empties text
    // and ends the loop without filling a further slot.
    while (slot < slots.size() && !text.empty()) {
        size_t cut = text.find(';');
        std::string_view field = text.substr(0, cut);
        // A field of 0 or 1 characters leaves its slot empty but still uses up the slot.
        if (field.size() >= 2) slots[slot] = std::string(field);
        ++slot;
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
    }
    return slots;
}

bool formatCatalogue(const std::vector<CatalogueEntry>& entries, std::string* index, std::string* defaults,
                     std::string* badPath) {
    std::string paths, letters;
    for (const CatalogueEntry& e : entries) {
        // Checked before anything is written, so on failure index and defaults keep their old
        // contents.
        if (e.path.find(';') != std::string::npos) {
            if (badPath) *badPath = e.path;
            return false;
        }
        if (!paths.empty()) paths += ';';
        paths += e.path;
        // A non-letter becomes a blank, which keeps one character per path.
        letters += std::isalpha(static_cast<unsigned char>(e.defaultLetter)) ? e.defaultLetter : ' ';
    }
    *index = upper(paths);
    *defaults = upper(letters);
    return true;
}

std::vector<std::string> splitPathList(std::string_view text) {
    std::vector<std::string> paths;
    while (!text.empty()) {
        size_t cut = text.find(';');
        // cut == 0 is an empty field and is skipped; at npos, substr keeps the final field without
        // a ';'.
        if (cut != 0) paths.emplace_back(text.substr(0, cut));
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
    }
    return paths;
}

std::vector<CatalogueEntry> parseCatalogue(std::string_view index, std::string_view defaults) {
    std::vector<CatalogueEntry> entries;
    for (std::string& path : splitPathList(index)) {
        size_t i = entries.size();
        // The letter is found by entry count, not raw field position, so index ";A;B" with
        // defaults "XY" pairs A with X and B with Y.
        char letter = i < defaults.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(defaults[i]))) : 0;
        entries.push_back({std::move(path), letter >= 'A' && letter <= 'Z' ? letter : char(0)});
    }
    return entries;
}

std::string readProductString(std::string_view name) {
    host::RegKey key = host::RegKey::open(host::HKEY_LOCAL_MACHINE, kProductKey);
    return key ? key.string(name).value_or("") : "";
}

host::DWORD readProductDword(std::string_view name) {
    host::RegKey key = host::RegKey::open(host::HKEY_LOCAL_MACHINE, kProductKey);
    return key ? key.dword(name).value_or(0) : 0;
}

namespace {

template <class Write>
bool writeProductValue(host::LONG* error, Write&& write) {
    host::LONG rc = host::ERROR_SUCCESS;
    host::RegKey key = host::RegKey::open(host::HKEY_LOCAL_MACHINE, kProductKey, &rc);
    // A failed open that left rc at success becomes ERROR_FILE_NOT_FOUND, so the caller always
    // gets a non-zero code on failure.
    if (key) rc = write(key);
    else if (rc == host::ERROR_SUCCESS) rc = host::ERROR_FILE_NOT_FOUND;
    if (error) *error = rc;
    return key && rc == host::ERROR_SUCCESS;
}

}  // namespace

bool writeProductString(std::string_view name, std::string_view text, host::LONG* error) {
    return writeProductValue(error, [&](host::RegKey& key) { return key.setString(name, text); });
}

bool writeProductDword(std::string_view name, host::DWORD value, host::LONG* error) {
    return writeProductValue(error, [&](host::RegKey& key) { return key.setDword(name, value); });
}

std::optional<host::DWORD> builderDefault(std::string_view name) {
    for (const DwordDefault& d : kBuilderDefaults)
        if (d.name == name) return d.value;
    return std::nullopt;
}

host::DWORD readBuilderDword(std::string_view name) {
    // A name missing from the table defaults to 0, and a key that cannot be created reads as 0.
    return readBuilderDword(name, builderDefault(name).value_or(0)).value_or(0);
}

std::optional<host::DWORD> readBuilderDword(std::string_view name, host::DWORD defaultValue) {
    // create rather than open, so the default can be stored even when the key is missing.
    host::RegKey key = host::RegKey::create(host::HKEY_LOCAL_MACHINE, kProductKey);
    if (!key) return std::nullopt;
    if (auto value = key.dword(name)) return *value;
    // The setDword result is not checked; the default is returned whether or not it was stored.
    key.setDword(name, defaultValue);
    return defaultValue;
}

}  // namespace common
