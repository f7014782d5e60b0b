/*
 * Carries the replies of one connection to its socket. `send` tries a non-blocking write at once
 * when no queued reply and no writer transfer is ahead of it, and copies whatever the socket did
 * not take into `m_queue`. The writer thread started in the constructor pops replies in order and
 * sends each with poll-limited writes outside the mutex. `m_writing` keeps `send` from overtaking
 * the reply in the writer's hands. `m_broken`, set on any failure, makes later replies drop, but
 * each reply's `accounted` figure still reaches the `sent` callback.
 */
#include "driver/nbd_output.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

namespace driver {

namespace {

// Sends without blocking; the bytes taken, or -1 when the peer is gone.
ssize_t sendSome(int fd, const std::string& head, const std::uint8_t* data, std::size_t n, std::size_t skip) {
    // Head and data go out as one message of up to two segments; `skip` counts bytes already sent
    // across both, so a resumed send can start mid-head or mid-data.
    iovec iov[2] = {{const_cast<char*>(head.data()), head.size()}, {const_cast<std::uint8_t*>(data), n}};
    int count = n ? 2 : 1;
    iovec* v = iov;
    // Example: head 16 bytes, n 100, skip 20: the head segment is passed (skip becomes 4), and
    // sending starts 4 bytes into the data.
    while (count > 0 && skip >= v->iov_len) {
        skip -= v->iov_len;
        ++v, --count;
    }
    // Everything was already sent, so zero bytes are reported without calling sendmsg.
    if (count == 0) return 0;
    v->iov_base = static_cast<char*>(v->iov_base) + skip;
    v->iov_len -= skip;
    msghdr msg{};
    msg.msg_iov = v;
    msg.msg_iovlen = static_cast<std::size_t>(count);
    for (;;) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE; MSG_DONTWAIT keeps even
        // a blocking socket from blocking here.
        const ssize_t sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) return sent;
        if (errno == EINTR) continue;
        // A full socket buffer counts as zero bytes taken, not as failure.
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

}  // namespace

NbdOutput::NbdOutput(int fd, std::chrono::milliseconds stallLimit, std::function<void(std::size_t)> sent)
    : m_fd(fd), m_stallLimit(stallLimit), m_sent(std::move(sent)) {
    m_writer = std::thread([this] { writerLoop(); });
}

NbdOutput::~NbdOutput() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
    m_writer.join();
}

bool NbdOutput::send(const std::string& head, const std::uint8_t* data, std::size_t n, std::size_t accounted) {
    const std::size_t total = head.size() + n;
    std::unique_lock lock(m_mutex);
    if (m_broken) {
        lock.unlock();
        m_sent(accounted);
        return false;
    }
    std::size_t done = 0;
    // Sending directly only when nothing is queued or held by the writer keeps replies in order.
    if (m_queue.empty() && !m_writing) {
        const ssize_t sent = sendSome(m_fd, head, data, n, 0);
        // A failed send marks the connection broken and shuts the socket down both ways.
        if (sent < 0) {
            m_broken = true;
            ::shutdown(m_fd, SHUT_RDWR);
            lock.unlock();
            m_sent(accounted);
            return false;
        }
        done = static_cast<std::size_t>(sent);
        if (done == total) {
            lock.unlock();
            m_sent(accounted);
            return true;
        }
    }
    // Copy what the socket did not take; the worker's buffer is reused at once.
    std::string rest;
    rest.reserve(total - done);
    // Example: head 16, n 100, done 20: no head remains, dataSkip is 4, and 96 data bytes are
    // queued.
    if (done < head.size()) rest.append(head, done);
    const std::size_t dataSkip = done > head.size() ? done - head.size() : 0;
    if (n > dataSkip) rest.append(reinterpret_cast<const char*>(data) + dataSkip, n - dataSkip);
    m_queue.push_back({std::move(rest), accounted});
    lock.unlock();
    m_ready.notify_all();
    return true;
}

bool NbdOutput::empty() {
    std::lock_guard lock(m_mutex);
    return m_queue.empty() && !m_writing;
}

bool NbdOutput::broken() {
    std::lock_guard lock(m_mutex);
    return m_broken;
}

bool NbdOutput::sendBlocking(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        pollfd p{m_fd, POLLOUT, 0};
        // The timeout restarts after each partial send, so the stall limit bounds the time between
        // two progresses, not the whole reply.
        const int ready = ::poll(&p, 1, static_cast<int>(m_stallLimit.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
        const ssize_t sent = sendSome(m_fd, bytes, nullptr, 0, done);
        if (sent < 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

void NbdOutput::writerLoop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // On stopping, queued replies are still drained first; the loop ends only when the queue
        // is empty.
        m_ready.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty()) return;
        Pending next = std::move(m_queue.front());
        m_queue.pop_front();
        m_writing = true;
        // Read under the lock; once broken, queued replies are dropped without touching the socket
        // but are still accounted.
        const bool broken = m_broken;
        lock.unlock();
        const bool ok = !broken && sendBlocking(next.bytes);
        if (!ok && !broken) ::shutdown(m_fd, SHUT_RDWR);  // stalled or gone: the connection ends
        // Called without the mutex held, so the callback may use this object.
        m_sent(next.accounted);
        lock.lock();
        // Cleared only after the callback, so `empty()` stays false until the reply is accounted.
        m_writing = false;
        if (!ok) m_broken = true;
    }
}

}  // namespace driver
