/*
 * Wraps one key handle from the Win32-style calls and closes it when the wrapper is destroyed or
 * assigned over. The static open and create return an invalid (null) key when the call fails,
 * optionally reporting the code. Every typed getter goes through value(), which asks for the size
 * first and then fetches the bytes, and then checks the type and decodes. Every setter encodes to
 * raw bytes and passes them to setRaw. Enumeration walks indices until a call fails.
 */
#include "host/registry/registry.h"

namespace host {

RegKey& RegKey::operator=(RegKey&& other) noexcept {
    if (this != &other) {
        // The held handle is closed before taking over the other's; without this it would stay in
        // the handle table. The self-check above keeps a self-move from closing the handle it
        // would then keep.
        if (m_key) RegCloseKey(m_key);
        m_key = std::exchange(other.m_key, nullptr);
    }
    return *this;
}

RegKey::~RegKey() {
    if (m_key) RegCloseKey(m_key);
}

RegKey RegKey::open(HKEY root, std::string_view path, LONG* error) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyEx(root, path, 0, KEY_ALL_ACCESS, &key);
    if (error) *error = rc;
    // On failure `key` is never handed out, so valid() is false.
    return RegKey(rc == ERROR_SUCCESS ? key : nullptr);
}

RegKey RegKey::create(HKEY root, std::string_view path, LONG* error) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyEx(root, path, &key);
    if (error) *error = rc;
    return RegKey(rc == ERROR_SUCCESS ? key : nullptr);
}

std::optional<RegValue> RegKey::value(std::string_view name) const {
    DWORD type = 0, size = 0;
    // With data null this first call returns only the type and size; a missing value or any other
    // error gives nullopt.
    if (RegQueryValueEx(m_key, name, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    // The value may change between the two calls; retry until the size fits.
    for (;;) {
        RegValue v{std::string(name), type, std::string(size, '\0')};
        DWORD got = size;
        LONG rc = RegQueryValueEx(m_key, name, &v.type, reinterpret_cast<BYTE*>(v.data.data()), &got);
        if (rc == ERROR_MORE_DATA) {
            // On ERROR_MORE_DATA, copyOut has set `got` to the size now needed, so the next pass
            // allocates exactly that.
            size = got;
            continue;
        }
        if (rc != ERROR_SUCCESS) return std::nullopt;
        // Shrinks the buffer when the value got smaller between the two calls.
        v.data.resize(got);
        return v;
    }
}

std::optional<std::string> RegKey::string(std::string_view name) const {
    auto v = value(name);
    if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ)) return std::nullopt;
    // If there is no NUL, find gives npos and substr keeps all the data; "abc\0" gives "abc".
    return v->data.substr(0, v->data.find('\0'));
}

std::optional<DWORD> RegKey::dword(std::string_view name) const {
    auto v = value(name);
    if (!v || v->type != REG_DWORD || v->data.size() != 4) return std::nullopt;
    auto b = [&](int i) { return static_cast<DWORD>(static_cast<unsigned char>(v->data[i])); };
    // Little-endian: bytes 01 00 00 00 give 1.
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

std::optional<std::string> RegKey::binary(std::string_view name) const {
    auto v = value(name);
    if (!v || v->type != REG_BINARY) return std::nullopt;
    return v->data;
}

LONG RegKey::setRaw(std::string_view name, DWORD type, std::string_view bytes) {
    return RegSetValueEx(m_key, name, type, reinterpret_cast<const BYTE*>(bytes.data()),
                         static_cast<DWORD>(bytes.size()));
}

LONG RegKey::setString(std::string_view name, std::string_view text) {
    std::string withNul(text);
    // The NUL is stored with the text; string() strips it again.
    withNul.push_back('\0');
    return setRaw(name, REG_SZ, withNul);
}

LONG RegKey::setDword(std::string_view name, DWORD value) {
    // Lowest byte first, the order dword() reads: 0x12345678 becomes 78 56 34 12.
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                           static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    return setRaw(name, REG_DWORD, std::string_view(bytes, 4));
}

LONG RegKey::setBinary(std::string_view name, std::string_view bytes) {
    return setRaw(name, REG_BINARY, bytes);
}

LONG RegKey::deleteValue(std::string_view name) { return RegDeleteValue(m_key, name); }

std::vector<std::string> RegKey::subKeys() const {
    std::vector<std::string> names;
    char name[256];
    // The loop ends at the first non-success, normally ERROR_NO_MORE_ITEMS one past the last
    // child.
    for (DWORD i = 0; RegEnumKey(m_key, i, name, sizeof name) == ERROR_SUCCESS; ++i)
        names.emplace_back(name);
    return names;
}

std::vector<RegValue> RegKey::values() const {
    std::vector<RegValue> result;
    // Room for the longest value name, 16383 characters, plus its NUL.
    std::string name(16384, '\0');
    for (DWORD i = 0;; ++i) {
        DWORD cch = static_cast<DWORD>(name.size()), type = 0, size = 0;
        if (RegEnumValue(m_key, i, name.data(), &cch, &type, nullptr, &size) != ERROR_SUCCESS) break;
        // Only the name comes from the enumeration; the data is read again by name, so a value
        // deleted between the two calls is skipped.
        if (auto v = value(std::string_view(name.data(), cch))) result.push_back(std::move(*v));
    }
    return result;
}

}  // namespace host
