// Field-level checks of the header, track entries and their helpers.

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "container/byte_order.h"
#include "container/format.h"

namespace container {
namespace {

TEST(Format, RedBookPacking) {
    struct Case {
        std::uint32_t lba, packed;
    };
    // 449849 + 150 = 449999 = 99 × 4500 + 59 × 75 + 74, packed as bytes 0x63, 0x3B, 0x4A; the last
    // case plus 150 is exactly 256 × 4500, whose minute byte wraps to 0.
    const Case cases[] = {
        {0, 0x00000200}, {74, 0x0000024A}, {75, 0x00000300}, {4350, 0x00010000},
        {449849, 0x00633B4A},                     // 99:59:74
        {255 * 4500 + 4350, 0x00000000},          // minute 256 wraps to 0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(packRedBook(c.lba), c.packed) << c.lba;
        // Only LBAs below minute 255 are unpacked back, since the wrapped case cannot return its
        // LBA.
        if (c.lba < 255 * 4500) {
            EXPECT_EQ(unpackRedBook(c.packed), c.lba);
        }
    }
}

TEST(Format, DiscKindTexts) {
    const std::pair<std::uint16_t, const char*> kinds[] = {
        {0, "Single Data Track"}, {1, "Mixed Data/Audio"}, {2, "Audio CD"}, {3, "Multisession"}, {4, "CDI"},
        {5, "CDI Bridge"},        {6, "CD-Extra"},         {255, "*** Unknown Format ***"}, {7, "*** Unknown Format ***"}};
    // Kinds 7 and 255 both fall through to the default text.
    for (const auto& [kind, text] : kinds) EXPECT_EQ(discKindText(kind), text);
}

TEST(Format, ContainerTestNeeds152BytesAndTheExactMagic) {
    std::uint8_t bytes[kHeaderBytes] = {};
    std::memcpy(bytes + 140, "TWK V1.0", 8);
    // 152 is the end of the 12-byte magic field at 140; one byte less fails on length alone,
    // before the magic is compared.
    EXPECT_TRUE(hasContainerMagic({bytes, 152}));
    EXPECT_FALSE(hasContainerMagic({bytes, 151}));
    // Byte 148 must be the terminating NUL right after the eight magic characters.
    bytes[148] = 'x';  // "TWK V1.0x" is not the magic
    EXPECT_FALSE(hasContainerMagic({bytes, 152}));
    bytes[148] = 0;
    bytes[141] = 'w';  // case-sensitive
    EXPECT_FALSE(hasContainerMagic({bytes, 152}));
}

TEST(Format, HeadersRoundTripFieldByField) {
    Header single;
    single.format = kFormatCompressed;
    single.imageSize = 1000 * 2048;
    single.description = std::string(200, 'd');  // cut to 127 bytes
    single.leadOut = 1000;
    single.control = 0x44;
    std::uint8_t bytes[kHeaderBytes];
    encodeHeader(single, bytes);
    // In the single-track form offset 158 holds the lead-out as a plain LBA, and 162 holds the
    // default first stored sector, 16.
    EXPECT_EQ(loadLe32(bytes + 158), 1000u);
    EXPECT_EQ(loadLe32(bytes + 162), 16u);
    // The 200-byte description is cut to 127 bytes, so byte 139, the field's last, stays zero.
    EXPECT_EQ(bytes[12 + 127], 0);
    auto back = decodeHeader(bytes);
    ASSERT_TRUE(back) << back.message();
    EXPECT_EQ(back->description, std::string(127, 'd'));
    EXPECT_EQ(back->control, 0x44);

    Header multi;
    multi.format = kFormatMultiTrack;
    multi.discKind = kDiscCdExtra;
    multi.extraStart = 12345;
    multi.firstTrack = 3;
    // A lastTrack below firstTrack still decodes: decodeHeader does not compare them.
    multi.lastTrack = 2;
    multi.leadOut = packRedBook(20000);
    multi.toc[0] = {packRedBook(0), 0x01};
    multi.toc[2] = {packRedBook(12345), 0x41};
    encodeHeader(multi, bytes);
    EXPECT_EQ(loadLe16(bytes + 2), kDiscCdExtra);
    EXPECT_EQ(loadLe32(bytes + 152), 12345u);
    // Entry 69 was never set, so it keeps TocEntry's default address (LBA 0 packed) and control 0;
    // entry 2's control sits at 166 + 10.
    EXPECT_EQ(loadLe32(bytes + 162 + 5 * 69), 0x00000200u);  // unused entries
    EXPECT_EQ(bytes[166 + 5 * 69], 0);
    EXPECT_EQ(bytes[166 + 5 * 2], 0x41);
    back = decodeHeader(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toc[2].address, packRedBook(12345));
    EXPECT_EQ(back->lastTrack, 2);
}

TEST(Format, TrackEntriesAndNames) {
    // The data entry's offset 10102 is kMultiDataOffset, right after the header and the track
    // table.
    TrackEntry audio{100, 200, 2, 0, "GAMES_2.WAV"}, data{16, 100, 1, 10102, {}};
    std::uint8_t bytes[kTrackEntryBytes];
    encodeTrackEntry(data, bytes);
    EXPECT_EQ(loadLe32(bytes + 9), 10102u);
    EXPECT_EQ(decodeTrackEntry(bytes).dataOffset, 10102u);
    encodeTrackEntry(audio, bytes);
    EXPECT_EQ(decodeTrackEntry(bytes).name, "GAMES_2.WAV");
    EXPECT_EQ(wavFileName("/x/y/GAMES.TWK", 1), "GAMES_2.WAV");
    // Only the file name counts and it is cut at its first dot, so "my.disc.twk" gives "my"; the
    // track index appears 1-based.
    EXPECT_EQ(wavFileName("/x/my.disc.twk", 0), "my_1.WAV");
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "C:x", "a\nb"}) EXPECT_FALSE(isPlainFileName(bad)) << bad;
    // "..x" passes, because only the exact names "." and ".." are refused.
    for (const char* good : {"GAMES_2.WAV", "..x", "a b.wav"}) EXPECT_TRUE(isPlainFileName(good)) << good;
    // One entry more than the block count: 0 sectors make 0 blocks and 1 entry, 17 sectors make 2
    // blocks and 3 entries.
    EXPECT_EQ(blockIndexEntries(0), 1u);
    EXPECT_EQ(blockIndexEntries(16), 2u);
    EXPECT_EQ(blockIndexEntries(17), 3u);
}

