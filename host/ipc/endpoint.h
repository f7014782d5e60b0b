#pragma once
// Named endpoints: the Unix-domain sockets under the host root through which
// devices and windows are reached.
//
// Design: an endpoint `kind`/`name` is the socket sockets/<kind>-<name>.sock
// plus a lock file beside it. The owner holds an flock on the lock file for its
// whole life, so a second owner is refused while the first lives, and the lock
// vanishes with its process however it ends. A socket file left by a dead
// process refuses connections (ECONNREFUSED): connectEndpoint() treats that
// exactly like an absent endpoint, and the next owner replaces the file.
// Names compare without regard to case (they are lower-cased and every byte
// outside [a-z0-9._-] is %-escaped), as device names and window titles do.

#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/ipc/connection_limits.h"

#include "host/base/win_types.h"

namespace host {

// Socket path of endpoint `name` of `kind` ("dev", "win"); empty when the
// resulting path would not fit a Unix socket address.
std::filesystem::path endpointPath(std::string_view kind, std::string_view name);

// Fills `addr` with the socket file `path`; false when it does not fit.
bool fillAddress(const std::filesystem::path& path, sockaddr_un& addr);

// Binds `fd` to the socket file of `addr` and makes that file the owner's
// alone (0600), whatever the umask; the caller made its folder private with
// ensureSocketsFolder(). False with errno set when it cannot.
bool bindPrivate(int fd, const sockaddr_un& addr);

// Connects to a live endpoint. Returns the socket (close-on-exec), or -1 with
// *error = ERROR_FILE_NOT_FOUND (absent or stale) or ERROR_FILENAME_EXCED_RANGE.
int connectEndpoint(std::string_view kind, std::string_view name, LONG* error);

// Wakes a FrameServer's loop; shared with its connections so that a late
// send from another thread never touches a closed descriptor.
class LoopWaker {
public:
    explicit LoopWaker(int eventFd) : m_fd(eventFd) {}
    ~LoopWaker();
    LoopWaker(const LoopWaker&) = delete;
    LoopWaker& operator=(const LoopWaker&) = delete;
    void wake();
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// One accepted connection. send() may be called from any thread and never
// blocks: what the socket cannot take at once is queued and written by the
// server's loop. The socket is closed when the last reference goes.
class Connection {
public:
    Connection(int fd, std::uint32_t sendMagic, std::shared_ptr<LoopWaker> waker);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // Queues one frame; false when the peer is gone or lets its answers pile
    // up beyond what a client that reads them ever would.
    bool send(std::string_view payload) { return send(payload, {}); }
    // Queues one frame whose payload is `head` followed by `body`.
    bool send(std::string_view head, std::string_view body);
    // Ends the connection (the server loop then reports it closed).
    void shutdown();
    bool closed() const { return m_closed.load(); }
    // True when the client ended the connection (closed its handle or its
    // process died), as opposed to the server dropping it (limits, stop).
    bool closedByPeer() const { return m_peerClosed.load(); }
    int fd() const { return m_fd; }
    // A request taken from this connection and not answered yet: the
    // connection is not idle until every hold is released.
    void hold() { ++m_holds; }
    void release();

private:
    friend class FrameServer;
    // Answers a client may leave unread before it is dropped.
    static constexpr std::size_t kMaxQueuedOutput = 8u << 20;
    using Clock = std::chrono::steady_clock;
    // Writes queued output; false when the peer is gone. Server loop only.
    bool flush();
    bool hasOutput();
    Clock::time_point outputSince();
    bool idle();
    Clock::time_point lastActivity() const { return Clock::time_point(Clock::duration(m_lastActivity.load())); }
    void touch() { m_lastActivity.store(Clock::now().time_since_epoch().count()); }

    int m_fd;
    std::uint32_t m_magic;
    std::shared_ptr<LoopWaker> m_waker;
    std::mutex m_sendMutex;
    std::string m_output;  // unsent bytes, in order
    std::size_t m_outputSent = 0;
    Clock::time_point m_outputSince;  // when the oldest unsent byte was queued or last moved
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_peerClosed{false};
    std::atomic<int> m_holds{0};
    std::atomic<Clock::rep> m_lastActivity{0};
    // Input state, touched by the server loop only.
    std::string m_input;
    Clock::time_point m_frameStart;
};

// Owns endpoint `name` and serves its connections on one thread: every frame
// read from a client is handed to `onFrame` on that thread, in order. No
// client can hold the thread: sockets are non-blocking, a frame must arrive
// whole within the frame deadline, answers a client does not read wait in
// its own queue, and the connection limits (host/ipc/connection_limits.h) close
// idle and stalled clients. A client that disconnects, sends a malformed
// frame or breaks a limit is dropped and reported to `onClosed`.
class FrameServer {
public:
    using FrameHandler = std::function<void(const std::shared_ptr<Connection>&, std::string&&)>;
    using CloseHandler = std::function<void(const std::shared_ptr<Connection>&)>;
    // Payloads sent, best effort, to a client refused because the server is
    // full and to one closed for idleness (empty: closed without a word).
    struct Farewells {
        std::string refused;
        std::string idle;
    };

    // Claims the endpoint and starts serving. nullptr with *error set:
    // ERROR_ALREADY_EXISTS while a live owner holds the name,
    // ERROR_FILENAME_EXCED_RANGE for a name too long, ERROR_ACCESS_DENIED
    // when the socket cannot be created.
    static std::unique_ptr<FrameServer> start(std::string_view kind, std::string_view name,
                                              std::uint32_t recvMagic, std::uint32_t sendMagic,
                                              FrameHandler onFrame, CloseHandler onClosed,
                                              LONG* error, Farewells farewells = {});
    // Stops the thread, drops every connection and removes the socket file.
    ~FrameServer();
    FrameServer(const FrameServer&) = delete;
    FrameServer& operator=(const FrameServer&) = delete;

    bool onServerThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    using Clock = std::chrono::steady_clock;
    FrameServer() = default;
    void run();
    void acceptPending(std::vector<std::shared_ptr<Connection>>& connections);
    // Reads what the client sent and hands on every complete frame; false
    // when the connection must be dropped.
    bool receive(const std::shared_ptr<Connection>& conn);
    // The first moment a limit of `conn` runs out.
    Clock::time_point nextExpiry(Connection& conn) const;
    void sendFarewell(int fd, const std::string& payload) const;

    std::filesystem::path m_socketPath;
    int m_listenFd = -1;
    int m_lockFd = -1;
    int m_spareFd = -1;  // given up to accept (and refuse) a client when out of descriptors
    std::shared_ptr<LoopWaker> m_waker;
    std::uint32_t m_recvMagic = 0;
    std::uint32_t m_sendMagic = 0;
    FrameHandler m_onFrame;
    CloseHandler m_onClosed;
    Farewells m_farewells;
    ConnectionLimits m_limits;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

}  // namespace host
