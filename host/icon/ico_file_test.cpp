// Icon files and image decoding: every DIB depth, the AND mask, PNG images,
// the choice of the large-icon image, and broken files.

#include <gtest/gtest.h>

#include "host/icon/icon.h"
#include "host/icon/icon_directory.h"
#include "host/icon/test_icons.h"
#include "tests/test_support.h"

namespace host::icon {
namespace {

using namespace testing;

// Compares every pixel, alpha included, and stops at the first difference with its coordinates.
void expectSamePixels(const Icon& want, const Icon& got) {
    ASSERT_EQ(want.width, got.width);
    ASSERT_EQ(want.height, got.height);
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x)
            ASSERT_EQ(want.at(x, y), got.at(x, y)) << "pixel " << x << "," << y;
}

// Opaque where the source is opaque; fully transparent pixels compare as
// transparent only (their colour is whatever the image stored).
void expectSameOpaque(const Icon& want, const Icon& got) {
    ASSERT_EQ(want.width, got.width);
    ASSERT_EQ(want.height, got.height);
    for (std::size_t i = 0; i < want.pixels.size(); ++i) {
        // A source alpha of 0 marks a pixel made transparent by the mask. The decoder keeps
        // whatever colour bits were stored there, so only its alpha is compared.
        if ((want.pixels[i] >> 24) == 0)
            ASSERT_EQ(got.pixels[i] >> 24, 0u) << "pixel " << i;
        else
            ASSERT_EQ(want.pixels[i], got.pixels[i]) << "pixel " << i;
    }
}

// One depth to decode: the colours its pixels use and the side of the square image.
struct DepthCase {
    int bits;
    int side;  // odd sides exercise row padding and partial bytes
    std::vector<std::uint32_t> colours;
};

class DibDepth : public ::testing::TestWithParam<DepthCase> {};

// Every depth decodes its colours in the right place (bit order, bottom-up
// rows, padding) and takes transparency from the AND mask.
TEST_P(DibDepth, DecodesColoursAndMask) {
    const DepthCase& c = GetParam();
    // Pixels where x + 2y is a multiple of 7 are transparent, e.g. (0,0), (1,3) and (3,2). The
    // rest are opaque and cycle through the case's colours by 3x + y.
    const Icon source = makeIcon(c.side, c.side, [&](int x, int y) -> std::uint32_t {
        if ((x + 2 * y) % 7 == 0) return 0;  // transparent through the mask
        return 0xFF000000 | c.colours[(x * 3 + y) % c.colours.size()];
    });
    const Bytes file = icoFile({dibImage(source, c.bits)});
    // An icon file has one icon, so index 0 is the one to ask for.
    const auto icon = extractIcon(file, 0);
    ASSERT_TRUE(icon);
    expectSameOpaque(source, *icon);
}

// The odd sides leave padded rows: at 1 bit, 13 pixels use 2 bytes of a 4-byte row; at 4 bits, 17
// pixels end in a half-used byte of a 12-byte row.
INSTANTIATE_TEST_SUITE_P(
    Depths, DibDepth,
    ::testing::Values(DepthCase{1, 32, {0x000000, 0xFFFFFF}},
                      DepthCase{1, 13, {0xFFFFFF, 0x000000}},
                      DepthCase{4, 32, {0x800000, 0x008000, 0xC0C0C0, 0x0000FF, 0xFFFF00}},
                      DepthCase{4, 17, {0x123456, 0xABCDEF, 0x00FF00}},
                      DepthCase{
                          8, 48, {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x010203}},
                      DepthCase{24, 31, {0x102030, 0xFEDCBA, 0x00FF7F}},
                      DepthCase{32, 16, {0x102030, 0xFEDCBA, 0x00FF7F}}),
    [](const auto& test) {
        // Names such as 4bpp_17.
        return std::to_string(test.param.bits) + "bpp_" + std::to_string(test.param.side);
    });

TEST(IconImage, ThirtyTwoBitAlphaIsKeptAndZeroAlphaFallsBackToTheMask) {
    // Alpha is x * 8, from 0 at x = 0 to 248 at x = 31, and colour grows with y, so every column
    // has a single alpha.
    const Icon translucent = makeIcon(32, 32, [](int x, int y) {
        return (static_cast<std::uint32_t>(x * 8) << 24) | static_cast<std::uint32_t>(y * 0x030201);
    });
    auto icon = extractIcon(icoFile({dibImage(translucent, 32)}), 0);
    ASSERT_TRUE(icon);
    // Most alphas are nonzero, so all are kept as stored, including the 0 of column 0, and the
    // mask plays no part.
    expectSamePixels(translucent, *icon);

    // The same colours with alpha 0 everywhere: old 32-bit icons, where the
    // mask (alpha < 128 above) decides.
    icon = extractIcon(icoFile({dibImage(translucent, 32, false)}), 0);
    ASSERT_TRUE(icon);
    // Row 5 crosses every column; the mask is set where x * 8 < 128, that is for x < 16.
    for (int x = 0; x < 32; ++x) EXPECT_EQ(icon->at(x, 5) >> 24, x < 16 ? 0u : 0xFFu) << x;
}

TEST(IconImage, PngImagesDecodeWithTheirAlpha) {
    // Alpha is 255 - x, from 255 down to 208, so no pixel is fully transparent and every colour
    // must come back exactly.
    const Icon source = makeIcon(48, 40, [](int x, int y) {
        return (static_cast<std::uint32_t>(255 - x) << 24) | (std::uint32_t(x * 5) << 16) |
               (std::uint32_t(y * 6) << 8) | 0x42;
    });
    const auto icon = extractIcon(icoFile({pngImage(source)}), 0);
    ASSERT_TRUE(icon);
    expectSamePixels(source, *icon);
}

// A directory to choose from, and the index chooseIconImage must return for a 32-pixel large icon.
struct ChoiceCase {
    const char* name;
    std::vector<std::array<int, 3>> images;  // width, height, bits
    std::size_t chosen;
};

class Choice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, PicksTheLargeIconImage) {
    std::vector<IconDirEntry> entries;
    // Fields in IconDirEntry order: width, height, colour count 0, bit count, and zero size and
    // location, which the choice never reads.
    for (const auto& [w, h, bits] : GetParam().images) entries.push_back({w, h, 0, bits, 0, 0});
    EXPECT_EQ(chooseIconImage(entries, 32), GetParam().chosen);
}

