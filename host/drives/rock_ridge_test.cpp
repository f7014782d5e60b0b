// Rock Ridge entries as mastering tools write them and as hostile discs
// break them: the decoder keeps to the area and gives no name it cannot trust.
#include "host/drives/rock_ridge.h"

#include <gtest/gtest.h>

#include <vector>

namespace host::iso9660 {
namespace {

using Bytes = std::vector<unsigned char>;

// One SUSP entry: signature, length, version 1, data.
Bytes entry(const char* sig, const Bytes& data) {
    // The length byte counts the four header bytes plus the data, so an NM entry for "ok" with its
    // flag byte is 4 + 1 + 2 = 7.
    Bytes out{static_cast<unsigned char>(sig[0]), static_cast<unsigned char>(sig[1]),
              static_cast<unsigned char>(4 + data.size()), 1};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The flag byte precedes the name; the cases pass 1 on every part of a split name but the last.
Bytes nm(const std::string& name, unsigned char flags = 0) {
    Bytes data{flags};
    data.insert(data.end(), name.begin(), name.end());
    return entry("NM", data);
}

// Writes the mode in both byte orders, little-endian in bytes 0 to 3 and big-endian in 4 to 7, the
// rest zero: 0100644 (0x81A4) gives A4 81 00 00 00 00 81 A4.
Bytes px(std::uint32_t mode) {
    Bytes data(32, 0);
    for (int i = 0; i < 4; ++i) data[i] = data[7 - i] = static_cast<unsigned char>(mode >> (8 * i));
    return entry("PX", data);
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(RockRidge, NamesModesAndLinksAsWrittenAndNothingFromBrokenAreas) {
    struct Case {
        const char* what;
        Bytes area;
        bool present;
        std::optional<std::string> name;
        std::optional<std::uint32_t> mode;
        std::optional<std::string> link;
    };
    // A link "/etc/../x": root, "etc", parent, "x".
    const Bytes link = entry("SL", {0, 8, 0, 0, 3, 'e', 't', 'c', 4, 0, 0, 1, 'x'});
    const Bytes broken = {'N', 'M', 200, 1, 0, 'a'};  // longer than the area
    const std::string longName(200, 'n');
    // The expectations fix the decoder's rules: an RE entry drops the name but keeps the mode, a
    // zero-length entry leaves no name even one read before it, a single trailing byte is ignored,
    // and a PX entry too short to read sets nothing, not even present.
    const Case cases[] = {
        {"plain ISO 9660", {}, false, std::nullopt, std::nullopt, std::nullopt},
        {"name and mode", join({nm("Mixed Case.txt"), px(0100644)}), true, "Mixed Case.txt", 0100644, std::nullopt},
        {"a name in two parts", join({nm("long ", 1), nm("name")}), true, "long name", std::nullopt, std::nullopt},
        {"a name cut at 254 bytes", join({nm(longName, 1), nm(longName)}), true, longName, std::nullopt, std::nullopt},
        {"a relocated folder keeps its recorded name", join({nm("moved"), px(040755), entry("RE", {})}), true,
         std::nullopt, 040755, std::nullopt},
        {"a link", join({px(0120777), nm("l"), link}), true, "l", 0120777, "/etc/../x"},
        {"an entry longer than the area", join({px(0100444), broken}), true, std::nullopt, 0100444, std::nullopt},
        {"a zero-length entry", join({nm("gone"), Bytes{'X', 'X', 0, 1}}), true, std::nullopt, std::nullopt,
         std::nullopt},
        {"a lone trailing byte", join({nm("ok"), Bytes{0}}), true, "ok", std::nullopt, std::nullopt},
        {"a short mode entry", entry("PX", {1, 2}), false, std::nullopt, std::nullopt, std::nullopt},
    };
    // The case's description follows every expectation so a failure names its case.
    for (const Case& c : cases) {
        const auto got = decodeRockRidge(c.area);
        EXPECT_EQ(got.present, c.present) << c.what;
        EXPECT_EQ(got.name, c.name) << c.what;
        EXPECT_EQ(got.mode, c.mode) << c.what;
        EXPECT_EQ(got.symlink, c.link) << c.what;
    }
}

}  // namespace
}  // namespace host::iso9660
