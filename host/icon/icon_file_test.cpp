// The container's icon file: exact bytes, colour conversion, scaling, the
// round trip through readIconFile, and failures to write or read.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "host/icon/icon.h"
#include "host/icon/test_icons.h"
#include "tests/test_support.h"

namespace host::icon {
namespace {

using namespace testing;
namespace fs = std::filesystem;

Bytes fileBytes(const fs::path& path) {
    const std::string s = ::testsupport::readFile(path);
    return Bytes(s.begin(), s.end());
}

// The directory, entry, BITMAPINFOHEADER and VGA palette every file starts with.
const std::uint8_t kExpectedStart[126] = {
    0x00, 0x00, 0x01, 0x00, 0x01, 0x00,              // icon, 1 image
    0x20, 0x20, 0x10, 0x00, 0x01, 0x00, 0x04, 0x00,  // 32 x 32, 16 colours, 1 plane, 4 bits
    0xE8, 0x02, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00,  // 744 bytes at 22
    0x28, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,  // header 40, width 32
    0x40, 0x00, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00,  // height 64, 1 plane, 4 bits
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x80, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x80, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80,
    0x00, 0x80, 0x00, 0x80, 0x80, 0x00, 0x00, 0xC0, 0xC0, 0xC0, 0x00, 0x80, 0x80, 0x80, 0x00,
    0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x00,
    0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00};

// The palette index of pixel (x, y) in a file (y from the top), and its mask bit.
int indexAt(const Bytes& f, int x, int y) {
    const std::uint8_t b = f[126 + 16 * (31 - y) + x / 2];
    return x % 2 ? b & 0xF : b >> 4;
}
bool maskedAt(const Bytes& f, int x, int y) {
    return (f[638 + 4 * (31 - y) + x / 8] >> (7 - x % 8)) & 1;
}

TEST(IconFile, LargeDeepIconIsWrittenAsThirtyTwoPixelsInSixteenColours) {
    // 48 x 48 at 32 bits: red, green / blue, yellow quadrants under a
    // transparent band of 6 rows (4 rows at 32 x 32).
    const Bytes ico = icoFile({dibImage(quadrantIcon(48, 6), 32)});
    const auto icon = extractIcon(ico, 0);
    ASSERT_TRUE(icon);
    const fs::path path = ::testsupport::scratch() / "GAME.ico";
    ASSERT_TRUE(writeIconFile(path.string(), *icon));

    const Bytes f = fileBytes(path);
    ASSERT_EQ(f.size(), 766u);
    ASSERT_TRUE(std::equal(std::begin(kExpectedStart), std::end(kExpectedStart), f.begin()));
    Bytes expected(kExpectedStart, kExpectedStart + 126);
    expected.resize(766);
    for (int fileRow = 0; fileRow < 32; ++fileRow) {  // bottom row first
        const int y = 31 - fileRow;
        const std::uint8_t left = y < 4 ? 0x00 : y < 16 ? 0x99 : 0xCC;
        const std::uint8_t right = y < 4 ? 0x00 : y < 16 ? 0xAA : 0xBB;
        std::fill_n(expected.begin() + 126 + 16 * fileRow, 8, left);
        std::fill_n(expected.begin() + 126 + 16 * fileRow + 8, 8, right);
        std::fill_n(expected.begin() + 638 + 4 * fileRow, 4, y < 4 ? 0xFF : 0x00);
    }
    EXPECT_EQ(f, expected);
}

TEST(IconFile, RoundTripKeepsEveryPaletteIndexAndMaskBit) {
    std::mt19937 random(99);
    const Icon noisy = makeIcon(32, 32, [&](int, int) {
        return static_cast<std::uint32_t>(random());  // random colour and alpha
    });
    const fs::path path = ::testsupport::scratch() / "noisy.ico";
    ASSERT_TRUE(writeIconFile(path.string(), noisy));
    const Bytes first = fileBytes(path);

    const auto loaded = readIconFile(path.string());
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->width, 32);
    ASSERT_EQ(loaded->height, 32);
    int masked = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const std::uint32_t p = loaded->at(x, y);
            ASSERT_EQ(maskedAt(first, x, y), (noisy.at(x, y) >> 24) < 128);
            if (maskedAt(first, x, y)) {
                ++masked;
                EXPECT_EQ(p >> 24, 0u);
                EXPECT_EQ(indexAt(first, x, y), 0);  // black under the mask
            } else {
                EXPECT_EQ(p, 0xFF000000 | kVgaPalette[indexAt(first, x, y)]);
            }
        }
    }
    EXPECT_GT(masked, 300);
    EXPECT_LT(masked, 724);

    ASSERT_TRUE(writeIconFile(path.string(), *loaded));
    EXPECT_EQ(fileBytes(path), first);
}

TEST(IconFile, NearestVgaColour) {
    const std::pair<std::uint32_t, int> cases[] = {
        {0x800000, 1},  {0x7A0505, 1},  {0xFF0000, 9}, {0xF01010, 9},
        {0x008000, 2},  {0xC8C8C8, 7},  {0x909090, 8}, {0xFFFFFF, 15},
        {0xE0E0FF, 15}, {0x000000, 0},  {0x404040, 0},  // as near to black as to grey: the lower
                                                        // index
        {0xFFC000, 11}, {0x00FFFF, 14}, {0x100080, 4}, {0xFF000000, 0},  // alpha ignored
    };
    for (const auto& [rgb, index] : cases)
        EXPECT_EQ(nearestVgaIndex(rgb), index) << std::hex << rgb;
}

