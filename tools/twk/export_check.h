#pragma once
// Checks of exported raw sectors written apart from the code that makes them:
// the EDC as a table-driven CRC whose polynomial is worked out here from its
// two factors, and the P and Q parity of the Reed-Solomon product code by
// their syndromes over GF(2^8). A sector passes only when its EDC matches and
// every P and Q codeword has zero syndromes.

#include <array>
#include <cstdint>
#include <cstring>

namespace exportcheck {

// (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1), taken least significant bit
// first as the EDC shifts it: the low 32 coefficients, reversed.
inline std::uint32_t edcPolynomial() {
    const std::uint64_t a = (1u << 16) | (1u << 15) | (1u << 2) | 1u, b = (1u << 16) | (1u << 2) | (1u << 1) | 1u;
    std::uint64_t product = 0;
    for (int i = 0; i < 17; ++i)
        if (b >> i & 1) product ^= a << i;
    std::uint32_t reversed = 0;
    for (int i = 0; i < 32; ++i)
        if (product >> i & 1) reversed |= 1u << (31 - i);
    return reversed;
}

inline std::uint32_t edc(const std::uint8_t* data, std::size_t size) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        const std::uint32_t poly = edcPolynomial();
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ poly : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// GF(2^8) with the primitive polynomial x^8 + x^4 + x^3 + x^2 + 1.
struct Field {
    std::array<std::uint8_t, 512> exp{};
    std::array<int, 256> log{};
    Field() {
        unsigned x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = static_cast<std::uint8_t>(x);
            log[x] = i;
            x <<= 1;
            if (x & 0x100) x ^= 0x11D;
        }
        for (int i = 255; i < 512; ++i) exp[i] = exp[i - 255];
    }
    std::uint8_t mul(std::uint8_t a, int alphaPower) const { return a ? exp[log[a] + alphaPower % 255] : 0; }
};

// A codeword c_0 .. c_{n-1} of the CD-ROM's RS codes satisfies
// sum c_i = 0 and sum c_i * alpha^(n-1-i) = 0.
template <std::size_t N>
bool codewordOk(const std::array<std::uint8_t, N>& c) {
    static const Field f;
    std::uint8_t s0 = 0, s1 = 0;
    for (std::size_t i = 0; i < N; ++i) {
        s0 ^= c[i];
        s1 ^= f.mul(c[i], static_cast<int>(N - 1 - i));
    }
    return s0 == 0 && s1 == 0;
}

// P (86 codewords of 26 bytes) and Q (52 of 45) over bytes 12 to 2351;
// Mode 2 sectors count their address bytes as zero.
inline bool parityOk(const std::uint8_t* sector, bool zeroAddress) {
    std::array<std::uint8_t, 2340> v{};
    std::memcpy(v.data(), sector + 12, v.size());
    if (zeroAddress) std::memset(v.data(), 0, 4);
    for (std::size_t column = 0; column < 86; ++column) {
        std::array<std::uint8_t, 26> c{};
        for (std::size_t i = 0; i < 24; ++i) c[i] = v[column + 86 * i];
        c[24] = v[2064 + column];
        c[25] = v[2064 + 86 + column];
        if (!codewordOk(c)) return false;
    }
    for (std::size_t diagonal = 0; diagonal < 52; ++diagonal) {
        std::array<std::uint8_t, 45> c{};
        for (std::size_t i = 0; i < 43; ++i) c[i] = v[((diagonal / 2) * 86 + diagonal % 2 + i * 88) % 2236];
        c[43] = v[2236 + diagonal];
        c[44] = v[2236 + 52 + diagonal];
        if (!codewordOk(c)) return false;
    }
    return true;
}

inline std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint8_t bcd(unsigned v) { return static_cast<std::uint8_t>(v / 10 << 4 | v % 10); }

// True when the Mode 1 sector at disc address `lba` has the sync pattern, its
// address in the header, a matching EDC and sound P and Q parity.
inline bool mode1SectorOk(const std::uint8_t* s, std::uint32_t lba) {
    static const std::uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    const unsigned a = lba + 150;
    const std::uint8_t header[4] = {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75), 1};
    return std::memcmp(s, sync, 12) == 0 && std::memcmp(s + 12, header, 4) == 0 && le32(s + 2064) == edc(s, 2064) &&
           parityOk(s, false);
}

// The same for a Mode 2 Form 1 sector (EDC over the subheader and data).
inline bool mode2Form1SectorOk(const std::uint8_t* s) {
    return s[15] == 2 && !(s[18] & 0x20) && le32(s + 2072) == edc(s + 16, 2056) && parityOk(s, true);
}

}  // namespace exportcheck

#include <filesystem>

#include "tests/test_support.h"

namespace exportcheck {

// `cdrdao show-toc` of a cue sheet, run in the sheet's folder (cdrdao opens
// the FILE names from its working folder); the table goes to stdout.
inline testsupport::RunResult cdrdaoShowToc(const std::filesystem::path& cue) {
    return testsupport::runCommand({"/bin/sh", "-c", "cd \"$0\" && exec /usr/bin/cdrdao show-toc \"$1\"",
                                    cue.parent_path().string(), cue.filename().string()});
}

}  // namespace exportcheck
