#pragma once
// Icons without a window: extraction from executables, libraries and icon
// files the way the system's ExtractIcon does it, and the container's own
// 766-byte icon file (one 32 x 32 image in the 16 standard VGA colours).
//
// Every input is treated as hostile (icons come from discs users hand us):
// each structure is read through one bounds-checked accessor, sizes are
// capped before anything is allocated, and a malformed file gives nullopt.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host::icon {

// A decoded icon: `pixels` holds width * height ARGB values (0xAARRGGBB),
// rows from the top. Alpha comes from the image itself (32-bit images with an
// alpha channel, PNG) or otherwise from the AND mask (0 where the mask is set).
struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // True when the dimensions are positive and the pixel count matches them.
    bool valid() const;
};

// The side length of the icon the shell asks for (its large icon size).
inline constexpr int kLargeIconSize = 32;
// The largest side of an image we decode; larger ones are refused.
inline constexpr int kMaxIconSide = 1024;

// The icon `index` of a file, as ExtractIcon picks it:
// - an icon file (recognised by its content: reserved 0, type 1, at least one
//   image): index 0 is its icon, any other index gives nullopt;
// - a PE executable or library (MZ, "PE\0\0", PE32 or PE32+): index n >= 0 is
//   the n-th icon group in resource-directory order (named groups first, then
//   numbered ones, as stored); a negative index -n is the group whose resource
//   id is n. The first language of a resource is used.
// From the group (or icon file) the image for a 32 x 32 large icon is chosen
// (see chooseIconImage in icon_directory.h): the smallest size difference,
// then the highest colour depth. 1, 4, 8, 24 and 32 bpp DIB images and PNG
// images are decoded. nullopt for anything else, including files that cannot
// be read, files without icons and every malformed structure.
std::optional<Icon> extractIcon(std::span<const std::uint8_t> fileBytes, int index);
std::optional<Icon> extractIcon(const std::string& path, int index);

// The largest side of a picture file we decode (then scale down at once) and
// the largest such file we read.
inline constexpr int kMaxPictureSide = 4096;
inline constexpr std::uint64_t kMaxPictureBytes = 16u << 20;

// The icon a user can pick a file for: extractIcon's index 0, or else a
// picture file, recognised by its content (never its name):
// - a PNG image up to kMaxPictureSide on each side;
// - an SVG document (text starting with '<' that librsvg parses, with an
//   <svg> root), drawn straight at the large icon size; it may load nothing
//   from outside its own bytes.
// A picture is fitted into a kLargeIconSize square (see fitIcon). nullopt for
// files without an icon, unreadable files and any malformed picture.
std::optional<Icon> extractFileIcon(std::span<const std::uint8_t> fileBytes);
std::optional<Icon> extractFileIcon(const std::string& path);

// The 16 colours of the standard VGA palette as 0xRRGGBB, in Windows order.
inline constexpr std::array<std::uint32_t, 16> kVgaPalette = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// The palette index nearest to the colour of `argb` (alpha ignored; squared
// RGB distance, the lower index on a tie).
int nearestVgaIndex(std::uint32_t argb);

// `icon` resized to width x height: where it shrinks, each new pixel is the
// area-weighted mean of the source pixels it covers (partly covered ones by
// their share); where it grows, the nearest source pixel. Colours are
// averaged weighted by alpha. `icon` must have positive sides and
// width * height pixels (it may be larger than kMaxIconSide); width and height
// must be positive.
Icon scaleIcon(const Icon& icon, int width, int height);

// `icon` scaled to fit a `side` x `side` square with its proportions kept and
// centred on transparent pixels (a square icon simply scaled). Same
// preconditions as scaleIcon.
Icon fitIcon(const Icon& icon, int side);

// Size of the container's icon file.
inline constexpr std::size_t kIconFileBytes = 766;

// The icon as the bytes of a 32 x 32 16-colour icon file: scaled to 32 x 32,
// each pixel mapped to its nearest VGA colour, the mask set where alpha is
// below 128 (with colour index 0 under it). nullopt when `icon` is not valid.
std::optional<std::array<std::uint8_t, kIconFileBytes>> encodeIconFile(const Icon& icon);

// Writes encodeIconFile(icon) to `path` (a host path), replacing any file
// there. The bytes go to a temporary file in the same folder that is renamed
// over `path`, so a failed write never leaves a broken icon or loses the old
// one. False when the icon is not valid or the file cannot be written.
bool writeIconFile(const std::string& path, const Icon& icon);

// Loads an icon file (any valid .ico, such as one writeIconFile wrote; for
// several images the same choice as extractIcon). nullopt when the file
// cannot be read or is not a valid icon file (executables are refused).
std::optional<Icon> readIconFile(const std::string& path);

}  // namespace host::icon