TEST(Format, RawSectorUserDataFollowsTheModeByte) {
    std::array<std::uint8_t, kRawSectorBytes> raw{};
    // Only mode byte 2 moves the user data to byte 24; mode 0 takes the same offset as mode 1.
    for (auto [mode, offset] : {std::pair{1, 16}, std::pair{2, 24}, std::pair{0, 16}}) {
        raw[15] = static_cast<std::uint8_t>(mode);
        EXPECT_EQ(rawSectorUserData(raw.data()) - raw.data(), offset) << "mode " << mode;
    }
}

TEST(Format, TextsAreCutAtACharacterBoundary) {
    const std::string e2 = "\xC3\xA9";           // é, two bytes
    const std::string euro = "\xE2\x82\xAC";     // €, three bytes
    const std::string clef = "\xF0\x9D\x84\x9E"; // 𝄞, four bytes
    struct Case {
        std::string text;
        std::size_t max;
        std::string cut;
    } cases[] = {
        {"abcdef", 4, "abcd"},
        {"abc", 4, "abc"},
        {"ab" + e2, 3, "ab"},            // the cut would split é
        {"ab" + e2, 4, "ab" + e2},
        {"a" + euro + "b", 2, "a"},
        {"a" + euro + "b", 3, "a"},
        {"a" + euro + "b", 4, "a" + euro},
        {clef + "x", 3, ""},
        {clef + "x", 4, clef},
        {"ab\xE9" "cd", 3, "ab\xE9"},    // Latin-1 bytes are cut where they fall
        {"ab\x80\x80\x80\x80", 4, "ab\x80\x80"},
    };
    // Traces: "a€b" to 2 meets continuation 0x82 at byte 2, steps back to the lead 0xE2 at 1, and
    // 1 + 3 > 2 cuts at 1. The clef to 3 steps back to its lead at 0 and keeps nothing. The 0x80
    // run finds no lead within three steps and cuts at 4.
    for (const Case& c : cases)
        EXPECT_EQ(cutText(c.text, c.max), c.cut) << c.text << " to " << c.max;

    // The header's description field never holds half a character.
    Header header;
    header.format = kFormatPlain;
    std::string description;
    for (int i = 0; i < 100; ++i) description += e2;  // 200 bytes
    header.description = description;                // the 64th é straddles byte 127
    std::uint8_t bytes[kHeaderBytes];
    encodeHeader(header, bytes);
    auto back = decodeHeader(bytes);
    ASSERT_TRUE(back) << back.message();
    // 126 bytes is 63 whole é: byte 126 is the 64th é's lead, and 126 + 2 > 127.
    EXPECT_EQ(back->description, description.substr(0, 126));
}

}  // namespace
}  // namespace container
