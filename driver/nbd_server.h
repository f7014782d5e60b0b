#pragma once
// The NBD export of the virtual drives: one Unix socket in the host root,
// one export per drive, named by its letter ("E"; "e" and "E:" are accepted,
// and the empty name means the first drive). Read-only, fixed newstyle
// handshake with NBD_OPT_GO, INFO, LIST, ABORT and EXPORT_NAME, simple
// replies. A connection is bound to the disc its drive held when it entered
// transmission: an empty drive refuses the export, and once that disc is
// taken out every further read fails with EIO, so a client never gets data of
// another disc. Reads of all connections run in parallel on the worker pool.

#include <atomic>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "driver/drive_table.h"
#include "driver/worker_pool.h"

namespace driver {

class NbdServer {
public:
    // Listens on `socketPath` (replacing a stale socket file). nullptr with
    // `error` naming the socket when it cannot.
    static std::unique_ptr<NbdServer> start(const std::filesystem::path& socketPath, DriveTable& drives,
                                            WorkerPool& pool, std::string* error);
    // Stops listening, ends every connection after its in-flight reads and
    // removes the socket file.
    ~NbdServer();
    NbdServer(const NbdServer&) = delete;
    NbdServer& operator=(const NbdServer&) = delete;

private:
    struct Client {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };
    NbdServer(DriveTable& drives, WorkerPool& pool) : m_drives(drives), m_pool(pool) {}
    void acceptLoop();
    void reapFinished();

    DriveTable& m_drives;
    WorkerPool& m_pool;
    std::filesystem::path m_socketPath;
    int m_listenFd = -1;
    int m_wakeFd[2] = {-1, -1};
    std::thread m_acceptThread;
    std::mutex m_clientsMutex;
    std::list<std::unique_ptr<Client>> m_clients;
};

}  // namespace driver
