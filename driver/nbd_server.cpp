#include "driver/nbd_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "driver/log.h"
#include "driver/nbd_session.h"
#include "host/ipc/endpoint.h"
#include "host/root/root.h"

namespace driver {

namespace {
constexpr std::size_t kMaxRefusing = 8;  // beyond these a newcomer to a full server is closed without a word
// Connections still in their handshake (which has the frame deadline in all)
// share a few places of their own: at that cap the one negotiating longest
// is closed for a newcomer. Whoever has not signed in can so never take a
// place from a client that has.
constexpr std::size_t kMaxNegotiating = 16;
}

std::unique_ptr<NbdServer> NbdServer::start(const std::filesystem::path& socketPath, DriveTable& drives,
                                            WorkerPool& pool, const host::ConnectionLimits& limits,
                                            std::string* error) {
    std::unique_ptr<NbdServer> server(new NbdServer(drives, pool, limits));
    sockaddr_un addr{};
    const std::string path = socketPath.string();
    if (!host::fillAddress(socketPath, addr)) {
        if (error) *error = "NBD socket path " + path + " is too long for a Unix socket";
        return nullptr;
    }
    if (!host::ensureSocketsFolder()) {
        if (error) *error = "cannot make the sockets folder " + host::socketsPath().string() + " private";
        return nullptr;
    }
    // Only this service (which holds the pid file lock) owns the name, so a
    // file left there is a dead predecessor's socket.
    ::unlink(path.c_str());
    // Set before the accept thread starts, which tells Unix clients from TCP ones by it.
    server->m_socketPath = socketPath;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || !host::bindPrivate(fd, addr) || !server->listenOn(fd, error, "NBD socket " + path)) {
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    return server;
}

std::unique_ptr<NbdServer> NbdServer::startTcp(const NbdTcpOptions& options, DriveTable& drives, WorkerPool& pool,
                                               const host::ConnectionLimits& limits, std::string* error) {
    std::unique_ptr<NbdServer> server(new NbdServer(drives, pool, limits));
    server->m_tcp = options;
    const std::string what = "TCP address " + common::addressText(options.address.get());
    const int family = options.address.storage.ss_family;
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1, no = 0;
    if (fd >= 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);  // a restart finds its port free
        if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    }
    if (fd < 0 || ::bind(fd, options.address.get(), options.address.length) != 0) {
        if (error) *error = "cannot listen on NBD " + what + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    if (!server->listenOn(fd, error, "NBD " + what)) {
        ::close(fd);
        return nullptr;
    }
    return server;
}

// Everything the accept thread reads (socket path, TCP options, limits) is
// set before it starts; afterwards only the clients list changes, under its mutex.
bool NbdServer::listenOn(int fd, std::string* error, const std::string& what) {
    if (::listen(fd, 64) != 0 || ::pipe2(m_wakeFd, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error) *error = "cannot listen on " + what + ": " + std::strerror(errno);
        return false;
    }
    m_listenFd = fd;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

std::string NbdServer::boundAddress() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    return common::addressText(reinterpret_cast<const sockaddr*>(&address));
}

bool NbdServer::allowed(const sockaddr* address) const {
    if (m_tcp.allow.empty()) return true;
    for (const auto& entry : m_tcp.allow)
        if (entry.matches(address)) return true;
    logLine(common::hostText(address),
            "NBD over TCP: " + common::hostText(address) + " is not on the allow-list; connection closed");
    return false;
}

NbdServer::~NbdServer() {
    if (m_wakeFd[1] >= 0) (void)::write(m_wakeFd[1], "x", 1);
    if (m_acceptThread.joinable()) m_acceptThread.join();
    {
        std::lock_guard lock(m_clientsMutex);
        for (auto& c : m_clients) ::shutdown(c->fd, SHUT_RDWR);
    }
    for (auto& c : m_clients) {
        if (c->thread.joinable()) c->thread.join();
        ::close(c->fd);
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        if (!m_socketPath.empty()) ::unlink(m_socketPath.c_str());
    }
    for (int fd : m_wakeFd)
        if (fd >= 0) ::close(fd);
}

void NbdServer::reapFinished() {
    std::lock_guard lock(m_clientsMutex);
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        if (!(*it)->done.load()) {
            ++it;
            continue;
        }
        (*it)->thread.join();
        ::close((*it)->fd);
        it = m_clients.erase(it);
    }
}

