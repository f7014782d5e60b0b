/*
 * Maps an endpoint kind and name to a Unix socket path, connects clients to it, and runs the
 * owning side. FrameServer::start claims the name with a nonblocking flock on a lock file beside
 * the socket, removes any leftover socket file, binds, listens and starts one thread in run().
 * That thread polls an eventfd, the listener and every accepted Connection, and passes each whole
 * frame to the handler. Failed connections are dropped and reported. The destructor wakes the
 * thread through the eventfd and joins it before closing anything.
 */
#include "host/endpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/root.h"
#include "host/wire.h"

namespace host {

namespace {

// Lower-cases ASCII letters first, so "Disk" and "disk" give the same file, and turns every other
// byte outside [a-z0-9._-] into % and two lowercase hex digits: a space gives "%20" and "/" gives
// "%2f", so a name never adds a path component.
std::string escapeName(std::string_view name) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

bool fillAddress(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // sun_path must hold the text and its terminating zero, which the copy below includes; a
    // longer path is refused rather than cut.
    if (text.empty() || text.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

std::filesystem::path endpointPath(std::string_view kind, std::string_view name) {
    auto path = socketsPath() / (std::string(kind) + "-" + escapeName(name) + ".sock");
    sockaddr_un addr;
    // The address is filled only to test that the path fits.
    return fillAddress(path, addr) ? path : std::filesystem::path();
}

int connectEndpoint(std::string_view kind, std::string_view name, LONG* error) {
    auto path = endpointPath(kind, name);
    sockaddr_un addr;
    if (path.empty() || !fillAddress(path, addr)) {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return -1;
    }
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        // ENOENT: never created; ECONNREFUSED: its owner is gone.
        ::close(fd);
        *error = ERROR_FILE_NOT_FOUND;
        return -1;
    }
    *error = ERROR_SUCCESS;
    return fd;
}

Connection::~Connection() { ::close(m_fd); }

bool Connection::send(std::string_view head, std::string_view body) {
    // Checked before taking the mutex so a dead connection costs no wait; the mutex keeps frames
    // from different threads from interleaving on the stream.
    if (m_closed.load()) return false;
    std::lock_guard lock(m_sendMutex);
    if (wire::sendFrame(m_fd, m_magic, head, body)) return true;
    // Shutting the socket down makes it readable on the server thread, which then sees closed()
    // and drops and reports the connection.
    shutdown();
    return false;
}

void Connection::shutdown() {
    m_closed.store(true);
    ::shutdown(m_fd, SHUT_RDWR);
}

std::unique_ptr<FrameServer> FrameServer::start(std::string_view kind, std::string_view name,
                                                std::uint32_t recvMagic, std::uint32_t sendMagic,
                                                FrameHandler onFrame, CloseHandler onClosed,
                                                LONG* error) {
    std::unique_ptr<FrameServer> server(new FrameServer);
    server->m_socketPath = endpointPath(kind, name);
    sockaddr_un addr;
    if (server->m_socketPath.empty() || !fillAddress(server->m_socketPath, addr)) {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return nullptr;
    }
    std::error_code ec;
    std::filesystem::create_directories(socketsPath(), ec);
    auto lockPath = server->m_socketPath;
    lockPath.replace_extension(".lock");
    server->m_lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (server->m_lockFd < 0) {
        *error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    // Nonblocking, so a second owner fails at once while the first holds the lock; each early
    // return leaves the descriptors opened so far to the destructor through the unique_ptr.
    if (::flock(server->m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        *error = ERROR_ALREADY_EXISTS;
        return nullptr;
    }
    // We hold the name: whatever socket file is there belongs to a dead owner.
    ::unlink(server->m_socketPath.c_str());
    server->m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    server->m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (server->m_listenFd < 0 || server->m_wakeFd < 0 ||
        ::bind(server->m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(server->m_listenFd, 64) != 0) {
        *error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    // Everything run() reads is stored before the thread starts; the thread's raw pointer stays
    // valid because the destructor joins it first.
    server->m_recvMagic = recvMagic;
    server->m_sendMagic = sendMagic;
    server->m_onFrame = std::move(onFrame);
    server->m_onClosed = std::move(onClosed);
    server->m_thread = std::thread([s = server.get()] { s->run(); });
    *error = ERROR_SUCCESS;
    return server;
}

FrameServer::~FrameServer() {
    if (m_thread.joinable()) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    // The socket file is removed while the lock is still held, so it cannot delete a socket bound
    // by the next owner.
    if (m_listenFd >= 0) {
        ::unlink(m_socketPath.c_str());
        ::close(m_listenFd);
    }
    if (m_wakeFd >= 0) ::close(m_wakeFd);
    if (m_lockFd >= 0) ::close(m_lockFd);  // releases the name
}

void FrameServer::run() {
    std::vector<std::shared_ptr<Connection>> connections;
    // Copies the shared pointer before erasing so the connection outlives its slot through
    // shutdown and the close handler.
    auto drop = [&](std::size_t i) {
        auto conn = connections[i];
        connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
        conn->shutdown();
        if (m_onClosed) m_onClosed(conn);
    };
    for (;;) {
        // Rebuilt each round: slot 0 is the eventfd, slot 1 the listener, slot i from 2 on is
        // connections[i - 2]; a connection accepted this round is polled from the next.
        std::vector<pollfd> fds{{m_wakeFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        for (const auto& c : connections) fds.push_back({c->fd(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                timeval stall{2, 0};  // a client may not hold the loop with half a frame
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &stall, sizeof stall);
                connections.push_back(std::make_shared<Connection>(fd, m_sendMagic));
            }
        }
        // Walk backwards so dropping a connection keeps the earlier indexes valid.
        for (std::size_t i = fds.size() - 1; i >= 2; --i) {
            if (!fds[i].revents) continue;
            auto conn = connections[i - 2];
            std::string payload;
            // Any revents, hang-up included, leads here; a failed or incomplete frame drops the
            // connection.
            if (conn->closed() || wire::recvFrame(conn->fd(), m_recvMagic, payload) != wire::RecvResult::Ok) {
                drop(i - 2);
                continue;
            }
            m_onFrame(conn, std::move(payload));
        }
    }
    while (!connections.empty()) drop(connections.size() - 1);
}

}  // namespace host
