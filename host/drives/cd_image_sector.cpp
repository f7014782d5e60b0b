#include "host/drives/cd_image_sector.h"

#include <array>
#include <cstring>

#include "host/ipc/wire.h"

namespace host::cd {

const std::uint8_t kSyncPattern[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};

namespace {

// Lookup tables of the CD-ROM codes: EDC is a CRC-32 with the polynomial
// x^32+x^31+x^16+x^15+x^4+x^3+x+1 taken LSB first, eight bytes a step
// (slicing by 8); the parity works in GF(2^8) over x^8+x^4+x^3+x^2+1.
struct Tables {
    std::array<std::uint8_t, 256> eccF{}, eccB{};
    std::array<std::array<std::uint32_t, 256>, 8> edc{};
    // Q parity reads diagonals: the bytes of diagonals 2d and 2d + 1 at step
    // `minor` lie side by side at qIndex[minor][d] of the 2340 bytes from the
    // header on (the offsets are all even, so a pair never wraps).
    std::array<std::array<std::uint16_t, 26>, 43> qIndex{};
    Tables() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
            eccF[i] = static_cast<std::uint8_t>(j);
            eccB[i ^ j] = static_cast<std::uint8_t>(i);
            std::uint32_t e = i;
            for (int k = 0; k < 8; ++k) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
            edc[0][i] = e;
        }
        for (std::size_t k = 1; k < 8; ++k)
            for (std::size_t i = 0; i < 256; ++i) edc[k][i] = (edc[k - 1][i] >> 8) ^ edc[0][edc[k - 1][i] & 0xFF];
        for (std::size_t pair = 0; pair < 26; ++pair) {
            std::size_t index = pair * 86;
            for (std::size_t minor = 0; minor < 43; ++minor) {
                qIndex[minor][pair] = static_cast<std::uint16_t>(index);
                index += 88;
                if (index >= 2236) index -= 2236;
            }
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

std::uint32_t load32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t edcOf(const std::uint8_t* data, std::size_t size) {
    const auto& t = tables().edc;
    std::uint32_t edc = 0;
    for (; size >= 8; size -= 8, data += 8) {
        const std::uint32_t low = edc ^ load32(data), high = load32(data + 4);
        edc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
              t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; size > 0; --size) edc = (edc >> 8) ^ t[0][(edc ^ *data++) & 0xFF];
    return edc;
}

// Eight GF(2^8) elements multiplied by x at once.
std::uint64_t times2(std::uint64_t v) {
    const std::uint64_t high = v & 0x8080808080808080ull;
    return ((v & 0x7F7F7F7F7F7F7F7Full) << 1) ^ ((high >> 7) * 0x1D);
}

// One parity block over `rows` rows of `width` codewords each (row r holds
// step r of every codeword, `stride` bytes apart, readable 8 bytes past
// `width`): every codeword runs a ^= v, b ^= v, a *= x over its bytes, eight
// codewords to a machine word; then a := (a·x ^ b) / (1 + x). The two
// parity bytes are a and a ^ b.
void parityBlock(const std::uint8_t* rowsData, std::size_t rows, std::size_t stride, std::size_t width,
                 std::uint8_t* dest) {
    constexpr std::size_t kWords = 11;  // 88 codewords, room for P's 86
    std::uint64_t a[kWords] = {}, b[kWords] = {};
    const std::size_t words = (width + 7) / 8;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint8_t* row = rowsData + r * stride;
        for (std::size_t w = 0; w < words; ++w) {
            std::uint64_t v;
            std::memcpy(&v, row + 8 * w, 8);
            a[w] = times2(a[w] ^ v);
            b[w] ^= v;
        }
    }
    std::uint8_t aBytes[8 * kWords], bBytes[8 * kWords];
    std::memcpy(aBytes, a, sizeof a);
    std::memcpy(bBytes, b, sizeof b);
    const auto& t = tables();
    for (std::size_t major = 0; major < width; ++major) {
        const std::uint8_t parity = t.eccB[t.eccF[aBytes[major]] ^ bBytes[major]];
        dest[major] = parity;
        dest[major + width] = parity ^ bBytes[major];
    }
}

// P and Q parity; Mode 2 computes them with a zero address field. P reads
// the 2064 bytes from the header on as 24 rows of 86; Q reads the 2236 bytes
// from the header on (P parity included) along its diagonals, gathered into
// rows of 52 first.
void writeParity(std::uint8_t* sector, bool zeroAddress) {
    std::uint8_t address[4];
    std::memcpy(address, sector + 12, 4);
    if (zeroAddress) std::memset(sector + 12, 0, 4);
    // The last P row reads on into the parity area, which is only written after.
    parityBlock(sector + 12, 24, 86, 86, sector + 0x81C);
    const auto& q = tables().qIndex;
    const std::uint8_t* from = sector + 12;
    std::uint8_t qRows[43 * 56] = {};
    for (std::size_t minor = 0; minor < 43; ++minor)
        for (std::size_t pair = 0; pair < 26; ++pair) std::memcpy(qRows + minor * 56 + 2 * pair, from + q[minor][pair], 2);
    parityBlock(qRows, 43, 56, 52, sector + 0x8C8);
    std::memcpy(sector + 12, address, 4);
}

std::uint8_t bcd(std::uint32_t value) { return static_cast<std::uint8_t>((value / 10) << 4 | (value % 10)); }

void writeSubheader(std::uint8_t* sector, const std::uint8_t subheader[4], bool form2) {
    std::uint8_t s[4] = {subheader[0], subheader[1], subheader[2], subheader[3]};
    s[2] = form2 ? (s[2] | 0x20) : (s[2] & ~0x20);
    std::memcpy(sector + 16, s, 4);
    std::memcpy(sector + 20, s, 4);
}

}  // namespace

void writeSectorHeader(std::uint32_t lba, std::uint8_t mode, std::span<std::uint8_t, kRawSectorSize> sector) {
    std::memcpy(sector.data(), kSyncPattern, sizeof kSyncPattern);
    std::uint32_t a = lba + 150;
    sector[12] = bcd(a / (60 * 75) % 100);
    sector[13] = bcd(a / 75 % 60);
    sector[14] = bcd(a % 75);
    sector[15] = mode;
}

void encodeMode1Sector(std::uint32_t lba, std::span<const std::uint8_t, kUserDataSize> data,
                       std::span<std::uint8_t, kRawSectorSize> sector) {
    writeSectorHeader(lba, 1, sector);
    std::memcpy(sector.data() + 16, data.data(), kUserDataSize);
    wire::storeLe32(sector.data() + 0x810, edcOf(sector.data(), 0x810));
    std::memset(sector.data() + 0x814, 0, 8);
    writeParity(sector.data(), false);
}

void encodeMode2Form1Sector(std::uint32_t lba, const std::uint8_t subheader[4],
                            std::span<const std::uint8_t, kUserDataSize> data,
                            std::span<std::uint8_t, kRawSectorSize> sector) {
    writeSectorHeader(lba, 2, sector);
    writeSubheader(sector.data(), subheader, false);
    std::memcpy(sector.data() + 24, data.data(), kUserDataSize);
    wire::storeLe32(sector.data() + 0x818, edcOf(sector.data() + 16, 0x808));
    writeParity(sector.data(), true);
}

void encodeMode2Form2Sector(std::uint32_t lba, const std::uint8_t subheader[4],
                            std::span<const std::uint8_t, kForm2DataSize> data,
                            std::span<std::uint8_t, kRawSectorSize> sector) {
    writeSectorHeader(lba, 2, sector);
    writeSubheader(sector.data(), subheader, true);
    std::memcpy(sector.data() + 24, data.data(), kForm2DataSize);
    wire::storeLe32(sector.data() + 0x92C, edcOf(sector.data() + 16, 0x91C));
}

bool sectorEdcMatches(std::span<const std::uint8_t, kRawSectorSize> s) {
    if (std::memcmp(s.data(), kSyncPattern, sizeof kSyncPattern) != 0) return false;
    if (s[15] == 1) return wire::loadLe32(s.data() + 0x810) == edcOf(s.data(), 0x810);
    if (s[15] != 2) return false;
    if (s[18] & 0x20) return wire::loadLe32(s.data() + 0x92C) == edcOf(s.data() + 16, 0x91C);
    return wire::loadLe32(s.data() + 0x818) == edcOf(s.data() + 16, 0x808);
}

}  // namespace host::cd
