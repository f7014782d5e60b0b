// Icons from PE executables: group order and ids, the image chosen inside a
// group, PE32 and PE32+, and a table of damaged files.

#include <gtest/gtest.h>

#include <random>

#include "host/icon/icon.h"
#include "host/icon/test_icons.h"
#include "tests/test_support.h"

namespace host::icon {
namespace {

using namespace testing;

// The colours differ, so solidColour tells which group or image was read.
constexpr std::uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF,
                        kYellow = 0xFFFFFF00;

// The colour of a solid icon, or 0 when there is none or it is not solid.
std::uint32_t solidColour(const std::optional<Icon>& icon) {
    // 0 matches none of the k colours, so a missing, empty or mixed icon fails every colour
    // comparison.
    if (!icon || icon->pixels.empty()) return 0;
    for (std::uint32_t p : icon->pixels)
        if (p != icon->pixels[0]) return 0;
    return icon->pixels[0];
}

// Three numbered groups (ids 7, 3, 12 in that stored order), one image each.
PeFile threeGroups(bool pe32plus) {
    // The stored order 7, 3, 12 is not sorted by id, so results by index and by id differ. Each
    // group also uses another encoding: a 4-bit DIB, a 24-bit DIB and a PNG.
    return peFile({{u"", 7, {dibImage(solidIcon(32, kRed), 4)}},
                   {u"", 3, {dibImage(solidIcon(32, kGreen), 24)}},
                   {u"", 12, {pngImage(solidIcon(32, kBlue))}}},
                  pe32plus);
}

// The parameter selects PE32+ when true and PE32 when false.
class PeGroups : public ::testing::TestWithParam<bool> {};

// Indices 0..2 follow stored order, while -3, -12 and -7 find the groups by id. Id 2 does not
// exist, -0x10007 is beyond 16 bits, and INT_MIN, negated in 64 bits, is far above 0xFFFF.
TEST_P(PeGroups, IndexCountsGroupsInDirectoryOrderAndNegativeIndexIsAnId) {
    const Bytes file = threeGroups(GetParam()).bytes;
    EXPECT_EQ(solidColour(extractIcon(file, 0)), kRed);
    EXPECT_EQ(solidColour(extractIcon(file, 1)), kGreen);
    EXPECT_EQ(solidColour(extractIcon(file, 2)), kBlue);
    EXPECT_FALSE(extractIcon(file, 3));
    EXPECT_EQ(solidColour(extractIcon(file, -3)), kGreen);
    EXPECT_EQ(solidColour(extractIcon(file, -12)), kBlue);
    EXPECT_EQ(solidColour(extractIcon(file, -7)), kRed);
    EXPECT_FALSE(extractIcon(file, -2));
    EXPECT_FALSE(extractIcon(file, -0x10007));  // not an id; must not wrap to 7
    EXPECT_FALSE(extractIcon(file, std::numeric_limits<int>::min()));
}

INSTANTIATE_TEST_SUITE_P(Formats, PeGroups, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "PE32plus" : "PE32"; });

// The named group is stored first and takes index 0; -1 finds the id group.
TEST(PeFile, NamedGroupsComeFirstAndCannotBeReachedById) {
    const PeFile pe = peFile({{u"MAINICON", 0, {dibImage(solidIcon(32, kYellow), 8)}},
                              {u"", 1, {dibImage(solidIcon(32, kRed), 8)}}});
    const Bytes& file = pe.bytes;
    EXPECT_EQ(solidColour(extractIcon(file, 0)), kYellow);
    EXPECT_EQ(solidColour(extractIcon(file, 1)), kRed);
    EXPECT_EQ(solidColour(extractIcon(file, -1)), kRed);
    // A name is stored as an offset to its string; that offset is no id.
    const std::uint32_t nameField =
        host::wire::loadLe32(&file[pe.resourceAt + pe.layout.typeDir.at(14) + 16]);
    ASSERT_TRUE(nameField & 0x80000000u);
    EXPECT_FALSE(extractIcon(file, -static_cast<int>(nameField & 0xFFFF)));
}

// The group holds a 16 x 16 image, two 32 x 32 images at 4 and 32 bits, and a 256 PNG; the blue
// 32-bit 32 x 32 one must be chosen.
TEST(PeFile, ChoosesTheLargeIconImageOfTheGroupByItsId) {
    // Ids are handed out in reverse within the group, so the 32-bit 32 x 32
    // image has neither the group's first id nor its position's.
    const Bytes file =
        peFile({{u"",
                 1,
                 {dibImage(solidIcon(16, kRed), 32), dibImage(solidIcon(32, kGreen), 4),
                  dibImage(solidIcon(32, kBlue), 32), pngImage(solidIcon(256, kYellow))}}},
               false, 40)
            .bytes;
    EXPECT_EQ(solidColour(extractIcon(file, 0)), kBlue);
}

// This goes through the path overload of extractIcon; index 3 is past the three groups.
TEST(PeFile, ReadsFromAPath) {
    const Bytes bytes = threeGroups(false).bytes;
    const auto path = ::testsupport::scratch() / "SETUP.EXE";
    ::testsupport::writeFile(path, std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(solidColour(extractIcon(path.string(), 2)), kBlue);
    EXPECT_FALSE(extractIcon(path.string(), 3));
}

// A change to a valid file, given its layout.
struct Damage {
    const char* name;
    void (*apply)(PeFile&);
};

void set32(PeFile& pe, std::size_t at, std::uint32_t v) {
    put32(pe.bytes, at, v);
}
void setRes32(PeFile& pe, std::size_t rel, std::uint32_t v) {
    set32(pe, pe.resourceAt + rel, v);
}
// This is the type-14 name directory's offset within the resources, taken from the builder's
// layout.
std::size_t groupDir(const PeFile& pe) {
    return pe.layout.typeDir.at(14);
}
// The group's data RVA becomes a file offset as resourceAt + (rva - resourceRva), using the same
// mapping as the resource directory.
std::size_t groupData(const PeFile& pe) {
    const std::size_t entry = pe.resourceAt + pe.layout.dataEntry.at(14)[0];
    return pe.resourceAt + host::wire::loadLe32(&pe.bytes[entry]) - pe.resourceRva;
}

// Each entry changes one field of a valid file. Root entries are type 3 then type 14, so root
// offset 16 is the icon type's id and 24 the group type's. The loop entries point a type at the
// root, a group at its own type directory and a language at itself; each ends because every level
// expects its own kind of entry.
const Damage kDamages[] = {
    {"NotMz", [](PeFile& pe) { pe.bytes[1] = 'X'; }},
    {"PeHeaderBeyondFile", [](PeFile& pe) { set32(pe, 0x3C, 0xFFFFFFF0); }},
    {"NoPeSignature", [](PeFile& pe) { pe.bytes[pe.peAt + 1] = 'X'; }},
    {"UnknownOptionalMagic", [](PeFile& pe) { put16(pe.bytes, pe.peAt + 24, 0x107); }},
    {"OptionalHeaderTooShort", [](PeFile& pe) { put16(pe.bytes, pe.peAt + 20, 100); }},
    {"TooFewDataDirectories", [](PeFile& pe) { set32(pe, pe.peAt + 24 + 92, 2); }},
    {"NoResourceDirectory", [](PeFile& pe) { set32(pe, pe.peAt + 24 + 96 + 16, 0); }},
    {"ManySectionsBeyondFile", [](PeFile& pe) { put16(pe.bytes, pe.peAt + 6, 0xFFFF); }},
    {"NoSections", [](PeFile& pe) { put16(pe.bytes, pe.peAt + 6, 0); }},
    {"SectionDataBeyondFile", [](PeFile& pe) { set32(pe, pe.sectionAt + 20, 0x7FFFFF00); }},
    {"SectionRawSizeTooSmall", [](PeFile& pe) { set32(pe, pe.sectionAt + 16, 0x20); }},
    {"SectionRawSizeHuge",
     [](PeFile& pe) {
         // With this raw size, every RVA maps into the section, but the offsets land far past the
         // file, so only ByteSource's range check stops the reads.
         set32(pe, pe.sectionAt + 16, 0xFFFFFFFF);
         set32(pe, pe.sectionAt + 20, 0xFFFFFF00);
     }},
    {"ResourceRvaOutsideSections", [](PeFile& pe) { set32(pe, pe.peAt + 24 + 96 + 16, 0x9000); }},
    {"RootCountsHuge", [](PeFile& pe) { setRes32(pe, 12, 0xFFFFFFFF); }},
    {"NoGroupType", [](PeFile& pe) { setRes32(pe, 16 + 8, 15); }},
    {"GroupTypeIsData", [](PeFile& pe) { setRes32(pe, 16 + 8 + 4, groupDir(pe)); }},
    {"GroupTypeLoopsToRoot", [](PeFile& pe) { setRes32(pe, 16 + 8 + 4, 0x80000000); }},
    {"GroupLoopsToItsTypeDirectory",
     [](PeFile& pe) { setRes32(pe, groupDir(pe) + 16 + 4, 0x80000000u | groupDir(pe)); }},
    {"GroupLanguageLoopsToItself",
     [](PeFile& pe) {
         // Offset 20 is the data field of the language directory's first entry; here it is made a
         // directory pointing back at itself.
         const std::size_t lang = pe.layout.languageDir.at(14)[0];
         setRes32(pe, lang + 20, 0x80000000u | lang);
     }},
    {"GroupNameIsData",
     [](PeFile& pe) { setRes32(pe, groupDir(pe) + 16 + 4, pe.layout.dataEntry.at(14)[0]); }},
    {"SubdirectoryBeyondSection",
     [](PeFile& pe) { setRes32(pe, groupDir(pe) + 16 + 4, 0x8FFFFFF0); }},
    {"NoLanguages", [](PeFile& pe) { setRes32(pe, pe.layout.languageDir.at(14)[0] + 12, 0); }},
    {"GroupDataRvaOutside",
     [](PeFile& pe) { setRes32(pe, pe.layout.dataEntry.at(14)[0], 0x50000); }},
    {"GroupDataRvaWraps",
     [](PeFile& pe) { setRes32(pe, pe.layout.dataEntry.at(14)[0], 0xFFFFFFF0); }},
    {"GroupDataSizeHuge",
     [](PeFile& pe) { setRes32(pe, pe.layout.dataEntry.at(14)[0] + 4, 0xFFFFFFFF); }},
    {"GroupCountBeyondData", [](PeFile& pe) { put16(pe.bytes, groupData(pe) + 4, 0xFFFF); }},
    {"GroupCountZero", [](PeFile& pe) { put16(pe.bytes, groupData(pe) + 4, 0); }},
    {"GroupTypeWrong", [](PeFile& pe) { put16(pe.bytes, groupData(pe) + 2, 2); }},
    {"IconIdMissing", [](PeFile& pe) { put16(pe.bytes, groupData(pe) + 6 + 12, 999); }},
    {"NoIconType", [](PeFile& pe) { setRes32(pe, 16, 4); }},
    {"IconDataSizeHuge",
     [](PeFile& pe) { setRes32(pe, pe.layout.dataEntry.at(3)[0] + 4, 0x7FFFFFFF); }},
    {"IconImageGarbage",
     [](PeFile& pe) {
         // This overwrites the first four bytes of the first icon image, its DIB header size
         // field, so decodeIconImage must refuse it.
         const std::size_t entry = pe.resourceAt + pe.layout.dataEntry.at(3)[0];
         const std::size_t at =
             pe.resourceAt + host::wire::loadLe32(&pe.bytes[entry]) - pe.resourceRva;
         set32(pe, at, 0xDEADBEEF);
     }},
};

class DamagedPe : public ::testing::TestWithParam<Damage> {};

// The unchanged file must give red first; after the damage, both index 0 and id 1 must give
// nothing.
TEST_P(DamagedPe, GivesNoIcon) {
    PeFile pe = peFile({{u"", 1, {dibImage(solidIcon(32, kRed), 4)}}});
    ASSERT_EQ(solidColour(extractIcon(pe.bytes, 0)), kRed);
    GetParam().apply(pe);
    EXPECT_FALSE(extractIcon(pe.bytes, 0));
    EXPECT_FALSE(extractIcon(pe.bytes, -1));
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedPe, ::testing::ValuesIn(kDamages),
                         [](const auto& test) { return std::string(test.param.name); });

// `end` is the furthest end, in file offsets, of any icon or group data. Every shorter prefix must
// fail, and every prefix from `end` to the whole file still gives group 12's blue at index 2.
TEST(PeFile, TruncatedBeforeTheLastNeededByteGivesNoIcon) {
    const PeFile pe = threeGroups(false);
    const Bytes& file = pe.bytes;
    // Group 2's directory is the last resource data; after it comes padding.
    std::size_t end = 0;
    for (std::uint16_t type : {3, 14}) {
        for (std::size_t entry : pe.layout.dataEntry.at(type)) {
            const std::uint8_t* e = &file[pe.resourceAt + entry];
            end = std::max<std::size_t>(end, host::wire::loadLe32(e) - pe.resourceRva +
                                                 pe.resourceAt + host::wire::loadLe32(e + 4));
        }
    }
    ASSERT_LT(end, file.size());
    for (std::size_t size = 0; size <= file.size(); ++size) {
        const auto icon = extractIcon(std::span(file.data(), size), 2);
        if (size < end)
            ASSERT_FALSE(icon) << "size " << size;
        else
            ASSERT_EQ(solidColour(icon), kBlue) << "size " << size;
    }
}

// A fixed seed keeps the rounds repeatable. Each round replaces 1 to 8 bytes, and any icon that
// still comes out must pass valid().
TEST(PeFile, RandomDamageNeverGivesAnInvalidIcon) {
    const Bytes original = threeGroups(true).bytes;
    std::mt19937 random(20240607);
    int decoded = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes file = original;
        const int flips = 1 + round % 8;
        for (int i = 0; i < flips; ++i)
            file[random() % file.size()] = static_cast<std::uint8_t>(random());
        for (int index : {0, 1, 2, -3}) {
            const auto icon = extractIcon(file, index);
            if (!icon) continue;
            ++decoded;
            ASSERT_TRUE(icon->valid()) << "round " << round;
        }
    }
    // Most single-byte changes land in padding or pixels and still decode.
    EXPECT_GT(decoded, 1000);
}

// Random bytes of each size are tried bare, behind "MZ" and behind an icon-file header. The prefix
// is cut to the input's length, and size 0 gives empty input.
TEST(ExtractIcon, GarbageAndEmptyInputGiveNoIcon) {
    std::mt19937 random(7);
    for (std::size_t size : {0, 1, 2, 5, 64, 100, 4096}) {
        Bytes bytes(size);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        for (const std::string& prefix :
             {std::string(), std::string("MZ"), std::string("\0\0\1\0", 4)}) {
            Bytes file = bytes;
            std::copy_n(prefix.begin(), std::min(prefix.size(), file.size()), file.begin());
            EXPECT_FALSE(extractIcon(file, 0)) << size << " " << prefix;
        }
    }
}

}  // namespace
}  // namespace host::icon