bool NbdServer::cutOldestNegotiating() {
    Client* oldest = nullptr;
    for (auto& c : m_clients)
        if (!c->refusing && !c->done.load() && c->state.phase.load() == NbdConnectionState::Negotiating &&
            (!oldest || c->admitted < oldest->admitted))
            oldest = c.get();
    if (!oldest || !oldest->state.leaveNegotiation(NbdConnectionState::Cut)) return false;
    ::shutdown(oldest->fd, SHUT_RDWR);  // its thread ends and is reaped like any other
    return true;
}

void NbdServer::admit(int fd, const std::string& peer) {
    std::lock_guard lock(m_clientsMutex);
    std::size_t established = 0, negotiating = 0, refusing = 0;
    for (const auto& c : m_clients) {
        if (c->done.load()) continue;
        if (c->refusing) ++refusing;
        else if (c->state.phase.load() == NbdConnectionState::Established) ++established;
        else if (c->state.phase.load() == NbdConnectionState::Negotiating) ++negotiating;
    }
    // Established connections keep their places; the rest, up to the
    // negotiating cap, is for newcomers, who make room among themselves.
    const std::size_t places = m_limits.maxConnections > established ? m_limits.maxConnections - established : 0;
    const std::size_t negotiatingPlaces = std::min(places, kMaxNegotiating);
    bool full = places == 0;
    if (!full && negotiating >= negotiatingPlaces) full = !cutOldestNegotiating();
    if (full && refusing >= kMaxRefusing) {
        ::close(fd);
        return;
    }
    if (full) logLine("NBD: " + std::to_string(established) + " connections in use, the most allowed; a newcomer refused");
    auto client = std::make_unique<Client>();
    client->fd = fd;
    client->refusing = full;
    client->admitted = std::chrono::steady_clock::now();
    Client* c = client.get();
    c->thread = std::thread([this, c, peer] {
        if (c->refusing)
            refuseNbdClient(c->fd, m_limits, "soldrive: all " + std::to_string(m_limits.maxConnections) +
                                                 " NBD connections are busy; try again later");
        else
            serveNbdClient(c->fd, m_drives, m_pool, m_limits, c->state, m_tcp.tls, peer);
        ::shutdown(c->fd, SHUT_RDWR);  // the client sees the end now; the descriptor closes at reaping
        c->done.store(true);
        (void)::write(m_wakeFd[1], "r", 1);  // reap promptly, so the slot is free for the next client
    });
    m_clients.push_back(std::move(client));
}

void NbdServer::acceptLoop() {
    int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd[0], POLLIN, 0}};
        if (::poll(fds, 2, 1000) < 0 && errno != EINTR) break;
        if (fds[1].revents) {
            char buf[64];
            const ssize_t n = ::read(m_wakeFd[0], buf, sizeof buf);
            if (n > 0 && std::memchr(buf, 'x', static_cast<std::size_t>(n))) break;
        }
        reapFinished();
        if (!(fds[0].revents & POLLIN)) continue;
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&from), &fromLength, SOCK_CLOEXEC);
        if (fd < 0 && (errno == EMFILE || errno == ENFILE) && spare >= 0) {
            // Out of descriptors: take the client with the spare one and close
            // it, or it would stay queued and wake this loop for ever.
            ::close(spare);
            fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) ::close(fd);
            spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            continue;
        }
        if (fd < 0) continue;
        const auto* peer = reinterpret_cast<const sockaddr*>(&from);
        if (m_socketPath.empty()) {
            if (!allowed(peer)) {
                ::close(fd);
                continue;
            }
            const int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);  // replies leave as soon as they are whole
        }
        admit(fd, m_socketPath.empty() ? common::addressText(peer) : std::string());
    }
    if (spare >= 0) ::close(spare);
}

}  // namespace driver
