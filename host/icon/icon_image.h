#pragma once
// Decoding one icon image: a DIB (BITMAPINFOHEADER, colour bits, AND mask,
// height doubled) or a PNG stream (the form of large icons since Vista).

#include <cstdint>
#include <optional>
#include <span>

#include "host/icon/icon.h"

namespace host::icon {

// The largest image resource we read (a 1024 x 1024 32-bit DIB with its mask
// is just over 4 MiB).
inline constexpr std::uint64_t kMaxImageBytes = 8u << 20;
// Bytes of a BITMAPINFOHEADER, the header of an icon image in DIB form.
inline constexpr std::size_t kInfoHeaderBytes = 40;

// PNG when the bytes start with the PNG signature, a DIB otherwise.
std::optional<Icon> decodeIconImage(std::span<const std::uint8_t> image);

// A DIB icon image: header of at least 40 bytes, width 1..kMaxIconSide, height
// field twice the image height, one plane, 1/4/8/24/32 bits uncompressed,
// colour table for up to 8 bits, then the colour rows and the AND mask rows
// (bottom row first, rows padded to 4 bytes). A 32-bit image whose alpha is
// not all zero keeps its alpha and may omit the mask; every other image needs
// the whole mask. Palette indices beyond the table give black.
std::optional<Icon> decodeDibImage(std::span<const std::uint8_t> image);

bool isPng(std::span<const std::uint8_t> image);
// A PNG image (any colour type libpng reads) as ARGB; nullopt when libpng
// rejects it or a side is above `maxSide`.
std::optional<Icon> decodePngImage(std::span<const std::uint8_t> image, int maxSide = kMaxIconSide);

// True when the bytes look like XML text: after an optional UTF-8 byte order
// mark and white space, the first character is '<'.
bool looksLikeXml(std::span<const std::uint8_t> text);
// An SVG document drawn by librsvg, fitted into a `side` x `side` square
// (proportions kept, centred). Nothing outside `text` is loaded. nullopt when
// librsvg refuses the document (not well-formed, no <svg> root, over its
// limits) or cannot draw it.
std::optional<Icon> renderSvgImage(std::span<const std::uint8_t> text, int side);

}  // namespace host::icon
