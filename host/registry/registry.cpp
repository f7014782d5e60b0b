// Win32-style registry calls over the process's registry database.
// One connection per process, guarded by a mutex; opened handles are numbers
// mapped to key row ids (ids are never reused, so a handle to a key that was
// deleted answers ERROR_KEY_DELETED even if the name is created again).

#include "host/registry/registry.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "host/registry/registry_db.h"
#include "host/root/root.h"

namespace host {
namespace {

// Opened handles are numbered upward from here; handleOf checks the four root constants before the
// table.
constexpr std::uintptr_t kFirstHandle = 0x1000;
// Longest single key name component; validKeyPath rejects a path with any longer component.
constexpr size_t kMaxKeyName = 255;
constexpr int kMaxKeyDepth = 512;  // levels below a root key; deeper chains could not be deleted in one go
// Longest value name that RegSetValueEx accepts.
constexpr size_t kMaxValueName = 16383;

// Per-thread text of the last I/O or nesting failure; registryLastError returns a copy.
thread_local std::string t_lastError;

// Process-wide state, touched only while `mutex` is held: by Session, openRegistry, closeRegistry
// and RegCloseKey.
struct Store {
    std::mutex mutex;
    std::unique_ptr<regdb::Connection> conn;
    std::filesystem::path explicitPath;  // set by openRegistry, else the host root's
    std::string openedForRoot;           // SOLVANE_ROOT when the host root's was opened
    // Handle number to key row id; cleared whenever the connection is replaced, so older handles
    // then answer ERROR_INVALID_HANDLE.
    std::unordered_map<std::uintptr_t, std::int64_t> handles;
    // Never reset, not even by clear(), so a handle number is not handed out twice in a process.
    std::uintptr_t nextHandle = kFirstHandle;
};

Store& store() {
    static Store s;
    return s;
}

// Nullopt means the handle must be an opened one from the table.
std::optional<std::int64_t> rootId(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) return regdb::kClassesRootId;
    if (key == HKEY_CURRENT_USER) return regdb::kCurrentUserId;
    if (key == HKEY_LOCAL_MACHINE) return regdb::kLocalMachineId;
    if (key == HKEY_USERS) return regdb::kUsersId;
    return std::nullopt;
}

// Holds the store's lock for one call and gives its connection, opening the
// host root's database on first use.
class Session {
public:
    // The lock lives as long as the Session, so one call's lookups and writes do not interleave
    // with another thread's.
    Session() : m_lock(store().mutex) {
        Store& s = store();
        // Follow SOLVANE_ROOT when it changes (each test case has its own root);
        // the raw variable is compared so the common case costs one getenv.
        const char* env = std::getenv("SOLVANE_ROOT");
        std::string rootVar = env ? env : "";
        // This applies only to a database opened from the host root. If the variable's text
        // differs from the one it was opened for (say "/a", now "/b"), the connection and every
        // handle are dropped and the new root's registry is opened.
        if (s.conn && s.explicitPath.empty() && rootVar != s.openedForRoot) {
            s.conn.reset();
            s.handles.clear();
        }
        if (!s.conn) {
            std::string message;
            std::filesystem::path path = s.explicitPath;
            if (path.empty()) {
                // An empty result means no root; conn stays null, so the caller returns
                // ERROR_REGISTRY_IO_FAILED and the next Session tries again.
                if (ensureRoot(&message).empty()) {
                    t_lastError = message;
                    return;
                }
                path = registryPath();
            }
            s.conn = regdb::Connection::open(path, false, &message);
            if (!s.conn) t_lastError = message;
            s.openedForRoot = rootVar;
        }
    }
    // Null when opening failed; callers check it before use, directly or through write().
    regdb::Connection* conn() const { return store().conn.get(); }

    // The key row behind a handle: ERROR_INVALID_HANDLE for an unknown
    // handle, ERROR_KEY_DELETED when its key is gone.
    LONG keyOf(HKEY key, std::int64_t* id) const {
        if (LONG rc = handleOf(key, id)) return rc;
        // One existence query per call, roots included.
        return conn()->keyExists(*id) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    }

