/*
 * Runs one poll loop per endpoint. After claiming the name with an exclusive flock and binding a
 * fresh socket, the server thread polls the eventfd, the listener and every connection. Each turn
 * it flushes queued answers, reads and splits frames for onFrame, and drops connections whose peer
 * left, whose frame is malformed or whose deadline ran out. The poll set and the earliest deadline
 * are rebuilt every turn, and new clients are accepted only after the walk so that poll results
 * still line up with connection indexes. Limits are read once, at start.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/ipc/endpoint.h"
#include "host/root/root.h"
#include "host/ipc/wire.h"

namespace host {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;  // per client and loop turn, so no client starves the others
// Caps accepts per turn so a burst of connects cannot starve connected clients; the rest stay
// queued and poll reports them again.
constexpr int kAcceptsPerTurn = 64;

int pollTimeout(std::chrono::steady_clock::time_point next) {
    if (next == std::chrono::steady_clock::time_point::max()) return -1;
    // Rounded up so the loop never wakes just before a deadline (0.3 ms left waits 1 ms); capped
    // at 60 s, and a deadline already past polls with 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

}  // namespace

std::unique_ptr<FrameServer> FrameServer::start(std::string_view kind, std::string_view name,
                                                std::uint32_t recvMagic, std::uint32_t sendMagic,
                                                FrameHandler onFrame, CloseHandler onClosed,
                                                LONG* error, Farewells farewells) {
    std::unique_ptr<FrameServer> server(new FrameServer);
    server->m_socketPath = endpointPath(kind, name);
    sockaddr_un addr;
    if (server->m_socketPath.empty() || !fillAddress(server->m_socketPath, addr)) {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return nullptr;
    }
    if (!ensureSocketsFolder()) {
        *error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    auto lockPath = server->m_socketPath;
    lockPath.replace_extension(".lock");
    server->m_lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (server->m_lockFd < 0) {
        *error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    // LOCK_NB turns a live owner into an immediate ERROR_ALREADY_EXISTS instead of a wait.
    if (::flock(server->m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        *error = ERROR_ALREADY_EXISTS;
        return nullptr;
    }
    // We hold the name: whatever socket file is there belongs to a dead owner.
    ::unlink(server->m_socketPath.c_str());
    server->m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    server->m_waker = std::make_shared<LoopWaker>(wakeFd);
    // Kept in reserve: acceptPending closes it to make room for one client when the process is out
    // of descriptors.
    server->m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // On any failure the unique_ptr destroys the server, whose destructor closes what was opened
    // and releases the lock.
    if (server->m_listenFd < 0 || wakeFd < 0 || !bindPrivate(server->m_listenFd, addr) ||
        ::listen(server->m_listenFd, 64) != 0) {
        *error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    server->m_recvMagic = recvMagic;
    server->m_sendMagic = sendMagic;
    server->m_onFrame = std::move(onFrame);
    server->m_onClosed = std::move(onClosed);
    server->m_farewells = std::move(farewells);
    // Read once, so limits changed later do not reach a server that is already running.
    server->m_limits = connectionLimits();
    // The thread uses the raw pointer; the destructor joins it before any member is destroyed.
    server->m_thread = std::thread([s = server.get()] { s->run(); });
    *error = ERROR_SUCCESS;
    return server;
}

FrameServer::~FrameServer() {
    if (m_thread.joinable()) {
        m_waker->wake();
        // The flag is set before the second wake, so the loop sees it when poll returns and it
        // tests the loop condition.
        m_stopping.store(true);
        m_waker->wake();
        m_thread.join();
    }
    if (m_listenFd >= 0) {
        ::unlink(m_socketPath.c_str());
        ::close(m_listenFd);
    }
    if (m_spareFd >= 0) ::close(m_spareFd);
    // Closed last, so the name stays claimed until its socket file has been removed.
    if (m_lockFd >= 0) ::close(m_lockFd);  // releases the name
}

void FrameServer::sendFarewell(int fd, const std::string& payload) const {
    if (payload.empty()) return;
    // One small frame into an empty socket buffer: a non-blocking send takes it whole or not at all.
    std::string frame;
    wire::putU32(frame, m_sendMagic);
    wire::putU32(frame, static_cast<std::uint32_t>(payload.size()));
    frame += payload;
    [[maybe_unused]] auto n = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void FrameServer::acceptPending(std::vector<std::shared_ptr<Connection>>& connections) {
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0 && (errno == EMFILE || errno == ENFILE) && m_spareFd >= 0) {
            // Out of descriptors: take the client with the spare one and refuse it,
            // or it would stay in the queue and wake the loop for ever.
            ::close(m_spareFd);
            fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                sendFarewell(fd, m_farewells.refused);
                ::close(fd);
            }
            // If this open fails, m_spareFd stays negative, and a later shortage simply ends the
            // accept turn.
            m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            continue;
        }
        if (fd < 0) return;
        // Connections that are shut down but not yet dropped do not count toward the limit.
        const auto open = std::count_if(connections.begin(), connections.end(), [](const auto& c) { return !c->closed(); });
        // With maxConnections 128 and 128 open, the newcomer replaces the idle connection with the
        // oldest activity, or is refused when no connection is idle.
        if (static_cast<std::size_t>(open) >= m_limits.maxConnections) {
            std::shared_ptr<Connection> oldest;
            for (const auto& c : connections)
                if (!c->closed() && c->idle() && (!oldest || c->lastActivity() < oldest->lastActivity())) oldest = c;
            if (!oldest) {
                sendFarewell(fd, m_farewells.refused);
                ::close(fd);
                continue;
            }
            sendFarewell(oldest->fd(), m_farewells.idle);
            // Its closedByPeer stays false, so a close handler that filters on it does not report
            // this connection.
            oldest->shutdown();  // dropped by the loop below, which reports it
        }
        connections.push_back(std::make_shared<Connection>(fd, m_sendMagic, m_waker));
    }
}

bool FrameServer::receive(const std::shared_ptr<Connection>& conn) {
    // Reads at most 64 KiB per turn; the rest of a longer burst is read on later turns, because
    // poll keeps reporting the socket.
    char buf[kReadChunk];
    const ssize_t n = ::recv(conn->fd(), buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // Zero means an orderly close and other errors mean a reset; either way the client ended the
    // connection.
    if (n <= 0) {
        conn->m_peerClosed = true;
        return false;
    }
    // The frame deadline runs from the first byte of a frame, not from each read.
    if (conn->m_input.empty()) conn->m_frameStart = Clock::now();
    conn->m_input.append(buf, static_cast<std::size_t>(n));
    conn->touch();
    while (conn->m_input.size() >= 8) {
        const auto* head = reinterpret_cast<const unsigned char*>(conn->m_input.data());
        const std::uint32_t length = wire::loadLe32(head + 4);
        // A wrong magic or an oversized length leaves no way to find the next frame, so the
        // connection is dropped.
        if (wire::loadLe32(head) != m_recvMagic || length > wire::kMaxFramePayload) return false;
        // A frame with a 12-byte length needs 20 bytes buffered; with fewer, the loop waits for
        // more.
        if (conn->m_input.size() < 8 + std::size_t{length}) break;
        std::string payload = conn->m_input.substr(8, length);
        conn->m_input.erase(0, 8 + std::size_t{length});
        conn->m_frameStart = Clock::now();  // the next frame's bytes, if any, started now
        // The handler may have shut the connection down while handling an earlier frame; later
        // frames are then discarded.
        if (conn->closed()) return false;
        m_onFrame(conn, std::move(payload));
    }
    return !conn->closed();
}

FrameServer::Clock::time_point FrameServer::nextExpiry(Connection& conn) const {
    auto next = Clock::time_point::max();
    // Three clocks, of which the earliest wins: a partial frame, an answer left unsent, and, only
    // when nothing is in progress, the idle timeout.
    if (!conn.m_input.empty()) next = std::min(next, conn.m_frameStart + m_limits.frameDeadline);
    if (conn.hasOutput()) next = std::min(next, conn.outputSince() + m_limits.frameDeadline);
    if (conn.idle()) next = std::min(next, conn.lastActivity() + m_limits.idleTimeout);
    return next;
}

void FrameServer::run() {
    std::vector<std::shared_ptr<Connection>> connections;
    auto drop = [&](std::size_t i) {
        auto conn = connections[i];
        connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
        conn->shutdown();
        if (m_onClosed) m_onClosed(conn);
    };
    std::vector<pollfd> fds;
    while (!m_stopping.load()) {
        fds.assign({{m_waker->fd(), POLLIN, 0}, {m_listenFd, POLLIN, 0}});
        auto next = Clock::time_point::max();
        for (const auto& c : connections) {
            fds.push_back({c->fd(), static_cast<short>(POLLIN | (c->hasOutput() ? POLLOUT : 0)), 0});
            next = std::min(next, nextExpiry(*c));
        }
        // Any poll error other than EINTR ends the loop, and the connections are then dropped
        // below.
        if (::poll(fds.data(), fds.size(), pollTimeout(next)) < 0 && errno != EINTR) break;
        if (fds[0].revents) {
            std::uint64_t count;
            // Resets the eventfd counter so the next poll can block again.
            [[maybe_unused]] auto n = ::read(m_waker->fd(), &count, sizeof count);
        }
        // Walk backwards so dropping a connection keeps the earlier indexes valid.
        for (std::size_t i = connections.size(); i-- > 0;) {
            auto conn = connections[i];
            // The offset is 2 because the waker and the listener occupy fds[0] and fds[1].
            const short events = fds[i + 2].revents;
            // A connection already shut down elsewhere is dropped without being read.
            bool keep = !conn->closed();
            if (keep && (events & POLLOUT)) keep = conn->flush();
            if (keep && (events & (POLLIN | POLLHUP | POLLERR))) keep = receive(conn);
            if (keep && nextExpiry(*conn) <= Clock::now()) {
                // Only an idle connection gets the idle farewell; a stalled frame or an unread
                // answer is dropped without one.
                if (conn->idle()) sendFarewell(conn->fd(), m_farewells.idle);
                keep = false;
            }
            if (!keep) drop(i);
        }
        // Accepted after the walk so that this turn's revents still match connection indexes.
        if (fds[1].revents & POLLIN) acceptPending(connections);
    }
    while (!connections.empty()) drop(connections.size() - 1);
}

}  // namespace host
