#include "driver/nbd_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver/log.h"
#include "driver/nbd_session.h"

namespace driver {

namespace {
constexpr std::size_t kMaxClients = 64;
}

std::unique_ptr<NbdServer> NbdServer::start(const std::filesystem::path& socketPath, DriveTable& drives,
                                            WorkerPool& pool, std::string* error) {
    std::unique_ptr<NbdServer> server(new NbdServer(drives, pool));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socketPath.string();
    if (path.size() >= sizeof addr.sun_path) {
        if (error) *error = "NBD socket path " + path + " is too long for a Unix socket";
        return nullptr;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    std::error_code ec;
    std::filesystem::create_directories(socketPath.parent_path(), ec);
    // Only this service (which holds the pid file lock) owns the name, so a
    // file left there is a dead predecessor's socket.
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::pipe2(server->m_wakeFd, O_CLOEXEC) != 0) {
        if (error) *error = "cannot listen on NBD socket " + path + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    server->m_listenFd = fd;
    server->m_socketPath = socketPath;
    server->m_acceptThread = std::thread([s = server.get()] { s->acceptLoop(); });
    return server;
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
        ::unlink(m_socketPath.c_str());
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

void NbdServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd[0], POLLIN, 0}};
        if (::poll(fds, 2, 1000) < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
        reapFinished();
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(m_clientsMutex);
        if (m_clients.size() >= kMaxClients) {
            logLine("NBD: more than 64 connections; one refused");
            ::close(fd);
            continue;
        }
        auto client = std::make_unique<Client>();
        client->fd = fd;
        Client* c = client.get();
        c->thread = std::thread([this, c] {
            serveNbdClient(c->fd, m_drives, m_pool);
            ::shutdown(c->fd, SHUT_RDWR);  // the client sees the end now; the descriptor closes at reaping
            c->done.store(true);
        });
        m_clients.push_back(std::move(client));
    }
}

}  // namespace driver
