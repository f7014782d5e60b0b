#include "host/drives/cd_image_sector.h"

#include <array>
#include <cstring>

#include "host/ipc/wire.h"

namespace host::cd {

const std::uint8_t kSyncPattern[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};

namespace {

// Lookup tables of the CD-ROM codes: EDC is a CRC-32 with the polynomial
// x^32+x^31+x^16+x^15+x^4+x^3+x+1 taken LSB first; the parity works in
// GF(2^8) over x^8+x^4+x^3+x^2+1.
struct Tables {
    std::array<std::uint8_t, 256> eccF{}, eccB{};
    std::array<std::uint32_t, 256> edc{};
    Tables() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
            eccF[i] = static_cast<std::uint8_t>(j);
            eccB[i ^ j] = static_cast<std::uint8_t>(i);
            std::uint32_t e = i;
            for (int k = 0; k < 8; ++k) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
            edc[i] = e;
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

std::uint32_t edcOf(const std::uint8_t* data, std::size_t size) {
    const auto& t = tables();
    std::uint32_t edc = 0;
    for (std::size_t i = 0; i < size; ++i) edc = (edc >> 8) ^ t.edc[(edc ^ data[i]) & 0xFF];
    return edc;
}

// One parity block (P: 86 x 24, Q: 52 x 43) over the 2340 bytes from the header on.
void parityBlock(const std::uint8_t* src, std::size_t majorCount, std::size_t minorCount, std::size_t majorMult,
                 std::size_t minorInc, std::uint8_t* dest) {
    const auto& t = tables();
    const std::size_t size = majorCount * minorCount;
    for (std::size_t major = 0; major < majorCount; ++major) {
        std::size_t index = (major >> 1) * majorMult + (major & 1);
        std::uint8_t a = 0, b = 0;
        for (std::size_t minor = 0; minor < minorCount; ++minor) {
            std::uint8_t v = src[index];
            index += minorInc;
            if (index >= size) index -= size;
            a ^= v;
            b ^= v;
            a = t.eccF[a];
        }
        a = t.eccB[t.eccF[a] ^ b];
        dest[major] = a;
        dest[major + majorCount] = a ^ b;
    }
}

// P and Q parity; Mode 2 computes them with a zero address field.
void writeParity(std::uint8_t* sector, bool zeroAddress) {
    std::uint8_t address[4];
    std::memcpy(address, sector + 12, 4);
    if (zeroAddress) std::memset(sector + 12, 0, 4);
    parityBlock(sector + 12, 86, 24, 2, 86, sector + 0x81C);
    parityBlock(sector + 12, 52, 43, 86, 88, sector + 0x8C8);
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
