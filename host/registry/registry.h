#pragma once
// The configuration store shared by every program of the product, with the
// semantics of the Windows registry: four roots, `\`-separated key paths, key
// and value names compared without regard to case but stored as written,
// typed values, enumeration by index, Windows error codes as results.
//
// Design: one SQLite database in the host root (registry.db, WAL mode, busy
// timeout). Every call is one transaction, so several processes can read and
// write at once without losing a write. Keys and values enumerate in the
// order they were created. Each key carries a change serial that every value
// change bumps; a watcher polls the database's data_version and then that
// serial, which is how a change made by another process is seen within 100 ms.
//
// Two layers: the Win32-style calls (RegOpenKeyEx, RegQueryValueEx, ...) that
// product code uses as the Windows programs did, and RegKey, a small RAII
// wrapper for code that only needs "read this value, write that one".

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/base/win_types.h"

namespace host {

// Value types (numbers as Windows has them). Other numbers are stored raw.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

// Opaque key handle. The predefined roots are constants; opened keys are
// handles that RegCloseKey releases.
struct HKEY__;
using HKEY = HKEY__*;
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t{0x80000000});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002});
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(std::uintptr_t{0x80000003});

// Access masks are accepted for the callers' sake; the store does not enforce them.
using REGSAM = DWORD;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Root by its long or short name ("HKEY_LOCAL_MACHINE", "HKLM", any case);
// nullptr when the name is no root. rootName gives the long name.
HKEY rootFromName(std::string_view name);
std::string rootName(HKEY root);

// Opens an existing key below `key` (an empty subKey opens `key` itself
// again). ERROR_FILE_NOT_FOUND when a component is missing.
LONG RegOpenKeyEx(HKEY key, std::string_view subKey, DWORD options, REGSAM sam, HKEY* result);
// Opens or creates the key, creating missing parents; `disposition` (may be
// null) tells which.
LONG RegCreateKeyEx(HKEY key, std::string_view subKey, HKEY* result, DWORD* disposition = nullptr);
LONG RegCloseKey(HKEY key);

// Reads a value. With `data` null only the type and size are returned. When
// *cbData is too small: ERROR_MORE_DATA and *cbData set to the size needed.
// A missing value: ERROR_FILE_NOT_FOUND. `type` and `cbData` may be null
// (cbData may be null only when data is null).
LONG RegQueryValueEx(HKEY key, std::string_view name, DWORD* type, BYTE* data, DWORD* cbData);
// Writes exactly `cbData` bytes of `data` as the value (REG_SZ callers pass
// the terminating NUL, as on Windows). REG_DWORD needs exactly 4 bytes.
LONG RegSetValueEx(HKEY key, std::string_view name, DWORD type, const BYTE* data, DWORD cbData);
LONG RegDeleteValue(HKEY key, std::string_view name);
// Deletes `subKey` below `key`; ERROR_ACCESS_DENIED while it has subkeys,
// ERROR_FILE_NOT_FOUND when missing. A root cannot be deleted.
LONG RegDeleteKey(HKEY key, std::string_view subKey);

// Enumerate by index in creation order; ERROR_NO_MORE_ITEMS past the end.
// RegEnumKey: `cchName` counts the terminating NUL (ERROR_MORE_DATA if short).
LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD cchName);
// RegEnumValue: *cchName in/out without the NUL in the result, as on Windows;
// type/data/cbData optional as in RegQueryValueEx.
LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* cchName, DWORD* type, BYTE* data,
                  DWORD* cbData);
LONG RegQueryInfoKey(HKEY key, DWORD* subKeys, DWORD* values);

// ---------------------------------------------------------------------------
// Convenience layer.

struct RegValue {
    std::string name;
    DWORD type = REG_NONE;
    std::string data;  // raw bytes, exactly as stored
};

// Owns an open key. Missing values read as nullopt; callers that want the
// "missing reads as 0 or empty" rule use the value_or forms.
class RegKey {
public:
    RegKey() = default;
    explicit RegKey(HKEY key) : m_key(key) {}
    RegKey(RegKey&& other) noexcept : m_key(std::exchange(other.m_key, nullptr)) {}
    RegKey& operator=(RegKey&& other) noexcept;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    ~RegKey();

    // Opens / creates `path` below `root`; an invalid RegKey and the error on failure.
    static RegKey open(HKEY root, std::string_view path, LONG* error = nullptr);
    static RegKey create(HKEY root, std::string_view path, LONG* error = nullptr);

    bool valid() const { return m_key != nullptr; }
    explicit operator bool() const { return valid(); }
    HKEY handle() const { return m_key; }

    std::optional<RegValue> value(std::string_view name) const;
    // A REG_SZ value without its terminating NUL (stops at the first NUL).
    std::optional<std::string> string(std::string_view name) const;
    std::optional<DWORD> dword(std::string_view name) const;
    std::optional<std::string> binary(std::string_view name) const;

    LONG setString(std::string_view name, std::string_view text);  // stores text + NUL
    LONG setDword(std::string_view name, DWORD value);
    LONG setBinary(std::string_view name, std::string_view bytes);
    LONG setRaw(std::string_view name, DWORD type, std::string_view bytes);
    LONG deleteValue(std::string_view name);

    std::vector<std::string> subKeys() const;
    std::vector<RegValue> values() const;

private:
    HKEY m_key = nullptr;
};

// Deletes `path` below `root` with everything beneath it (the tree form the
// tools need; RegDeleteKey itself refuses keys with subkeys).
LONG RegDeleteTree(HKEY root, std::string_view path);

// ---------------------------------------------------------------------------
// Change notification for the values of one key.

// Waits for changes of one key's values made by any process (including this
// one). Construction records the key's current state; wait() returns as soon
// as the key has changed since the previous wait() (or construction).
class RegChangeWatcher {
public:
    enum class Result { Changed, Timeout, Cancelled, KeyGone };

    // `root`/`path` name the key; it need not exist yet (its creation then
    // counts as a change).
    RegChangeWatcher(HKEY root, std::string path);
    ~RegChangeWatcher();
    RegChangeWatcher(const RegChangeWatcher&) = delete;
    RegChangeWatcher& operator=(const RegChangeWatcher&) = delete;

    // Blocks until a change, cancel() or the time-out (negative: no time-out).
    Result wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));
    // Makes a running or the next wait() return Cancelled; callable from any thread.
    void cancel();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// ---------------------------------------------------------------------------
// The database behind the calls. The process uses the host root's registry by
// default; tests and tools may point it elsewhere before first use.

// Opens (creating when missing) the registry database at `path` for this
// process, replacing the current one. Returns ERROR_SUCCESS or an error code;
// `message` (optional) says what failed and on which file.
LONG openRegistry(const std::filesystem::path& path, std::string* message = nullptr);
// Closes the database and drops every open handle (the next call reopens the
// host root's registry, which follows SOLVANE_ROOT).
void closeRegistry();

// What the last failing call of this thread hit, for tools that print it
// (e.g. "registry.db: database is locked"); empty when nothing failed.
std::string registryLastError();
// What the error code `rc` of a registry call means, in words (for an I/O
// failure with what the store reported), e.g. for "cannot delete key X: …".
std::string registryErrorText(LONG rc);

}  // namespace host
