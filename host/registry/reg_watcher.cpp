// Change notification by polling: the database's data_version moves whenever
// another connection commits, which is cheap to read; only then is the key's
// (row id, change serial) pair read and compared.

#include <condition_variable>
#include <mutex>

#include "host/registry/registry.h"
#include "host/registry/registry_db.h"
#include "host/root/root.h"

namespace host {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);

std::int64_t rootRowId(HKEY root) {
    if (root == HKEY_CLASSES_ROOT) return regdb::kClassesRootId;
    if (root == HKEY_CURRENT_USER) return regdb::kCurrentUserId;
    if (root == HKEY_USERS) return regdb::kUsersId;
    return regdb::kLocalMachineId;
}

}  // namespace

struct RegChangeWatcher::State {
    std::int64_t root = 0;
    std::string path;
    std::filesystem::path dbPath;
    std::unique_ptr<regdb::Connection> conn;
    std::int64_t dataVersion = -1;
    std::optional<std::pair<std::int64_t, std::int64_t>> seen;  // (key id, serial)

    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;

    // Opens the database once it exists (a watcher may start before it).
    bool connect() {
        if (!conn && std::filesystem::exists(dbPath)) conn = regdb::Connection::open(dbPath, true, nullptr);
        return conn != nullptr;
    }

    // The key's identity and change serial now; nullopt when it does not exist.
    std::optional<std::pair<std::int64_t, std::int64_t>> snapshot() {
        if (!connect()) return std::nullopt;
        auto id = conn->resolve(root, path);
        if (!id) return std::nullopt;
        regdb::Statement q = conn->prepare("SELECT serial FROM keys WHERE id = ?1");
        q.bind(1, *id);
        if (q.step() != SQLITE_ROW) return std::nullopt;
        return std::make_pair(*id, q.integer(0));
    }
};

RegChangeWatcher::RegChangeWatcher(HKEY root, std::string path) : m_state(new State) {
    m_state->root = rootRowId(root);
    m_state->path = std::move(path);
    m_state->dbPath = registryPath();
    // The version is read before the snapshot so a commit in between is not missed.
    if (m_state->connect()) m_state->dataVersion = m_state->conn->dataVersion();
    m_state->seen = m_state->snapshot();
}

RegChangeWatcher::~RegChangeWatcher() = default;

RegChangeWatcher::Result RegChangeWatcher::wait(std::chrono::milliseconds timeout) {
    State& st = *m_state;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(st.mutex);
            if (st.cancelled) {
                st.cancelled = false;
                return Result::Cancelled;
            }
        }
        bool hadConnection = st.conn != nullptr;
        std::int64_t version = st.connect() ? st.conn->dataVersion() : -1;
        if (version != st.dataVersion || !hadConnection) {
            st.dataVersion = version;
            auto now = st.snapshot();
            if (now != st.seen) {
                bool gone = st.seen && !now;
                st.seen = now;
                return gone ? Result::KeyGone : Result::Changed;
            }
        }
        std::unique_lock<std::mutex> lock(st.mutex);
        auto wakeAt = std::chrono::steady_clock::now() + kPollInterval;
        if (timeout.count() >= 0) {
            if (std::chrono::steady_clock::now() >= deadline) return Result::Timeout;
            wakeAt = std::min(wakeAt, deadline);
        }
        st.wake.wait_until(lock, wakeAt, [&] { return st.cancelled; });
    }
}

void RegChangeWatcher::cancel() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->cancelled = true;
    m_state->wake.notify_all();
}

}  // namespace host
