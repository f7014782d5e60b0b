#pragma once
// A raw NBD client for tests: the handshake, options and commands byte by
// byte, over the service's Unix socket or its TCP listener.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "common/drive_service.h"
#include "driver/nbd_protocol.h"

namespace driver::testing {

class Client {
public:
    // A client of the service's Unix socket.
    Client(int receiveTimeoutSeconds = 10) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, common::nbdSocketPath().c_str(), sizeof addr.sun_path - 1);
        connectTo(AF_UNIX, reinterpret_cast<sockaddr*>(&addr), sizeof addr, receiveTimeoutSeconds);
    }
    // A client of the service's TCP listener on the loopback address.
    struct Tcp {
        std::uint16_t port;
    };
    explicit Client(Tcp tcp, int receiveTimeoutSeconds = 30) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(tcp.port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connectTo(AF_INET, reinterpret_cast<sockaddr*>(&addr), sizeof addr, receiveTimeoutSeconds);
    }
    ~Client() { ::close(m_fd); }
    bool ok() const { return m_ok; }
    int fd() const { return m_fd; }
    // True when the server has already ended the connection (no waiting).
    bool endedNow() {
        char byte;
        return ::recv(m_fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
    }
    // True once the server has closed the connection (whatever it sent before).
    bool closedByServer() {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n == 0) return true;
            if (n < 0) return errno == ECONNRESET;
        }
    }
    // A client that expects the server to go (a restart) sees a failed send
    // as the end of its connection (ok() turns false) instead of a failure.
    void tolerateEnd() { m_tolerant = true; }
    void send(const std::string& s) {
        if (m_tolerant) {
            if (::send(m_fd, s.data(), s.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(s.size())) m_ok = false;
            return;
        }
        ASSERT_EQ(::send(m_fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
    }
    std::string recv(std::size_t n) {
        std::string out(n, '\0');
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::recv(m_fd, out.data() + got, n - got, 0);
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        out.resize(got);
        return out;
    }
    void option(std::uint32_t opt, const std::string& data) {
        std::string o;
        nbd::putBe64(o, nbd::kOptionMagic);
        nbd::putBe32(o, opt);
        nbd::putBe32(o, static_cast<std::uint32_t>(data.size()));
        send(o + data);
    }
    // Reads one option reply: its type and data.
    std::pair<std::uint32_t, std::string> reply() {
        const std::string head = recv(20);
        if (head.size() != 20) return {0, {}};
        const auto* p = reinterpret_cast<const unsigned char*>(head.data());
        return {nbd::loadBe32(p + 12), recv(nbd::loadBe32(p + 16))};
    }
    static std::string goData(const std::string& name) {
        std::string d;
        nbd::putBe32(d, static_cast<std::uint32_t>(name.size()));
        d += name;
        nbd::putBe16(d, 0);
        return d;
    }
    // NBD_OPT_GO; true when the export was entered.
    bool go(const std::string& name) {
        option(nbd::OPT_GO, goData(name));
        for (;;) {
            auto [type, data] = reply();
            if (type == nbd::REP_ACK) return true;
            if (type != nbd::REP_INFO) return false;
        }
    }
    // One command; the reply's error and, for a successful read, its data.
    std::pair<std::uint32_t, std::string> command(std::uint16_t type, std::uint64_t offset, std::uint32_t length,
                                                  const std::string& payload = {}) {
        send(nbd::encodeRequest({0, type, 77, offset, length}) + payload);
        const std::string head = recv(16);
        if (head.size() != 16) return {~0u, {}};
        const std::uint32_t error = nbd::loadBe32(reinterpret_cast<const unsigned char*>(head.data()) + 4);
        return {error, type == nbd::CMD_READ && error == 0 ? recv(length) : std::string()};
    }

    // Sends an option and reads the type of its reply (0 when none came).
    std::uint32_t optionReply(std::uint32_t opt, const std::string& data = {}) {
        option(opt, data);
        return reply().first;
    }

private:
    void connectTo(int family, const sockaddr* addr, socklen_t size, int receiveTimeoutSeconds) {
        m_fd = ::socket(family, SOCK_STREAM, 0);
        timeval tv{receiveTimeoutSeconds, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        m_ok = ::connect(m_fd, addr, size) == 0 && recv(18).size() == 18;
        // Fixed newstyle, no zeroes; a server gone meanwhile leaves the client not ok.
        if (m_ok) m_ok = ::send(m_fd, "\0\0\0\3", 4, MSG_NOSIGNAL) == 4;
    }

    int m_fd = -1;
    bool m_ok = false;
    bool m_tolerant = false;
};

// A newcomer asking for export `name` while every place is established is
// refused with a reason, not left hanging.
inline void expectRefusedAsBusy(const std::string& name = "D") {
    Client refused(120);
    ASSERT_TRUE(refused.ok());
    refused.option(nbd::OPT_GO, Client::goData(name));
    auto [type, text] = refused.reply();
    EXPECT_EQ(type, nbd::REP_ERR_POLICY);
    EXPECT_NE(text.find("NBD connections are busy"), std::string::npos) << text;
}

}  // namespace driver::testing