    // The key row behind a handle without checking that it still exists, for
    // reads that check only when they find nothing.
    LONG handleOf(HKEY key, std::int64_t* id) const {
        if (auto root = rootId(key)) {
            *id = *root;
            return ERROR_SUCCESS;
        }
        auto it = store().handles.find(reinterpret_cast<std::uintptr_t>(key));
        if (it == store().handles.end()) return ERROR_INVALID_HANDLE;
        *id = it->second;
        return ERROR_SUCCESS;
    }

    HKEY newHandle(std::int64_t id) const {
        // Post-increment: the first handle is 0x1000, the next 0x1001.
        std::uintptr_t h = store().nextHandle++;
        store().handles.emplace(h, id);
        return reinterpret_cast<HKEY>(h);
    }

    // Runs `body(rc)` as one write transaction. The body sets rc for an
    // expected failure (and returns false); a false without rc is an I/O failure.
    template <class Body>
    LONG write(Body&& body) const {
        if (!conn()) return ERROR_REGISTRY_IO_FAILED;
        LONG rc = ERROR_SUCCESS;
        // The body's bool is the transaction's result; rc is captured by reference so an expected
        // failure survives it.
        bool ok = conn()->transaction([&] { return body(rc); });
        // An expected failure wins over the false it also caused, so ioFailed is not called and
        // t_lastError is not overwritten.
        if (rc) return rc;
        // False with rc still zero means the store itself failed; its path and message are
        // recorded.
        return ok ? ERROR_SUCCESS : ioFailed();
    }

    LONG ioFailed() const {
        t_lastError = conn()->path().string() + ": " + conn()->lastMessage();
        return ERROR_REGISTRY_IO_FAILED;
    }

private:
    std::lock_guard<std::mutex> m_lock;
};

// Copies `bytes` into a caller's buffer with the Windows size rules.
LONG copyOut(const std::string& bytes, BYTE* data, DWORD* cbData) {
    // With no size pointer, only a type-only query (no buffer) succeeds.
    if (!cbData) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD needed = static_cast<DWORD>(bytes.size());
    // Too small: the size is reported and nothing is copied; a 10-byte value with *cbData 4 gives
    // 10 and ERROR_MORE_DATA. With data null the size comes back as success.
    if (data && *cbData < needed) {
        *cbData = needed;
        return ERROR_MORE_DATA;
    }
    // A zero-length value copies nothing.
    if (data && needed) std::memcpy(data, bytes.data(), needed);
    *cbData = needed;
    return ERROR_SUCCESS;
}

bool validKeyPath(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return false;  // such a name could never be named again
    size_t start = 0;
    // `<=` also checks the last component; for "a\b\" the parts are "a", "b" and "", and an empty
    // part passes.
    while (start <= path.size()) {
        size_t cut = path.find('\\', start);
        size_t len = (cut == std::string_view::npos ? path.size() : cut) - start;
        if (len > kMaxKeyName) return false;
        if (cut == std::string_view::npos) break;
        start = cut + 1;
    }
    return true;
}

// Levels between the key `id` and its root key.
int keyDepth(regdb::Connection& conn, std::int64_t id) {
    int depth = 0;
    // Ids up to kUsersId are the root rows. Counting stops one past the limit, which is enough for
    // the caller's `>` check.
    while (id > regdb::kUsersId && depth <= kMaxKeyDepth) {
        regdb::Statement up = conn.prepare("SELECT parent FROM keys WHERE id = ?1");
        up.bind(1, id);
        // A missing row ends the climb with the count so far.
        if (up.step() != SQLITE_ROW) break;
        id = up.integer(0);
        ++depth;
    }
    return depth;
}

}  // namespace

HKEY rootFromName(std::string_view name) {
    // The folded name is compared with lower-case literals, so "HKLM", "hklm" and "Hklm" all
    // match.
    std::string n = regdb::foldCase(name);
    if (n == "hkey_local_machine" || n == "hklm") return HKEY_LOCAL_MACHINE;
    if (n == "hkey_current_user" || n == "hkcu") return HKEY_CURRENT_USER;
    if (n == "hkey_classes_root" || n == "hkcr") return HKEY_CLASSES_ROOT;
    if (n == "hkey_users" || n == "hku") return HKEY_USERS;
    return nullptr;
}

