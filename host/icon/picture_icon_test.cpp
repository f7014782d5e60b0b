// Picture files a user picks as an icon (PNG and SVG, recognised by their
// content): fitted into the large icon size, and refused when damaged.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "host/icon/icon.h"
#include "host/icon/test_icons.h"
#include "tests/test_support.h"

namespace host::icon {
namespace {

using namespace testing;
namespace fs = std::filesystem;

constexpr std::uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF,
                        kYellow = 0xFFFFFF00;

// Red, green / blue, yellow quadrants of a width x height picture.
Icon quadrants(int width, int height) {
    return makeIcon(width, height, [&](int x, int y) {
        // The split is at 2 * x >= width: for width 512, columns 256 and up are right, and rows
        // split the same way.
        const bool right = 2 * x >= width, bottom = 2 * y >= height;
        return bottom ? (right ? kYellow : kBlue) : (right ? kGreen : kRed);
    });
}

Bytes png(const Icon& icon) {
    return pngImage(icon).data;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The same quadrants as an SVG document after `prologue`, with the given size
// attributes.
Bytes svgQuadrants(const std::string& prologue, const std::string& sizeAttributes, int width,
                   int height) {
    // Each rect is a quarter of the picture: for 128 x 64 they are 64 x 32, placed at 0 or w
    // across and 0 or h down.
    const std::string w = std::to_string(width / 2), h = std::to_string(height / 2);
    const auto rect = [&](const std::string& x, const std::string& y, const char* fill) {
        return "<rect x='" + x + "' y='" + y + "' width='" + w + "' height='" + h + "' fill='" +
               fill + "'/>";
    };
    return text(prologue + "<svg xmlns='http://www.w3.org/2000/svg' " + sizeAttributes + ">" +
                rect("0", "0", "#FF0000") + rect(w, "0", "#00FF00") + rect("0", h, "#0000FF") +
                rect(w, h, "#FFFF00") + "</svg>\n");
}

struct PictureCase {
    const char* name;
    std::function<Bytes()> bytes;
    bool accepted;
    int clearRows = 0;  // transparent rows above and below a wide picture
};

// The cases cover both decoders, the side limit, damage and content that is no picture. A 2:1
// picture scaled to the full width fills half the height, centred, and clearRows is the clear band
// on each side of it.
const PictureCase kCases[] = {
    {"Png512x512", [] { return png(quadrants(512, 512)); }, true},
    {"Png16x16", [] { return png(quadrants(16, 16)); }, true},
    {"PngWide512x256", [] { return png(quadrants(512, 256)); }, true, 8},
    {"PngAtTheLargestSide", [] { return png(quadrants(kMaxPictureSide, 1024)); }, true, 12},
    {"PngBeyondTheLargestSide", [] { return png(quadrants(kMaxPictureSide + 2, 2)); }, false},
    {"PngCorrupt",
     [] {
         Bytes b = png(quadrants(64, 64));
         b.resize(b.size() / 2);  // the image data ends half-way
         return b;
     },
     false},
    {"PngSignatureOnly",
     [] {
         Bytes b = png(quadrants(4, 4));
         // These are exactly the 8 signature bytes, which isPng accepts, so the refusal has to
         // come from the decoder.
         b.resize(8);
         return b;
     },
     false},
    {"SvgWithViewBox",
     [] {
         // A UTF-8 byte order mark and an XML declaration come before the root, and the wide case
         // below puts whitespace there. looksLikeXml skips both before it finds '<'.
         return svgQuadrants("\xEF\xBB\xBF<?xml version='1.0'?>\n",
                             "width='64' height='64' viewBox='0 0 64 64'", 64, 64);
     },
     true},
    {"SvgWideWithoutViewBox",
     [] { return svgQuadrants("\n  ", "width='128' height='64'", 128, 64); }, true, 8},
    {"SvgNotWellFormed",
     [] {
         // The text is cut off inside a tag with no closing </svg>, so parsing fails even though
         // it starts like an SVG.
         return text(
             "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><rect width='8'");
     },
     false},
    {"XmlWithoutSvgRoot",
     [] { return text("<?xml version='1.0'?><html><body>no picture</body></html>"); }, false},
    {"PlainText", [] { return text("no icon here\n"); }, false},
    {"Empty", [] { return Bytes(); }, false},
};

// gtest prints a parameter through PrintTo, so a failure names the case instead of dumping the
// struct's bytes.
void PrintTo(const PictureCase& c, std::ostream* out) {
    *out << c.name;
}

class PictureIcon : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PictureIcon, IsFittedIntoTheLargeIconSizeOrRefused) {
    const PictureCase& c = GetParam();
    const Bytes bytes = c.bytes();
    // The content decides: the file's name says nothing about what it holds.
    const fs::path path = ::testsupport::scratch() / "picture.dat";
    ::testsupport::writeFile(path, std::string(bytes.begin(), bytes.end()));
    // The path overload and the byte overload must agree on acceptance and, further down, on
    // pixels.
    const auto fromFile = extractFileIcon(path.string());
    const auto icon = extractFileIcon(bytes);
    ASSERT_EQ(icon.has_value(), c.accepted);
    ASSERT_EQ(fromFile.has_value(), c.accepted);
    EXPECT_FALSE(extractIcon(bytes, 0)) << "the shell's icon extraction takes no pictures";
    if (!c.accepted) return;
    EXPECT_EQ(fromFile->pixels, icon->pixels);
    ASSERT_EQ(icon->width, kLargeIconSize);
    ASSERT_EQ(icon->height, kLargeIconSize);
    // With clearRows 8, rows 0-7 and the last 8 rows stay transparent, and the colour changes at
    // middle, half-way down. Square cases have top 0.
    const int top = c.clearRows, bottom = kLargeIconSize - c.clearRows, middle = (top + bottom) / 2;
    for (int y = 0; y < kLargeIconSize; ++y) {
        for (int x = 0; x < kLargeIconSize; ++x) {
            // Exact equality means scaling must not blend colours across column 16 or row middle,
            // and the clear rows must be all zero.
            const std::uint32_t expected = y < top || y >= bottom ? 0u
                                           : y < middle           ? (x < 16 ? kRed : kGreen)
                                                                  : (x < 16 ? kBlue : kYellow);
            ASSERT_EQ(icon->at(x, y), expected) << x << "," << y;
        }
    }
    // Written as the container's icon: the same quadrants in VGA colours.
    const auto file = encodeIconFile(*icon);
    ASSERT_TRUE(file);
    // Index 0 of the encoded file must read back with identical pixels, so the encoding loses
    // nothing for these colours.
    const auto back = extractIcon(*file, 0);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels, icon->pixels);
}

INSTANTIATE_TEST_SUITE_P(Cases, PictureIcon, ::testing::ValuesIn(kCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PictureIcon, IconFilesAndExecutablesStillGiveTheirFirstIcon) {
    // A 32 x 32 quadrant icon at 4 bits per pixel, whose palette is its four opaque colours.
    const Bytes ico = icoFile({dibImage(quadrantIcon(32), 4)});
    const auto icon = extractFileIcon(ico);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->pixels, extractIcon(ico, 0)->pixels);
    // A damaged icon file is not read again as a picture.
    Bytes damaged = ico;
    // 30 bytes keep the 6-byte header and the 16-byte entry but only 8 bytes of the image, which
    // starts at offset 22.
    damaged.resize(30);
    EXPECT_FALSE(extractFileIcon(damaged));
}

TEST(PictureIcon, AnSvgLoadsNothingFromOutsideItsOwnBytes) {
    const fs::path red = ::testsupport::scratch() / "red.png";
    // A solid red picture on disk, so any pixel drawn from it would be nonzero.
    const Bytes redPng = png(solidIcon(32, kRed));
    ::testsupport::writeFile(red, std::string(redPng.begin(), redPng.end()));
    // Both reference forms point at that file: xlink:href with a file URL, and a plain href with
    // the bare path.
    const Bytes svg = text(
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
        "width='32' height='32'>"
        "<image width='32' height='32' xlink:href='file://" +
        red.string() +
        "'/>"
        "<image width='32' height='32' href='" +
        red.string() + "'/></svg>");
    const auto icon = extractFileIcon(svg);
    ASSERT_TRUE(icon) << "the document itself is good";
    // A pixel of 0 is fully transparent, so neither image element drew anything.
    for (std::uint32_t p : icon->pixels) ASSERT_EQ(p, 0u) << "the referenced file was drawn";
}

}  // namespace
}  // namespace host::icon
