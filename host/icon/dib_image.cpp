// DIB icon images. All sizes are computed in std::size_t from sides capped at
// kMaxIconSide, so no product can overflow, and every row is checked to lie
// inside the image before it is read.

#include <algorithm>

#include "host/icon/icon_image.h"
#include "host/ipc/wire.h"

namespace host::icon {

using host::wire::loadLe16;
using host::wire::loadLe32;

namespace {

// Offsets and row sizes of one DIB icon image, all counted from the start of the image bytes;
// dibLayout fills it and ensures the colour table and colour rows lie inside the image.
struct DibLayout {
    int width = 0;
    int height = 0;  // of the image (half the header's height)
    int bits = 0;
    std::size_t colourTable = 0;  // offset
    std::size_t colours = 0;
    std::size_t pixels = 0;  // offset of the colour rows
    std::size_t stride = 0;
    std::size_t mask = 0;  // offset of the mask rows
    std::size_t maskStride = 0;
};

// Rows are padded to a multiple of 4 bytes: 31 pixels at 24 bits are 744 bits, and (744 + 31) / 32
// * 4 = 96 bytes hold 93 bytes of colour.
std::size_t rowBytes(int width, int bits) {
    return (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
}

// Derives every offset from the header. For a 32 x 32 4-bit image with a 40-byte header: 16
// colours, pixels at 104, stride 16, mask at 616, mask stride 4, 744 bytes in all.
std::optional<DibLayout> dibLayout(std::span<const std::uint8_t> image) {
    if (image.size() < kInfoHeaderBytes) return std::nullopt;
    const std::uint32_t headerBytes = loadLe32(&image[0]);
    const auto width = static_cast<std::int32_t>(loadLe32(&image[4]));
    const auto doubleHeight = static_cast<std::int32_t>(loadLe32(&image[8]));
    const int planes = loadLe16(&image[12]);
    const int bits = loadLe16(&image[14]);
    const std::uint32_t compression = loadLe32(&image[16]);
    const std::uint32_t coloursUsed = loadLe32(&image[32]);
    // The colour table follows the header, so headerBytes is also the table's offset and must stay
    // inside the image.
    if (headerBytes < kInfoHeaderBytes || headerBytes > image.size()) return std::nullopt;
    if (width < 1 || width > kMaxIconSide) return std::nullopt;
    // The stored height counts the colour image and the mask together; the lower bound keeps the
    // image at least one row high, and an odd value loses its half row.
    if (doubleHeight < 2 || doubleHeight > 2 * kMaxIconSide) return std::nullopt;
    if (planes != 1 || compression != 0) return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;

    DibLayout d;
    d.width = width;
    d.height = doubleHeight / 2;
    d.bits = bits;
    d.colourTable = headerBytes;
    // Only depths of 8 bits or less have a colour table; a stored count of 0 means the full
    // 2^bits. At 24 and 32 bits colours stays 0, so the pixels start right after the header.
    if (bits <= 8) {
        const std::size_t full = std::size_t{1} << bits;
        if (coloursUsed > full) return std::nullopt;
        d.colours = coloursUsed ? coloursUsed : full;
    }
    d.pixels = d.colourTable + 4 * d.colours;
    d.stride = rowBytes(d.width, bits);
    d.mask = d.pixels + d.stride * d.height;
    d.maskStride = rowBytes(d.width, 1);
    // Only the colour rows must fit. Since the table ends where the pixels start, every palette
    // read is inside the image too; whether the mask fits is decided in decodeDibImage.
    if (d.mask > image.size()) return std::nullopt;
    return d;
}

std::uint32_t paletteColour(std::span<const std::uint8_t> image, const DibLayout& d,
                            std::size_t index) {
    // An index beyond the stored colours gives black instead of reading past the table. Entries
    // are stored blue, green, red, reserved, giving 0x00RRGGBB.
    if (index >= d.colours) return 0;
    const std::uint8_t* q = &image[d.colourTable + 4 * index];
    return std::uint32_t{q[0]} | (std::uint32_t{q[1]} << 8) | (std::uint32_t{q[2]} << 16);
}

// The pixel at x of a colour row as 0x00RRGGBB (0xAARRGGBB for 32 bits).
std::uint32_t pixelAt(std::span<const std::uint8_t> image, const DibLayout& d,
                      const std::uint8_t* row, int x) {
    // Packed depths take the most significant bits first: at 1 bit, x = 10 is bit 5 of byte 1; at
    // 4 bits, an even x is the high nibble of byte x / 2.
    switch (d.bits) {
        case 1:
            return paletteColour(image, d, (row[x / 8] >> (7 - x % 8)) & 1);
        case 4:
            return paletteColour(image, d, (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF);
        case 8:
            return paletteColour(image, d, row[x]);
        case 24: {
            const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
            return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
        }
        // Only 32 reaches here, since dibLayout accepts no other depth; the fourth byte becomes
        // the alpha.
        default:
            return loadLe32(row + 4 * static_cast<std::size_t>(x));
    }
}

}  // namespace

std::optional<Icon> decodeDibImage(std::span<const std::uint8_t> image) {
    const auto layout = dibLayout(image);
    if (!layout) return std::nullopt;
    const DibLayout& d = *layout;
    // dibLayout ensures mask <= image.size(), so the subtraction cannot wrap.
    const bool hasMask = d.maskStride * d.height <= image.size() - d.mask;

    Icon icon;
    icon.width = d.width;
    icon.height = d.height;
    icon.pixels.resize(static_cast<std::size_t>(d.width) * d.height);
    bool anyAlpha = false;
    for (int y = 0; y < d.height; ++y) {
        // Rows are stored bottom row first.
        const std::uint8_t* row = &image[d.pixels + d.stride * (d.height - 1 - y)];
        for (int x = 0; x < d.width; ++x) {
            const std::uint32_t value = pixelAt(image, d, row, x);
            anyAlpha = anyAlpha || (d.bits == 32 && (value >> 24) != 0);
            icon.pixels[static_cast<std::size_t>(y) * d.width + x] = value;
        }
    }
    // Any nonzero alpha, which only a 32-bit image can produce, means the image carries its own
    // alpha. The mask is then ignored, even where alpha is 0.
    if (anyAlpha) return icon;
    // 32-bit images with no alpha at all are old-style: the mask decides, as
    // for every other depth.
    if (!hasMask && d.bits != 32) return std::nullopt;
    // Alpha is rebuilt for each pixel: 0 where its mask bit is set (bits packed like a 1-bit row,
    // rows bottom-up), 0xFF otherwise. A 32-bit image without a mask becomes fully opaque.
    for (int y = 0; y < d.height; ++y) {
        const std::uint8_t* maskRow =
            hasMask ? &image[d.mask + d.maskStride * (d.height - 1 - y)] : nullptr;
        for (int x = 0; x < d.width; ++x) {
            const bool transparent = maskRow && ((maskRow[x / 8] >> (7 - x % 8)) & 1);
            std::uint32_t& p = icon.pixels[static_cast<std::size_t>(y) * d.width + x];
            p = (p & 0xFFFFFF) | (transparent ? 0u : 0xFF000000u);
        }
    }
    return icon;
}

std::optional<Icon> decodeIconImage(std::span<const std::uint8_t> image) {
    // An embedded image is PNG when isPng says so; everything else is decoded as a DIB.
    return isPng(image) ? decodePngImage(image) : decodeDibImage(image);
}

}  // namespace host::icon
