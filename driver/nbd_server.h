#pragma once
// The NBD export of the virtual drives: one Unix socket in the host root,
// one export per drive, named by its letter ("E"; "e" and "E:" are accepted,
// and the empty name means the first drive). Read-only, fixed newstyle
// handshake with NBD_OPT_GO, INFO, LIST, ABORT and EXPORT_NAME, simple
// replies. A connection is bound to the disc its drive held when it entered
// transmission: an empty drive refuses the export, and once that disc is
// taken out every further read fails with EIO, so a client never gets data of
// another disc. Reads of all connections run in parallel on the worker pool.
// Connections are capped (host/ipc/connection_limits.h). A connection that
// has entered transmission (after its handshake and TLS) keeps its place
// until its own limits end it; connections still negotiating have a small
// cap of their own, at which the one negotiating longest is closed for a
// newcomer. When every place is taken by established connections a newcomer
// is told so in words (an error reply to its first option).
// The same exports can also be served over TCP (startTcp), with TLS offered
// or required and an allow-list of client addresses checked at accept.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/net_address.h"
#include "driver/drive_table.h"
#include "driver/nbd_session.h"
#include "driver/worker_pool.h"
#include "host/ipc/connection_limits.h"

namespace driver {

struct NbdTcpOptions {
    common::NetAddress address;            // port 0: any free port
    std::vector<common::AllowEntry> allow;  // empty: any client
    NbdTlsPolicy tls;
};

class NbdServer {
public:
    // Listens on `socketPath` (replacing a stale socket file). nullptr with
    // `error` naming the socket when it cannot.
    static std::unique_ptr<NbdServer> start(const std::filesystem::path& socketPath, DriveTable& drives,
                                            WorkerPool& pool, const host::ConnectionLimits& limits,
                                            std::string* error);
    // Listens on a TCP address. nullptr with `error` naming the address when it cannot.
    static std::unique_ptr<NbdServer> startTcp(const NbdTcpOptions& options, DriveTable& drives, WorkerPool& pool,
                                               const host::ConnectionLimits& limits, std::string* error);
    // The address and port a TCP server listens on, e.g. "127.0.0.1:41234".
    std::string boundAddress() const;
    // Stops listening, ends every connection after its in-flight reads and
    // removes the socket file.
    ~NbdServer();
    NbdServer(const NbdServer&) = delete;
    NbdServer& operator=(const NbdServer&) = delete;

private:
    struct Client {
        int fd = -1;
        bool refusing = false;  // only told that the server is full
        std::chrono::steady_clock::time_point admitted;
        std::thread thread;
        std::atomic<bool> done{false};
        NbdConnectionState state;
    };
    NbdServer(DriveTable& drives, WorkerPool& pool, const host::ConnectionLimits& limits)
        : m_drives(drives), m_pool(pool), m_limits(limits) {}
    // Takes the listening socket `fd` and starts accepting.
    bool listenOn(int fd, std::string* error, const std::string& what);
    void acceptLoop();
    // Whether a TCP client from `address` may connect (logged when not).
    bool allowed(const sockaddr* address) const;
    void admit(int fd, const std::string& peer);
    void reapFinished();
    // Closes the connection that has been negotiating longest; false when
    // none negotiates. Caller holds m_clientsMutex.
    bool cutOldestNegotiating();

    DriveTable& m_drives;
    WorkerPool& m_pool;
    host::ConnectionLimits m_limits;
    std::filesystem::path m_socketPath;  // empty for TCP
    NbdTcpOptions m_tcp;
    int m_listenFd = -1;
    int m_wakeFd[2] = {-1, -1};
    std::thread m_acceptThread;
    std::mutex m_clientsMutex;
    std::list<std::unique_ptr<Client>> m_clients;
};

}  // namespace driver
