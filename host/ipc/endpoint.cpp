/*
 * Maps endpoint names to socket files and implements the per-client Connection, which the server
 * loop reads and other threads write to. send() writes to the socket directly when nothing is
 * queued; otherwise it appends to a queue under a mutex and wakes the loop through the shared
 * eventfd, so the loop can flush on POLLOUT. Holds, the last-activity stamp and the closed flags
 * are atomics shared between answering threads and the loop, and together they decide when a
 * connection is idle.
 */
#include "host/ipc/endpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstring>

#include "host/root/root.h"
#include "host/ipc/wire.h"

namespace host {

namespace {

// Lower-cases ASCII letters and writes every other byte outside [a-z0-9._-] as % plus two
// lowercase hex digits, so "E:" becomes "e%3a".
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

}  // namespace

bool fillAddress(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The >= leaves room for the terminating NUL copied below; an empty path is refused as well.
    if (text.empty() || text.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    return true;
}

LoopWaker::~LoopWaker() {
    if (m_fd >= 0) ::close(m_fd);
}

void LoopWaker::wake() {
    std::uint64_t one = 1;
    // Adds 1 to the eventfd counter; a failed write is ignored, because a counter that cannot grow
    // is already nonzero and wakes the loop.
    [[maybe_unused]] auto n = ::write(m_fd, &one, sizeof one);
}

std::filesystem::path endpointPath(std::string_view kind, std::string_view name) {
    auto path = socketsPath() / (std::string(kind) + "-" + escapeName(name) + ".sock");
    sockaddr_un addr;
    // The address is built only to test the length, so an empty result means the name is too long.
    return fillAddress(path, addr) ? path : std::filesystem::path();
}

bool bindPrivate(int fd, const sockaddr_un& addr) {
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return false;
    // The mode is set after bind because bind creates the file under the process umask.
    return ::chmod(addr.sun_path, 0600) == 0;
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

Connection::Connection(int fd, std::uint32_t sendMagic, std::shared_ptr<LoopWaker> waker)
    : m_fd(fd), m_magic(sendMagic), m_waker(std::move(waker)) {
    // Starts the idle clock at accept, so a client that never sends anything is closed after
    // idleTimeout.
    touch();
}

Connection::~Connection() { ::close(m_fd); }

bool Connection::send(std::string_view head, std::string_view body) {
    if (m_closed.load() || head.size() + body.size() > wire::kMaxFramePayload) return false;
    unsigned char header[8];
    wire::storeLe32(header, m_magic);
    wire::storeLe32(header + 4, static_cast<std::uint32_t>(head.size() + body.size()));
    std::lock_guard lock(m_sendMutex);
    // The check runs before queuing, so the backlog can exceed kMaxQueuedOutput by one frame
    // before the next send drops the client.
    if (m_output.size() - m_outputSent > kMaxQueuedOutput) {
        shutdown();  // a client that does not read its answers gets no more of them
        return false;
    }
    std::size_t done = 0;
    if (m_outputSent == m_output.size()) {
        // Nothing queued: try the socket at once, so the common case costs no copy.
        m_output.clear();
        m_outputSent = 0;
        iovec parts[3] = {{header, sizeof header},
                          {const_cast<char*>(head.data()), head.size()},
                          {const_cast<char*>(body.data()), body.size()}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = 3;
        ssize_t n;
        do n = ::sendmsg(m_fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            shutdown();
            return false;
        }
        // EAGAIN leaves done at 0, so the whole frame is queued; only a complete direct send
        // counts as activity here, and later progress is stamped by flush().
        done = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (done == sizeof header + head.size() + body.size()) {
            touch();
            return true;
        }
        m_outputSince = Clock::now();
    }
    // Queue what the socket did not take, straight from the parts: a large
    // reply is copied once, not built whole first.
    for (std::string_view part : {std::string_view(reinterpret_cast<const char*>(header), sizeof header), head, body}) {
        // Skips the bytes already sent across the three parts: with an 8-byte header, a 12-byte
        // head and a 100-byte body, 15 sent bytes skip the header and 7 head bytes, which queues
        // the last 5 head bytes and the whole body.
        const std::size_t skip = std::min(done, part.size());
        m_output.append(part.substr(skip));
        done -= skip;
    }
    m_waker->wake();  // the loop now watches the socket for room
    return true;
}

bool Connection::flush() {
    std::lock_guard lock(m_sendMutex);
    while (m_outputSent < m_output.size()) {
        const ssize_t n = ::send(m_fd, m_output.data() + m_outputSent, m_output.size() - m_outputSent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) return false;
        m_outputSent += static_cast<std::size_t>(n);
        m_outputSince = Clock::now();
        touch();
        // Drops the sent prefix once at least 1 MiB has gone and that is half the buffer or more
        // (for example after 1.5 of 3 MiB), so memory is reclaimed without erasing on every write.
        if (m_outputSent >= (1u << 20) && m_outputSent * 2 >= m_output.size()) {
            m_output.erase(0, m_outputSent);  // a slow reader never drains it all at once
            m_outputSent = 0;
        }
    }
    m_output.clear();
    m_outputSent = 0;
    return true;
}

bool Connection::hasOutput() {
    std::lock_guard lock(m_sendMutex);
    return m_outputSent < m_output.size();
}

Connection::Clock::time_point Connection::outputSince() {
    std::lock_guard lock(m_sendMutex);
    return m_outputSince;
}

// A connection is idle only with no partial request frame, no unanswered request and no unsent
// answer; only then does the idle timeout apply, or eviction choose it.
bool Connection::idle() { return m_input.empty() && m_holds.load() == 0 && !hasOutput(); }

void Connection::release() {
    // Stamped before the hold drops, so the loop never sees an idle connection with a stale
    // activity time and closes it at once.
    touch();
    --m_holds;
}

void Connection::shutdown() {
    // Ends the socket but keeps the descriptor open until the last reference goes, so late sends,
    // which check the flag first, never reach a reused descriptor; the loop drops the connection
    // on its next turn.
    m_closed.store(true);
    ::shutdown(m_fd, SHUT_RDWR);
}

}  // namespace host
