#include <png.h>

#include <bit>
#include <cstring>

#include "host/icon/icon_image.h"

namespace host::icon {

bool isPng(std::span<const std::uint8_t> image) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return image.size() >= sizeof kSignature &&
           std::memcmp(image.data(), kSignature, sizeof kSignature) == 0;
}

std::optional<Icon> decodePngImage(std::span<const std::uint8_t> image, int maxSide) {
    // The simplified API keeps libpng's longjmp error handling inside libpng
    // and reports failure as a return value.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, image.data(), image.size())) return std::nullopt;
    if (png.width == 0 || png.height == 0 || png.width > static_cast<png_uint_32>(maxSide) ||
        png.height > static_cast<png_uint_32>(maxSide)) {
        png_image_free(&png);
        return std::nullopt;
    }
    // Decoded straight into the 0xAARRGGBB values: in memory those are the
    // bytes B, G, R, A on a little-endian machine and A, R, G, B on a big one.
    png.format = std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    Icon icon;
    icon.width = static_cast<int>(png.width);
    icon.height = static_cast<int>(png.height);
    icon.pixels.resize(static_cast<std::size_t>(icon.width) * icon.height);
    const bool read = png_image_finish_read(&png, nullptr, icon.pixels.data(), 0, nullptr);
    png_image_free(&png);  // finish_read frees already; kept for every path
    if (!read) return std::nullopt;
    return icon;
}

}  // namespace host::icon
