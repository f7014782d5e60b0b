#pragma once
// Network addresses as the drive service's TCP options write them: a listening
// address "ADDR:PORT" or "[IPV6]:PORT", and allow-list entries "ADDR[/BITS]".
// IPv4 clients of a dual-stack socket arrive as ::ffff:a.b.c.d and are matched
// as the IPv4 addresses they are.

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common {

struct NetAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// "127.0.0.1:10809", "[::1]:10809", "localhost:0" (port 0: any free port).
// nullopt with `error` saying what is wrong with `text`.
std::optional<NetAddress> parseListenAddress(std::string_view text, std::string* error);

// "a.b.c.d:port" or "[v6]:port".
std::string addressText(const sockaddr* address);
// The address alone, without the port.
std::string hostText(const sockaddr* address);

// True for 127.0.0.0/8, ::1 and ::ffff:127.0.0.0/104; false for the
// wildcard addresses, which reach beyond the machine.
bool isLoopback(const sockaddr* address);

class AllowEntry {
public:
    // "192.168.1.0/24", "10.0.0.7", "fd00::/8", "::1". nullopt with `error`.
    static std::optional<AllowEntry> parse(std::string_view text, std::string* error);
    bool matches(const sockaddr* address) const;

private:
    int m_family = 0;
    std::array<std::uint8_t, 16> m_bytes{};
    int m_bits = 0;
};

}  // namespace common