// NearestSize: the distances are 64, 32 and 16, so 24 x 24 wins despite 4 bits. LargerOnATie: both
// are 32 away, and 48 x 48 wins because 16 x 16 is smaller than wanted.
// DepthFromColourCountWhenNoBits: bit count 0 with colour count 0 counts as 8 bits, deeper than 1.
INSTANTIATE_TEST_SUITE_P(
    Rules, Choice,
    ::testing::Values(ChoiceCase{"ExactSizeFirst", {{48, 48, 32}, {16, 16, 32}, {32, 32, 4}}, 2},
                      ChoiceCase{
                          "DeepestOfTheExactSize", {{32, 32, 4}, {32, 32, 32}, {32, 32, 8}}, 1},
                      ChoiceCase{"NearestSize", {{64, 64, 32}, {16, 16, 32}, {24, 24, 4}}, 2},
                      ChoiceCase{"LargerOnATie", {{16, 16, 32}, {48, 48, 4}}, 1},
                      ChoiceCase{"DepthFromColourCountWhenNoBits", {{32, 32, 0}, {32, 32, 1}}, 0},
                      ChoiceCase{"FirstOfEqualImages", {{32, 32, 8}, {32, 32, 8}}, 0},
                      ChoiceCase{"OnlyOne", {{256, 256, 32}}, 0}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(IcoFile, TakesTheDeepestThirtyTwoPixelImageAndOnlyIndexZero) {
    // Two 32 x 32 images of 4 and 32 bits and one 16 x 16 image: the exact size wins first, then
    // the greater depth, so the solid 32-bit image is returned.
    const Icon four = quadrantIcon(32);
    const Icon deep = solidIcon(32, 0xFF123456);
    const Bytes file =
        icoFile({dibImage(four, 4), dibImage(deep, 32), dibImage(solidIcon(16, 0xFF000000), 32)});
    const auto icon = extractIcon(file, 0);
    ASSERT_TRUE(icon);
    expectSamePixels(deep, *icon);
    // Every index other than 0, negative ones included, gives nullopt for an icon file.
    EXPECT_FALSE(extractIcon(file, 1));
    EXPECT_FALSE(extractIcon(file, -1));
}

TEST(IcoFile, ReadsFromAPath) {
    const Icon source = quadrantIcon(32, 4);
    const auto path = ::testsupport::scratch() / "game.ico";
    const Bytes file = icoFile({dibImage(source, 4)});
    ::testsupport::writeFile(path, std::string(file.begin(), file.end()));
    const auto icon = extractIcon(path.string(), 0);
    ASSERT_TRUE(icon);
    expectSameOpaque(source, *icon);
    // A missing file and a folder both give nullopt.
    EXPECT_FALSE(extractIcon((::testsupport::scratch() / "missing.ico").string(), 0));
    EXPECT_FALSE(extractIcon(::testsupport::scratch().string(), 0));  // a folder
}

// Fields of a valid one-image 4-bit icon file that, changed, make it invalid.
struct BrokenCase {
    const char* name;
    std::size_t at;
    std::vector<std::uint8_t> bytes;
};

class BrokenIco : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenIco, GivesNoIcon) {
    Bytes file = icoFile({dibImage(quadrantIcon(32), 4)});
    // Overwrites the case's bytes at its offset in an otherwise valid file.
    std::copy(GetParam().bytes.begin(), GetParam().bytes.end(), file.begin() + GetParam().at);
    // For example, WidthTooLarge stores 0x0401 = 1025, above kMaxIconSide. HeightTooLargeForData
    // stores 512, an image 256 rows high whose 16-byte rows alone need 4096 bytes.
    // MoreColoursThanTheDepth claims 17 colours for a 4-bit depth.
    EXPECT_FALSE(extractIcon(file, 0));
}

// Offsets: directory 0..5, entry 6..21 (size at 14, offset at 18), DIB header at 22.
INSTANTIATE_TEST_SUITE_P(
    Fields, BrokenIco,
    ::testing::Values(BrokenCase{"ReservedNotZero", 0, {1}}, BrokenCase{"TypeCursor", 2, {2}},
                      BrokenCase{"NoImages", 4, {0, 0}},
                      BrokenCase{"MoreEntriesThanFile", 4, {0xFF, 0xFF}},
                      BrokenCase{"ImageBeyondTheFile", 18, {0x00, 0x10, 0x00, 0x00}},
                      BrokenCase{"ImageOffsetWraps", 18, {0xFF, 0xFF, 0xFF, 0xFF}},
                      BrokenCase{"ImageSizeHuge", 14, {0xFF, 0xFF, 0xFF, 0x7F}},
                      BrokenCase{"ImageSizeShort", 14, {0x20, 0, 0, 0}},
                      BrokenCase{"HeaderSizeTooSmall", 22, {12, 0, 0, 0}},
                      BrokenCase{"HeaderSizeBeyondImage", 22, {0xFF, 0xFF, 0, 0}},
                      BrokenCase{"WidthZero", 26, {0, 0, 0, 0}},
                      BrokenCase{"WidthNegative", 26, {0xFF, 0xFF, 0xFF, 0xFF}},
                      BrokenCase{"WidthTooLarge", 26, {0x01, 0x04, 0, 0}},
                      BrokenCase{"HeightNegative", 30, {0xC0, 0xFF, 0xFF, 0xFF}},
                      BrokenCase{"HeightTooLargeForData", 30, {0x00, 0x02, 0, 0}},
                      BrokenCase{"TwoPlanes", 34, {2}}, BrokenCase{"SixteenBits", 36, {16}},
                      BrokenCase{"Compressed", 38, {2}},
                      BrokenCase{"MoreColoursThanTheDepth", 54, {17}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(IcoFile, EveryTruncationGivesNoIcon) {
    // One DIB and one PNG image, each first checked to decode from the full file.
    for (const IconImage& image : {dibImage(quadrantIcon(32), 4), pngImage(quadrantIcon(32, 3))}) {
        const Bytes file = icoFile({image});
        ASSERT_TRUE(extractIcon(file, 0));
        // Every shorter prefix, down to empty, cuts off part of the header, the directory or the
        // chosen image, and must give nullopt.
        for (std::size_t size = 0; size < file.size(); ++size)
            ASSERT_FALSE(extractIcon(std::span(file.data(), size), 0)) << "size " << size;
    }
}

TEST(IcoFile, DamagedPngGivesNoIcon) {
    Bytes file = icoFile({pngImage(quadrantIcon(32))});
    // Flip a byte inside the image data (its CRC then fails).
    file[file.size() - 30] ^= 0x55;
    // The directory stays intact, so the failure comes from decoding the PNG itself.
    EXPECT_FALSE(extractIcon(file, 0));
}

}  // namespace
}  // namespace host::icon