std::string rootName(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    if (root == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
    if (root == HKEY_USERS) return "HKEY_USERS";
    return {};
}

LONG openRegistry(const std::filesystem::path& path, std::string* message) {
    // Locks directly rather than through Session, which would first open the host root's database.
    std::lock_guard<std::mutex> lock(store().mutex);
    std::string error;
    auto conn = regdb::Connection::open(path, false, &error);
    if (!conn) {
        if (message) *message = error;
        return ERROR_REGISTRY_IO_FAILED;
    }
    store().conn = std::move(conn);
    // A non-empty explicitPath stops Session from following the environment variable.
    store().explicitPath = path;
    // The old handles name rows of the previous database.
    store().handles.clear();
    return ERROR_SUCCESS;
}

void closeRegistry() {
    std::lock_guard<std::mutex> lock(store().mutex);
    store().conn.reset();
    // With explicitPath empty, the next Session opens the host root's registry.
    store().explicitPath.clear();
    store().handles.clear();
}

std::string registryLastError() { return t_lastError; }

std::string registryErrorText(LONG rc) {
    switch (rc) {
    case ERROR_SUCCESS: return "success";
    case ERROR_FILE_NOT_FOUND: return "the key or value does not exist";
    case ERROR_ACCESS_DENIED: return "access denied (a root key, or a key that still has subkeys)";
    case ERROR_INVALID_HANDLE: return "the key handle is not open";
    case ERROR_INVALID_PARAMETER:
        return "invalid name or data (a key name longer than 255 characters or holding a NUL character, or keys "
               "nested more than " + std::to_string(kMaxKeyDepth) + " levels deep)";
    case ERROR_MORE_DATA: return "the buffer is too small for the data";
    case ERROR_KEY_DELETED: return "the key was deleted while open";
    case ERROR_REGISTRY_IO_FAILED:
        return "the registry store cannot be read or written" +
               (t_lastError.empty() || t_lastError.ends_with("not an error") ? std::string() : ": " + t_lastError);
    default: return "error " + std::to_string(rc);
    }
}

LONG RegOpenKeyEx(HKEY key, std::string_view subKey, DWORD, REGSAM, HKEY* result) {
    // Cleared first, so the caller sees null on every failure.
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Session s;
    if (!s.conn()) return ERROR_REGISTRY_IO_FAILED;
    std::int64_t parent = 0;
    // keyOf rather than handleOf, so a deleted parent answers ERROR_KEY_DELETED.
    if (LONG rc = s.keyOf(key, &parent)) return rc;
    auto id = s.conn()->resolve(parent, subKey);
    if (!id) return ERROR_FILE_NOT_FOUND;
    *result = s.newHandle(*id);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY key, std::string_view subKey, HKEY* result, DWORD* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // Checked before taking the lock.
    if (!validKeyPath(subKey)) return ERROR_INVALID_PARAMETER;
    Session s;
    std::int64_t id = 0;
    bool created = false;
    // The parent check, the walk and all inserts run in one write transaction.
    LONG rc = s.write([&](LONG& failure) {
        if ((failure = s.keyOf(key, &id))) return false;
        // Depth starts at the parent's, so the limit counts from the root: below a key 510 levels
        // deep, "a\b\c" fails at "c".
        int depth = keyDepth(*s.conn(), id);
        std::string_view rest = subKey;
        while (!rest.empty()) {
            size_t cut = rest.find('\\');
            std::string_view part = rest.substr(0, cut);
            rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
            // Doubled, leading or trailing backslashes add nothing: "a\\b" creates the same keys
            // as "a\b".
            if (part.empty()) continue;
            if (++depth > kMaxKeyDepth) {
                failure = ERROR_INVALID_PARAMETER;
                t_lastError = "keys nest at most " + std::to_string(kMaxKeyDepth) + " levels deep";
                return false;
            }
            // An existing child is followed without an insert.
            if (auto next = s.conn()->child(id, part)) {
                id = *next;
                continue;
            }
            regdb::Statement ins =
                s.conn()->prepare("INSERT INTO keys(parent, name, lname) VALUES (?1, ?2, ?3)");
            // The name is stored as written; the folded form is what lookups compare.
            ins.bind(1, id).bind(2, part).bind(3, regdb::foldCase(part));
            if (ins.step() != SQLITE_DONE) return false;
            // The new row becomes the parent of the next part, and `created` is true if any part
            // was inserted.
            id = s.conn()->lastInsertId();
            created = true;
        }
        return true;
    });
    // A handle is made only after the transaction succeeded.
    if (rc) return rc;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = s.newHandle(id);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    // Roots are never in the table; closing one succeeds without taking the lock.
    if (rootId(key)) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(store().mutex);
    // An erase count of 0 means the handle is unknown or already closed.
    return store().handles.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS
                                                                         : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueEx(HKEY key, std::string_view name, DWORD* type, BYTE* data, DWORD* cbData) {
    // A buffer with no size is rejected before locking.
    if (data && !cbData) return ERROR_INVALID_PARAMETER;
    Session s;
    if (!s.conn()) return ERROR_REGISTRY_IO_FAILED;
    std::int64_t id = 0;
    if (LONG rc = s.handleOf(key, &id)) return rc;
    regdb::Statement q = s.conn()->prepare("SELECT type, data FROM reg_values WHERE key = ?1 AND lname = ?2");
    q.bind(1, id).bind(2, regdb::foldCase(name));
    int step = q.step();
    if (step == SQLITE_DONE) return s.conn()->keyExists(id) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    if (step != SQLITE_ROW) return s.ioFailed();
    if (type) *type = static_cast<DWORD>(q.integer(0));
    return copyOut(q.blob(1), data, cbData);
}

LONG RegSetValueEx(HKEY key, std::string_view name, DWORD type, const BYTE* data, DWORD cbData) {
    // A null pointer with a nonzero size is rejected; a null pointer with size 0 stores an empty
    // value.
    if ((!data && cbData) || name.size() > kMaxValueName) return ERROR_INVALID_PARAMETER;
    if (type == REG_DWORD && cbData != 4) return ERROR_INVALID_PARAMETER;
    std::string_view bytes(reinterpret_cast<const char*>(data), data ? cbData : 0);
    Session s;
    return s.write([&](LONG& rc) {
        std::int64_t id = 0;
        if ((rc = s.keyOf(key, &id))) return false;
        // Updating in place keeps the value's enumeration position.
        regdb::Statement up = s.conn()->prepare(
            "INSERT INTO reg_values(key, name, lname, type, data) VALUES (?1, ?2, ?3, ?4, ?5)"
            " ON CONFLICT(key, lname) DO UPDATE SET type = excluded.type, data = excluded.data");
        up.bind(1, id).bind(2, name).bind(3, regdb::foldCase(name)).bind(4, std::int64_t{type});
        up.bindBlob(5, bytes);
        if (up.step() != SQLITE_DONE) return false;
        // Bumps the key's change serial, which RegChangeWatcher polls; its result decides whether
        // the transaction succeeds.
        return s.conn()->markValuesChanged(id);
    });
}

LONG RegDeleteValue(HKEY key, std::string_view name) {
    Session s;
    return s.write([&](LONG& rc) {
        std::int64_t id = 0;
        if ((rc = s.keyOf(key, &id))) return false;
        regdb::Statement del = s.conn()->prepare("DELETE FROM reg_values WHERE key = ?1 AND lname = ?2");
        del.bind(1, id).bind(2, regdb::foldCase(name));
        if (del.step() != SQLITE_DONE) return false;
        // No row deleted means the value was missing, and the serial is not bumped.
        if (s.conn()->changes() == 0) {
            rc = ERROR_FILE_NOT_FOUND;
            return false;
        }
        return s.conn()->markValuesChanged(id);
    });
}

namespace {

// Deletes the key `subKey` below `key`; with `tree` its subkeys go too.
LONG deleteKey(HKEY key, std::string_view subKey, bool tree) {
    Session s;
    return s.write([&](LONG& rc) {
        std::int64_t parent = 0;
        if ((rc = s.keyOf(key, &parent))) return false;
        // Resolved relative to the parent inside the same transaction as the delete.
        auto id = s.conn()->resolve(parent, subKey);
        if (!id) {
            rc = ERROR_FILE_NOT_FOUND;
            return false;
        }
        // An empty subKey resolves to the parent itself, so RegDeleteKey(HKEY_USERS, "") ends up
        // here and is refused.
        if (*id <= regdb::kUsersId) {
            rc = ERROR_ACCESS_DENIED;
            return false;
        }
        if (!tree) {
            // LIMIT 1 only tests whether any child exists.
            regdb::Statement kids = s.conn()->prepare("SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
            kids.bind(1, *id);
            if (kids.step() == SQLITE_ROW) {
                rc = ERROR_ACCESS_DENIED;
                return false;
            }
        }
        // Subkeys and values go by the schema's cascades.
        regdb::Statement del = s.conn()->prepare("DELETE FROM keys WHERE id = ?1");
        del.bind(1, *id);
        return del.step() == SQLITE_DONE;
    });
}

}  // namespace

LONG RegDeleteKey(HKEY key, std::string_view subKey) { return deleteKey(key, subKey, false); }

LONG RegDeleteTree(HKEY root, std::string_view path) { return deleteKey(root, path, true); }

LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD cchName) {
    if (!name && cchName) return ERROR_INVALID_PARAMETER;
    Session s;
    if (!s.conn()) return ERROR_REGISTRY_IO_FAILED;
    std::int64_t id = 0;
    if (LONG rc = s.keyOf(key, &id)) return rc;
    // ORDER BY id gives creation order, and OFFSET picks the entry: index 0 is the oldest child.
    // Each call is one query.
    regdb::Statement q = s.conn()->prepare("SELECT name FROM keys WHERE parent = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
    q.bind(1, id).bind(2, std::int64_t{index});
    int step = q.step();
    if (step == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (step != SQLITE_ROW) return s.ioFailed();
    std::string found = q.text(0);
    // cchName must count the NUL: "abc" needs 4.
    if (found.size() + 1 > cchName) return ERROR_MORE_DATA;
    std::memcpy(name, found.c_str(), found.size() + 1);
    return ERROR_SUCCESS;
}

LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* cchName, DWORD* type, BYTE* data,
                  DWORD* cbData) {
    if (!name || !cchName || (data && !cbData)) return ERROR_INVALID_PARAMETER;
    Session s;
    if (!s.conn()) return ERROR_REGISTRY_IO_FAILED;
    std::int64_t id = 0;
    if (LONG rc = s.keyOf(key, &id)) return rc;
    regdb::Statement q = s.conn()->prepare(
        "SELECT name, type, data FROM reg_values WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
    q.bind(1, id).bind(2, std::int64_t{index});
    int step = q.step();
    if (step == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (step != SQLITE_ROW) return s.ioFailed();
    std::string found = q.text(0);
    // On ERROR_MORE_DATA, *cchName is left as passed in.
    if (found.size() + 1 > *cchName) return ERROR_MORE_DATA;
    std::memcpy(name, found.c_str(), found.size() + 1);
    *cchName = static_cast<DWORD>(found.size());
    if (type) *type = static_cast<DWORD>(q.integer(1));
    // The data follows the same size rules as RegQueryValueEx.
    return copyOut(q.blob(2), data, cbData);
}

// Counts only direct subkeys and values; a null pointer skips that count's query.
LONG RegQueryInfoKey(HKEY key, DWORD* subKeys, DWORD* values) {
    Session s;
    if (!s.conn()) return ERROR_REGISTRY_IO_FAILED;
    std::int64_t id = 0;
    if (LONG rc = s.keyOf(key, &id)) return rc;
    if (subKeys) {
        regdb::Statement q = s.conn()->prepare("SELECT count(*) FROM keys WHERE parent = ?1");
        q.bind(1, id);
        if (q.step() != SQLITE_ROW) return s.ioFailed();
        *subKeys = static_cast<DWORD>(q.integer(0));
    }
    if (values) {
        regdb::Statement q = s.conn()->prepare("SELECT count(*) FROM reg_values WHERE key = ?1");
        q.bind(1, id);
        if (q.step() != SQLITE_ROW) return s.ioFailed();
        *values = static_cast<DWORD>(q.integer(0));
    }
    return ERROR_SUCCESS;
}

}  // namespace host
