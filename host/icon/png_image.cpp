#include <png.h>

#include <cstring>

#include "host/icon/icon_image.h"

namespace host::icon {

bool isPng(std::span<const std::uint8_t> image) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return image.size() >= sizeof kSignature &&
           std::memcmp(image.data(), kSignature, sizeof kSignature) == 0;
}

std::optional<Icon> decodePngImage(std::span<const std::uint8_t> image) {
    // The simplified API keeps libpng's longjmp error handling inside libpng
    // and reports failure as a return value.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, image.data(), image.size())) return std::nullopt;
    if (png.width == 0 || png.height == 0 || png.width > kMaxIconSide ||
        png.height > kMaxIconSide) {
        png_image_free(&png);
        return std::nullopt;
    }
    // Bytes B, G, R, A are one little-endian 0xAARRGGBB value.
    png.format = PNG_FORMAT_BGRA;
    std::vector<std::uint8_t> bgra(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, bgra.data(), 0, nullptr)) return std::nullopt;

    Icon icon;
    icon.width = static_cast<int>(png.width);
    icon.height = static_cast<int>(png.height);
    icon.pixels.resize(static_cast<std::size_t>(icon.width) * icon.height);
    for (std::size_t i = 0; i < icon.pixels.size(); ++i) {
        const std::uint8_t* p = &bgra[4 * i];
        icon.pixels[i] = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                         (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
    }
    png_image_free(&png);
    return icon;
}

}  // namespace host::icon
