// Listening addresses and allow-list entries as the TCP options write them.

#include "common/net_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

namespace common {
namespace {

// Only the family and address are set, with port 0; text that is neither family leaves family 0 in
// the zeroed storage.
NetAddress client(const char* text) {
    NetAddress a;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
    if (::inet_pton(AF_INET, text, &v4->sin_addr) == 1) v4->sin_family = AF_INET;
    else if (::inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) v6->sin6_family = AF_INET6;
    return a;
}

TEST(ListenAddress, ParsesIPv4AndBracketedIPv6AndSaysWhatIsWrong) {
    struct Case {
        const char* text;
        const char* shown;  // nullptr: refused
        bool loopback;
        const char* error;
    } cases[] = {
        {"127.0.0.1:10809", "127.0.0.1:10809", true, ""},
        {"127.8.9.1:0", "127.8.9.1:0", true, ""},
        {"[::1]:10809", "[::1]:10809", true, ""},
        {"0.0.0.0:10809", "0.0.0.0:10809", false, ""},
        {"[::]:10809", "[::]:10809", false, ""},
        {"192.168.1.5:1", "192.168.1.5:1", false, ""},
        {"127.0.0.1", nullptr, false, "has no port"},
        {"127.0.0.1:", nullptr, false, "has no port"},
        {"127.0.0.1:65536", nullptr, false, "no valid port"},
        {"127.0.0.1:12x", nullptr, false, "no valid port"},
        {"::1:10809", nullptr, false, "in brackets"},
        {":10809", nullptr, false, "has no address"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto address = parseListenAddress(c.text, &error);
        // A refused case must fail, its error must contain the expected phrase, and the error must
        // quote the input text.
        if (!c.shown) {
            EXPECT_FALSE(address) << c.text;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
            EXPECT_NE(error.find(c.text), std::string::npos) << "the value is named: " << error;
            continue;
        }
        ASSERT_TRUE(address) << c.text << ": " << error;
        EXPECT_EQ(addressText(address->get()), c.shown);
        EXPECT_EQ(isLoopback(address->get()), c.loopback) << c.text;
    }
}

TEST(AllowEntry, MatchesPrefixesOfBothFamiliesAndMappedIPv4) {
    struct Case {
        const char* entry;
        const char* address;
        bool matches;
    } cases[] = {
        {"192.168.1.0/24", "192.168.1.77", true},
        {"192.168.1.0/24", "192.168.2.1", false},
        {"10.0.0.7", "10.0.0.7", true},
        {"10.0.0.7", "10.0.0.8", false},
        {"10.0.0.0/9", "10.127.255.255", true},
        {"10.0.0.0/9", "10.128.0.0", false},
        {"0.0.0.0/0", "203.0.113.9", true},
        {"0.0.0.0/0", "::1", false},
        {"127.0.0.1", "::ffff:127.0.0.1", true},  // an IPv4 client of a dual-stack socket
        {"::ffff:10.1.0.0/112", "10.1.2.3", true},
        {"fd00::/8", "fd12:3456::1", true},
        {"fd00::/8", "fe80::1", false},
        {"[::1]", "::1", true},
        {"::1", "127.0.0.1", false},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto entry = AllowEntry::parse(c.entry, &error);
        ASSERT_TRUE(entry) << c.entry << ": " << error;
        EXPECT_EQ(entry->matches(client(c.address).get()), c.matches) << c.entry << " vs " << c.address;
    }
    // "host.example" is refused because names are not resolved here, and "" fails both inet_pton
    // calls.
    for (const char* bad : {"10.0.0.0/33", "fd00::/129", "10.0.0.0/", "10.0.0.0/x", "host.example", ""}) {
        std::string error;
        EXPECT_FALSE(AllowEntry::parse(bad, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace common
