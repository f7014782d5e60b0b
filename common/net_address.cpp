/*
 * Parses listening addresses and allow-list entries from option text, and prints and classifies
 * socket addresses. Each query first passes through rawAddress, which reduces a sockaddr to a
 * family plus up to 16 address bytes and turns an IPv4-mapped IPv6 address into plain IPv4.
 * Because of this, hostText, addressText, isLoopback and AllowEntry::matches all treat a
 * dual-stack IPv4 client as IPv4. parseListenAddress checks the text itself, then resolves the
 * host with getaddrinfo. AllowEntry::parse rewrites mapped IPv6 entries as IPv4 so they compare in
 * the same family as reduced clients.
 */
#include "common/net_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

namespace common {

namespace {

// The address bytes of `address` (an IPv4-mapped IPv6 address as IPv4): the
// family and the bytes, or family 0.
std::pair<int, std::array<std::uint8_t, 16>> rawAddress(const sockaddr* address) {
    // Zero-filled, so an IPv4 result leaves bytes 4..15 at 0.
    std::array<std::uint8_t, 16> bytes{};
    if (address->sa_family == AF_INET) {
        std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
        return {AF_INET, bytes};
    }
    if (address->sa_family == AF_INET6) {
        const auto& a6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a6)) {
            std::memcpy(bytes.data(), a6.s6_addr + 12, 4);
            return {AF_INET, bytes};
        }
        std::memcpy(bytes.data(), a6.s6_addr, 16);
        return {AF_INET6, bytes};
    }
    return {0, bytes};
}

}  // namespace

std::optional<NetAddress> parseListenAddress(std::string_view text, std::string* error) {
    const std::string quoted = "\"" + std::string(text) + "\"";
    // The last colon splits off the port, so "[::1]:10809" gives host "[::1]" and port "10809"; an
    // unbracketed "::1:10809" gives host "::1", which is refused below.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == text.size()) {
        *error = "listening address " + quoted + " has no port (ADDR:PORT or [IPV6]:PORT)";
        return std::nullopt;
    }
    std::string host(text.substr(0, colon));
    const std::string_view portText = text.substr(colon + 1);
    unsigned port = 0;
    // For unsigned, from_chars takes only digits and must consume the whole port; "12x" stops at x
    // and "65536" fails the range check.
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (ec != std::errc() || end != portText.data() + portText.size() || port > 65535) {
        *error = "listening address " + quoted + " has no valid port (0 to 65535)";
        return std::nullopt;
    }
    // Brackets are stripped only as a matching pair; a remaining colon means an unbracketed IPv6
    // host.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string::npos) {
        *error = "listening address " + quoted + ": write an IPv6 address in brackets, e.g. [::1]:10809";
        return std::nullopt;
    }
    // ":10809" and "[]:10809" both leave an empty host here.
    if (host.empty()) {
        *error = "listening address " + quoted + " has no address (0.0.0.0 or [::] for every interface)";
        return std::nullopt;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    // The port goes in as decimal text, so the result carries it in network order; only the first
    // entry getaddrinfo returns is used.
    if (const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0) {
        *error = "listening address " + quoted + ": " + ::gai_strerror(rc);
        return std::nullopt;
    }
    NetAddress out;
    // Copied before freeaddrinfo releases the list that found points into.
    std::memcpy(&out.storage, found->ai_addr, found->ai_addrlen);
    out.length = found->ai_addrlen;
    ::freeaddrinfo(found);
    return out;
}

std::string hostText(const sockaddr* address) {
    char buf[INET6_ADDRSTRLEN] = {};
    const auto [family, bytes] = rawAddress(address);
    // An unknown family, or an inet_ntop failure, prints as "?".
    if (family == 0 || !::inet_ntop(family, bytes.data(), buf, sizeof buf)) return "?";
    return buf;
}

std::string addressText(const sockaddr* address) {
    const auto [family, bytes] = rawAddress(address);
    std::uint16_t port = 0;
    // The port comes from the original family because rawAddress drops it; a mapped address
    // therefore prints as IPv4 without brackets.
    if (address->sa_family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
    if (address->sa_family == AF_INET6) port = ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
    const std::string host = hostText(address);
    return (family == AF_INET6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool isLoopback(const sockaddr* address) {
    const auto [family, bytes] = rawAddress(address);
    if (family == AF_INET) return bytes[0] == 127;
    if (family == AF_INET6) {
        static const std::array<std::uint8_t, 16> kLoopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return bytes == kLoopback6;
    }
    return false;
}

std::optional<AllowEntry> AllowEntry::parse(std::string_view text, std::string* error) {
    const std::string quoted = "\"" + std::string(text) + "\"";
    const auto slash = text.find('/');
    // Without a slash, substr takes the whole text.
    std::string host(text.substr(0, slash));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    AllowEntry entry;
    if (::inet_pton(AF_INET, host.c_str(), entry.m_bytes.data()) == 1) entry.m_family = AF_INET;
    else if (::inet_pton(AF_INET6, host.c_str(), entry.m_bytes.data()) == 1) entry.m_family = AF_INET6;
    else {
        *error = "allowed address " + quoted + " is not an IPv4 or IPv6 address (ADDR or ADDR/BITS)";
        return std::nullopt;
    }
    const int maxBits = entry.m_family == AF_INET ? 32 : 128;
    // With no /BITS the entry matches only its exact address.
    entry.m_bits = maxBits;
    if (slash != std::string_view::npos) {
        const std::string_view bits = text.substr(slash + 1);
        const auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), entry.m_bits);
        // int from_chars accepts a leading minus, so the < 0 check catches "/-1"; bits.empty()
        // catches a trailing slash.
        if (bits.empty() || ec != std::errc() || end != bits.data() + bits.size() || entry.m_bits < 0 ||
            entry.m_bits > maxBits) {
            *error = "allowed address " + quoted + " has no valid prefix length (0 to " + std::to_string(maxBits) + ")";
            return std::nullopt;
        }
    }
    if (entry.m_family == AF_INET6) {
        // An IPv4-mapped entry matches the IPv4 addresses it stands for.
        static const std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (entry.m_bits >= 96 && std::memcmp(entry.m_bytes.data(), kMapped, 12) == 0) {
            std::memmove(entry.m_bytes.data(), entry.m_bytes.data() + 12, 4);
            std::memset(entry.m_bytes.data() + 4, 0, 12);
            entry.m_family = AF_INET;
            entry.m_bits -= 96;
        }
    }
    return entry;
}

bool AllowEntry::matches(const sockaddr* address) const {
    const auto [family, bytes] = rawAddress(address);
    if (family != m_family) return false;
    const int whole = m_bits / 8, rest = m_bits % 8;
    if (std::memcmp(bytes.data(), m_bytes.data(), static_cast<std::size_t>(whole)) != 0) return false;
    // With /0, whole and rest are 0, and comparing zero bytes matches any address of the same
    // family.
    if (rest == 0) return true;
    // For /9: whole = 1, rest = 1, mask = 0x80; 10.127.x.x has 127 & 0x80 = 0, which matches 0,
    // while 10.128.x.x does not.
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
    return (bytes[static_cast<std::size_t>(whole)] & mask) == (m_bytes[static_cast<std::size_t>(whole)] & mask);
}

}  // namespace common
