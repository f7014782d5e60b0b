#pragma once
// Hostile NBD clients for tests, each in a process of its own (forked; the
// child makes only system calls): a flood of connections that never finish
// their handshake, and clients that ask for reads and never take the replies.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/drive_service.h"
#include "driver/nbd_protocol.h"

namespace driver::testing {

// Where a child process connects: the service's Unix socket or a TCP port on loopback.
struct Target {
    sockaddr_storage address{};
    socklen_t length = 0;
    static Target unixSocket() {
        Target t;
        auto* a = reinterpret_cast<sockaddr_un*>(&t.address);
        a->sun_family = AF_UNIX;
        std::strncpy(a->sun_path, common::nbdSocketPath().c_str(), sizeof a->sun_path - 1);
        t.length = sizeof(sockaddr_un);
        return t;
    }
    static Target tcp(std::uint16_t port) {
        Target t;
        auto* a = reinterpret_cast<sockaddr_in*>(&t.address);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        t.length = sizeof(sockaddr_in);
        return t;
    }
    int connect() const {
        const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
};

// A child process running `body`, which reports one byte (its outcome)
// when done and then holds its connections until it is ended.
class ChildClient {
public:
    template <typename Body>
    explicit ChildClient(Body body) {
        int report[2], hold[2];
        if (::pipe(report) != 0 || ::pipe(hold) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(report[0]);
            ::close(hold[1]);
            const char outcome = body() ? 'y' : 'n';
            (void)::write(report[1], &outcome, 1);
            char byte;
            (void)::read(hold[0], &byte, 1);  // until the parent closes its end
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(hold[0]);
        m_report = report[0];
        m_hold = hold[1];
    }
    // Waits (the whole body; no deadline of its own) for the child's outcome.
    bool succeeded() {
        if (m_outcome == 0 && ::read(m_report, &m_outcome, 1) != 1) m_outcome = 'n';
        return m_outcome == 'y';
    }
    ~ChildClient() {
        if (m_pid <= 0) return;
        // Children forked later hold copies of this pipe too: the end comes by signal.
        ::kill(m_pid, SIGKILL);
        ::close(m_hold);
        ::close(m_report);
        int status;
        ::waitpid(m_pid, &status, 0);
    }

private:
    pid_t m_pid = -1;
    int m_report = -1, m_hold = -1;
    char m_outcome = 0;
};

// Reads exactly `n` bytes (blocking, with the socket's timeout); false at the end.
inline bool readExactly(int fd, void* buf, std::size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        const ssize_t got = ::recv(fd, p, n, 0);
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

inline void setReceiveTimeout(int fd, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Opens `count` connections, one after the other, each waiting for the
// server's greeting (or its closing) before the next, and sends nothing more.
inline bool openSilentConnections(const Target& target, int count) {
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        const int fd = target.connect();
        if (fd < 0) return false;
        setReceiveTimeout(fd, 120);
        char greeting[18];
        (void)readExactly(fd, greeting, sizeof greeting);  // a cut connection ends early: that is fine
        fds.push_back(fd);
    }
    return true;  // the descriptors stay open until the process ends
}

// The handshake up to transmission on `fd` (NBD_OPT_GO for `name`).
inline bool enterExport(int fd, const std::string& name) {
    char greeting[18];
    if (!readExactly(fd, greeting, sizeof greeting)) return false;
    std::string out("\0\0\0\3", 4), data;
    nbd::putBe32(data, static_cast<std::uint32_t>(name.size()));
    data += name;
    nbd::putBe16(data, 0);
    nbd::putBe64(out, nbd::kOptionMagic);
    nbd::putBe32(out, nbd::OPT_GO);
    nbd::putBe32(out, static_cast<std::uint32_t>(data.size()));
    out += data;
    if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return false;
    for (;;) {
        unsigned char head[20];
        if (!readExactly(fd, head, sizeof head)) return false;
        std::string body(nbd::loadBe32(head + 16), '\0');
        if (!readExactly(fd, body.data(), body.size())) return false;
        const std::uint32_t type = nbd::loadBe32(head + 12);
        if (type == nbd::REP_ACK) return true;
        if (type != nbd::REP_INFO) return false;
    }
}

// Enters export `name`, sends `count` reads of `length` bytes and takes only
// the head of the first reply (which shows the server has decoded it).
inline bool readAndNeverTakeReplies(const Target& target, const std::string& name, int count, std::uint32_t length) {
    const int fd = target.connect();
    if (fd < 0) return false;
    setReceiveTimeout(fd, 300);
    if (!enterExport(fd, name)) return false;
    std::string requests;
    for (int i = 0; i < count; ++i) requests += nbd::encodeRequest({0, nbd::CMD_READ, 100u + i, 0, length});
    if (::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(requests.size()))
        return false;
    unsigned char head[16];
    return readExactly(fd, head, sizeof head) && nbd::loadBe32(head + 4) == 0;
}

}  // namespace driver::testing
