/*
 * Keeps registry keys and values in a SQLite database. Connection::open creates the file with
 * owner-only mode, switches it to WAL and foreign keys, and migrates the schema inside one
 * immediate transaction, retrying while another process holds a lock. Statements are prepared once
 * per SQL literal address and cached on the connection. Each Statement borrows one of them and
 * resets it and clears its bindings when it goes out of scope, so two live Statements for one
 * literal share one handle. Key lookups fold names to ASCII lower case and match the lname column,
 * so a path resolves one component at a time from a root id down.
 */
#include "host/registry/registry_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <thread>

namespace host::regdb {

// The cast to unsigned char keeps bytes above 127 out of the negative range that std::tolower does
// not accept.
std::string foldCase(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

// Resetting returns the cached statement to its start so the next prepare() of the same literal
// can step it again, and clearing bindings keeps one caller's parameters out of the next caller's
// query.
Statement::~Statement() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

Statement& Statement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(m_stmt, index, value);
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view may point at a temporary, such as
    // the foldCase result in child() that is gone before step() runs.
    sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
    // A zero-length blob must still be a blob, not NULL.
    static const char empty = 0;
    // A null data pointer would bind NULL, which the NOT NULL data column rejects; the address of
    // a static byte with length 0 binds an empty blob instead.
    sqlite3_bind_blob(m_stmt, index, bytes.empty() ? &empty : bytes.data(),
                      static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
}

int Statement::step() { return sqlite3_step(m_stmt); }

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

std::string Statement::text(int column) const {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    // A NULL column gives a null pointer and an empty string. The length is asked for after the
    // text call, so embedded NUL bytes survive.
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
}

std::string Statement::blob(int column) const {
    auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
    // SQLite returns a null pointer for a zero-length blob, so an empty value and a NULL both come
    // back as an empty string.
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
}

std::unique_ptr<Connection> Connection::open(const std::filesystem::path& path, bool readOnly,
                                             std::string* message) {
    std::unique_ptr<Connection> conn(new Connection);
    conn->m_path = path;
    if (!readOnly) {
        // The store is the owner's alone whatever the umask; SQLite gives its
        // journal files the database file's mode.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // A failure here goes unreported; sqlite3_open_v2 below tries again and its error becomes
        // the message.
        if (fd >= 0) {
            (void)::fchmod(fd, 0600);
            ::close(fd);
        }
    }
    int flags = readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // With NOMUTEX the connection does no locking of its own, so one Connection may be used by
    // only one thread at a time.
    flags |= SQLITE_OPEN_NOMUTEX;
    // SQLite usually allocates the handle even when opening fails, so lastMessage() can give its
    // text, and the unique_ptr's destructor closes it.
    if (sqlite3_open_v2(path.c_str(), &conn->m_db, flags, nullptr) != SQLITE_OK) {
        if (message) *message = path.string() + ": " + conn->lastMessage();
        return nullptr;
    }
    // Wait for other processes' transactions instead of failing at once.
    sqlite3_busy_timeout(conn->m_db, 10000);
    // A read-only connection neither changes the journal mode nor migrates; it relies on a writer
    // having made the schema.
    if (readOnly) return conn;
    // Switching to WAL and creating the schema can meet another process doing
    // the same on a fresh database; SQLite then answers "locked" without
    // waiting, so the set-up is retried for as long as the busy timeout.
    for (int attempt = 0;; ++attempt) {
        if (conn->exec("PRAGMA journal_mode=WAL") && conn->exec("PRAGMA synchronous=NORMAL") &&
            conn->exec("PRAGMA foreign_keys=ON") && conn->migrate(message))
            return conn;
        // The mask keeps the primary result code, so extended codes of the busy and locked
        // families also retry.
        int code = sqlite3_errcode(conn->m_db) & 0xff;
        // 1000 attempts with 10 ms pauses make roughly ten seconds, the same as the busy timeout.
        // Any other error ends the loop at once.
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || attempt >= 1000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // migrate() may already have written the newer-schema text, which is kept in place of SQLite's
    // message.
    if (message && message->empty()) *message = path.string() + ": " + conn->lastMessage();
    return nullptr;
}

// Every cached statement is finalized first, because sqlite3_close refuses to close a connection
// that still has live statements.
Connection::~Connection() {
    for (auto& [sql, stmt] : m_cache) sqlite3_finalize(stmt);
    sqlite3_close(m_db);
}

// The check and the creation share one BEGIN IMMEDIATE transaction, so two processes cannot both
// see version 0 and both create the tables; the loser gets busy and open() retries it.
bool Connection::migrate(std::string* message) {
    bool newer = false;
    bool ok = transaction([&] {
        if (!exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)")) return false;
        std::int64_t version = 0;
        {
            Statement q = prepare("SELECT max(version) FROM schema_version");
            // max() over an empty table yields NULL, which integer() reads as 0, so a fresh file
            // takes the creation branch.
            if (q.step() == SQLITE_ROW) version = q.integer(0);
        }
        // The rollback leaves a newer file untouched rather than touching it with this schema.
        if (version > kSchemaVersion) {
            newer = true;
            return false;
        }
        // The roots get fixed ids 1 to 4, the kClassesRootId to kUsersId constants. Each lname
        // holds the folded name that UNIQUE(parent, lname) and child() compare.
        if (version < 1) {
            bool created =
                exec("CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT,"
                     " parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"
                     " name TEXT NOT NULL, lname TEXT NOT NULL,"
                     " serial INTEGER NOT NULL DEFAULT 0, UNIQUE(parent, lname))") &&
                exec("CREATE TABLE reg_values(id INTEGER PRIMARY KEY AUTOINCREMENT,"
                     " key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
                     " name TEXT NOT NULL, lname TEXT NOT NULL, type INTEGER NOT NULL,"
                     " data BLOB NOT NULL, UNIQUE(key, lname))") &&
                exec("INSERT INTO keys(id, parent, name, lname) VALUES"
                     " (1, NULL, 'HKEY_CLASSES_ROOT', 'hkey_classes_root'),"
                     " (2, NULL, 'HKEY_CURRENT_USER', 'hkey_current_user'),"
                     " (3, NULL, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine'),"
                     " (4, NULL, 'HKEY_USERS', 'hkey_users')") &&
                exec("INSERT INTO schema_version(version) VALUES (1)");
            if (!created) return false;
        }
        return true;
    });
    if (newer && message)
        *message = m_path.string() + ": written by a newer version of this software (schema above " +
                   std::to_string(kSchemaVersion) + ")";
    return ok;
}

// The cache key is the pointer, not the text. The same literal reuses one statement, while equal
// SQL in another buffer prepares a second one, and the pointer must stay valid for the
// connection's life.
Statement Connection::prepare(const char* sql) {
    auto it = m_cache.find(sql);
    if (it == m_cache.end()) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        it = m_cache.emplace(sql, stmt).first;
    }
    return Statement(it->second);
}

bool Connection::exec(const char* sql) {
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string Connection::lastMessage() const { return m_db ? sqlite3_errmsg(m_db) : "cannot open"; }

// Roots have a NULL parent, which never equals ?1, so a root is never found as anyone's child.
std::optional<std::int64_t> Connection::child(std::int64_t parent, std::string_view name) {
    Statement q = prepare("SELECT id FROM keys WHERE parent = ?1 AND lname = ?2");
    q.bind(1, parent).bind(2, foldCase(name));
    if (q.step() == SQLITE_ROW) return q.integer(0);
    return std::nullopt;
}

std::optional<std::int64_t> Connection::resolve(std::int64_t parent, std::string_view path) {
    std::int64_t id = parent;
    while (!path.empty()) {
        size_t cut = path.find('\\');
        std::string_view part = path.substr(0, cut);
        // With no separator left, the last component is taken and the path becomes empty, which
        // ends the loop.
        path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
        if (part.empty()) continue;
        auto next = child(id, part);
        if (!next) return std::nullopt;
        id = *next;
    }
    return id;
}

bool Connection::keyExists(std::int64_t id) {
    Statement q = prepare("SELECT 1 FROM keys WHERE id = ?1");
    q.bind(1, id);
    return q.step() == SQLITE_ROW;
}

// An UPDATE that matches no row still finishes with SQLITE_DONE, so this returns true for an id
// that does not exist.
bool Connection::markValuesChanged(std::int64_t id) {
    Statement bump = prepare("UPDATE keys SET serial = serial + 1 WHERE id = ?1");
    bump.bind(1, id);
    return bump.step() == SQLITE_DONE;
}

// Only a change in the number matters. It moves after another connection commits, stays the same
// for this connection's own commits, and is -1 when no row comes back.
std::int64_t Connection::dataVersion() {
    Statement q = prepare("PRAGMA data_version");
    return q.step() == SQLITE_ROW ? q.integer(0) : -1;
}

}  // namespace host::regdb
