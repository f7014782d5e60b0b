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

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "host/win_types.h"

namespace host {

// Socket path of endpoint `name` of `kind` ("dev", "win"); empty when the
// resulting path would not fit a Unix socket address.
std::filesystem::path endpointPath(std::string_view kind, std::string_view name);

// Connects to a live endpoint. Returns the socket (close-on-exec), or -1 with
// *error = ERROR_FILE_NOT_FOUND (absent or stale) or ERROR_FILENAME_EXCED_RANGE.
int connectEndpoint(std::string_view kind, std::string_view name, LONG* error);

// One accepted connection. send() may be called from any thread; the socket
// is closed when the last reference goes.
class Connection {
public:
    Connection(int fd, std::uint32_t sendMagic) : m_fd(fd), m_magic(sendMagic) {}
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // Sends one frame; false when the peer is gone.
    bool send(std::string_view payload) { return send(payload, {}); }
    // Sends one frame whose payload is `head` followed by `body`.
    bool send(std::string_view head, std::string_view body);
    // Ends the connection (the server loop then reports it closed).
    void shutdown();
    bool closed() const { return m_closed.load(); }
    int fd() const { return m_fd; }

private:
    friend class FrameServer;
    int m_fd;
    std::uint32_t m_magic;
    std::mutex m_sendMutex;
    std::atomic<bool> m_closed{false};
};

// Owns endpoint `name` and serves its connections on one thread: every frame
// read from a client is handed to `onFrame` on that thread, in order; a client
// that disconnects, sends a malformed frame or stalls mid-frame for more than
// two seconds is dropped and reported to `onClosed`.
class FrameServer {
public:
    using FrameHandler = std::function<void(const std::shared_ptr<Connection>&, std::string&&)>;
    using CloseHandler = std::function<void(const std::shared_ptr<Connection>&)>;

    // Claims the endpoint and starts serving. nullptr with *error set:
    // ERROR_ALREADY_EXISTS while a live owner holds the name,
    // ERROR_FILENAME_EXCED_RANGE for a name too long, ERROR_ACCESS_DENIED
    // when the socket cannot be created.
    static std::unique_ptr<FrameServer> start(std::string_view kind, std::string_view name,
                                              std::uint32_t recvMagic, std::uint32_t sendMagic,
                                              FrameHandler onFrame, CloseHandler onClosed,
                                              LONG* error);
    // Stops the thread, drops every connection and removes the socket file.
    ~FrameServer();
    FrameServer(const FrameServer&) = delete;
    FrameServer& operator=(const FrameServer&) = delete;

    bool onServerThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    FrameServer() = default;
    void run();

    std::filesystem::path m_socketPath;
    int m_listenFd = -1;
    int m_lockFd = -1;
    int m_wakeFd = -1;
    std::uint32_t m_recvMagic = 0;
    std::uint32_t m_sendMagic = 0;
    FrameHandler m_onFrame;
    CloseHandler m_onClosed;
    std::thread m_thread;
};

}  // namespace host
