#pragma once
// Internal: the SQLite connection behind the registry, its schema and the key
// resolution the Win32-style calls and the watcher share. Not a public API.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace host::regdb {

inline constexpr int kSchemaVersion = 1;
// Fixed row ids of the four roots, created with the schema.
inline constexpr std::int64_t kClassesRootId = 1;
inline constexpr std::int64_t kCurrentUserId = 2;
inline constexpr std::int64_t kLocalMachineId = 3;
inline constexpr std::int64_t kUsersId = 4;

// A prepared statement borrowed from the connection's cache; reset on scope exit.
class Statement {
public:
    explicit Statement(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bindBlob(int index, std::string_view bytes);
    int step();  // SQLITE_ROW, SQLITE_DONE or an error code
    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::string blob(int column) const;

private:
    sqlite3_stmt* m_stmt;
};

class Connection {
public:
    // Opens (creating and migrating when allowed) the database. nullptr and
    // `message` on failure.
    static std::unique_ptr<Connection> open(const std::filesystem::path& path, bool readOnly,
                                            std::string* message);
    ~Connection();

    // Borrowed statement for a string literal (cached by address).
    Statement prepare(const char* sql);
    bool exec(const char* sql);
    std::int64_t lastInsertId() const { return sqlite3_last_insert_rowid(m_db); }
    int changes() const { return sqlite3_changes(m_db); }
    std::string lastMessage() const;
    const std::filesystem::path& path() const { return m_path; }

    // Runs `body` in one BEGIN IMMEDIATE transaction; commits when it returns
    // true, rolls back otherwise. False when the transaction itself failed.
    template <class Body>
    bool transaction(Body&& body) {
        if (!exec("BEGIN IMMEDIATE")) return false;
        if (!body()) {
            exec("ROLLBACK");
            return false;
        }
        if (!exec("COMMIT")) {
            exec("ROLLBACK");
            return false;
        }
        return true;
    }

    // The child of `parent` named `name` (any case); nullopt when missing.
    std::optional<std::int64_t> child(std::int64_t parent, std::string_view name);
    // Resolves a `\`-separated path below `parent`; empty components are skipped.
    std::optional<std::int64_t> resolve(std::int64_t parent, std::string_view path);
    bool keyExists(std::int64_t id);
    // Bumps the key's change serial, which is what watchers of its values see.
    bool markValuesChanged(std::int64_t id);
    // PRAGMA data_version: changes whenever another connection commits.
    std::int64_t dataVersion();

private:
    Connection() = default;
    bool migrate(std::string* message);

    sqlite3* m_db = nullptr;
    std::filesystem::path m_path;
    std::map<const char*, sqlite3_stmt*> m_cache;
};

// ASCII lower case: names compare without regard to case, as on Windows.
std::string foldCase(std::string_view name);

}  // namespace host::regdb