TEST(IconFile, AlphaBelowHalfIsTransparent) {
    const Icon icon =
        makeIcon(32, 32, [](int x, int) { return x < 16 ? 0x7FFFFFFFu : 0x80FFFFFFu; });
    const auto f = encodeIconFile(icon);
    ASSERT_TRUE(f);
    const Bytes bytes(f->begin(), f->end());
    for (int x = 0; x < 32; ++x) {
        EXPECT_EQ(maskedAt(bytes, x, 10), x < 16) << x;
        EXPECT_EQ(indexAt(bytes, x, 10), x < 16 ? 0 : 15) << x;
    }
}

TEST(IconFile, ShrinksByAveragingAndGrowsByRepeating) {
    // A one-pixel black and white checkerboard averages to grey.
    const Icon board =
        makeIcon(64, 64, [](int x, int y) { return (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u; });
    Icon scaled = scaleIcon(board, 32, 32);
    for (std::uint32_t p : scaled.pixels) ASSERT_EQ(p, 0xFF808080u);

    // Transparent pixels do not darken what they are averaged with.
    const Icon half =
        makeIcon(64, 64, [](int x, int) { return x % 2 ? 0x00000000u : 0xFFFF0000u; });
    scaled = scaleIcon(half, 32, 32);
    for (std::uint32_t p : scaled.pixels) ASSERT_EQ(p, 0x80FF0000u);

    // Where a new pixel spans a source pixel partly, that pixel counts by its
    // share: three pixels into two give each new one 2/3 and 1/3 shares.
    const Icon three = makeIcon(3, 1, [](int x, int) { return x == 1 ? 0xFFFFFFFFu : 0xFF000000u; });
    scaled = scaleIcon(three, 2, 1);
    EXPECT_EQ(scaled.at(0, 0), 0xFF555555u);
    EXPECT_EQ(scaled.at(1, 0), 0xFF555555u);

    const Icon small = makeIcon(16, 16, [](int x, int y) { return 0xFF000000u | (x << 8) | y; });
    scaled = scaleIcon(small, 32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(scaled.at(x, y), small.at(x / 2, y / 2));
}

TEST(IconFile, ReplacesAnExistingFile) {
    const fs::path path = ::testsupport::scratch() / "GAME.ico";
    ::testsupport::writeFile(path, std::string(5000, 'x'));
    ASSERT_TRUE(writeIconFile(path.string(), solidIcon(16, 0xFF0000FF)));
    const Bytes f = fileBytes(path);
    ASSERT_EQ(f.size(), 766u);
    EXPECT_EQ(indexAt(f, 0, 0), 12);
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()),
              1);
}

TEST(IconFile, FailuresReturnFalseAndLeaveNothingBehind) {
    const fs::path folder = ::testsupport::scratch() / "discs";
    fs::create_directories(folder / "GAME.ico");  // a folder where the file should go
    EXPECT_FALSE(writeIconFile((folder / "GAME.ico").string(), solidIcon(32, 0xFFFFFFFF)));
    EXPECT_FALSE(
        writeIconFile((folder / "missing" / "GAME.ico").string(), solidIcon(32, 0xFFFFFFFF)));
    EXPECT_FALSE(writeIconFile((folder / "EMPTY.ico").string(), Icon{}));
    Icon wrongCount = solidIcon(32, 0xFFFFFFFF);
    wrongCount.pixels.pop_back();
    EXPECT_FALSE(writeIconFile((folder / "SHORT.ico").string(), wrongCount));
    // Only the folder that was there before.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_directory(folder / "GAME.ico"));
}

TEST(IconFile, ReadRefusesWhatIsNotAnIconFile) {
    const fs::path dir = ::testsupport::scratch();
    const fs::path good = dir / "good.ico";
    ASSERT_TRUE(writeIconFile(good.string(), quadrantIcon(32, 8)));
    const Bytes f = fileBytes(good);
    // A file cut short (as a write that failed half way leaves one).
    for (std::size_t size = 0; size < f.size(); ++size) {
        ::testsupport::writeFile(dir / "cut.ico", std::string(f.begin(), f.begin() + size));
        ASSERT_FALSE(readIconFile((dir / "cut.ico").string())) << "size " << size;
    }
    const Bytes exe = peFile({{u"", 1, {dibImage(solidIcon(32, 0xFFFF0000), 4)}}}).bytes;
    ::testsupport::writeFile(dir / "setup.exe", std::string(exe.begin(), exe.end()));
    EXPECT_TRUE(extractIcon((dir / "setup.exe").string(), 0));
    EXPECT_FALSE(readIconFile((dir / "setup.exe").string()));
    ::testsupport::writeFile(dir / "text.ico", "not an icon at all");
    EXPECT_FALSE(readIconFile((dir / "text.ico").string()));
    EXPECT_FALSE(readIconFile((dir / "missing.ico").string()));
    EXPECT_FALSE(readIconFile(dir.string()));
}

TEST(IconFile, ReadAcceptsOtherIconFiles) {
    const fs::path path = ::testsupport::scratch() / "other.ico";
    const Bytes ico =
        icoFile({dibImage(solidIcon(16, 0xFF00FF00), 8), pngImage(solidIcon(32, 0xFF0000FF))});
    ::testsupport::writeFile(path, std::string(ico.begin(), ico.end()));
    const auto icon = readIconFile(path.string());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->at(5, 5), 0xFF0000FFu);
}

}  // namespace
}  // namespace host::icon
