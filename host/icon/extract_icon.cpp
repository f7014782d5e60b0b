/*
 * Routes an icon request by file content. Executables (MZ) go to PE extraction and icon files to
 * icon-file extraction. For a file a user picks, anything else is tried as a PNG or SVG picture
 * fitted to the large icon size. The span overloads wrap their bytes in a SpanSource and the path
 * overloads open a FileSource, so both share the same route; a path that cannot be opened gives
 * nullopt.
 */
#include "host/icon/icon.h"
#include "host/icon/icon_image.h"
#include "host/icon/icon_sources.h"

namespace host::icon {

namespace {

// MZ is tested first, so a file that would pass both checks is treated as an executable.
std::optional<Icon> extractFrom(const ByteSource& source, int index) {
    // The content decides, not the name: an icon file renamed .exe still works.
    if (isMzFile(source)) return extractFromPeFile(source, index);
    if (isIcoFile(source)) return extractFromIcoFile(source, index);
    return std::nullopt;
}

// A PNG or SVG file as an icon of the large icon size.
std::optional<Icon> pictureIcon(const ByteSource& source) {
    // The whole source is read in one call, with kMaxPictureBytes passed as the limit.
    const auto bytes = source.readBytes(0, source.size(), kMaxPictureBytes);
    if (!bytes) return std::nullopt;
    if (isPng(*bytes)) {
        const auto picture = decodePngImage(*bytes, kMaxPictureSide);
        if (!picture) return std::nullopt;
        // A PNG may be up to kMaxPictureSide on each side; fitIcon brings it into the 32 x 32
        // square with its proportions kept.
        return fitIcon(*picture, kLargeIconSize);
    }
    if (looksLikeXml(*bytes)) return renderSvgImage(*bytes, kLargeIconSize);
    return std::nullopt;
}

std::optional<Icon> fileIconFrom(const ByteSource& source) {
    // An executable or icon file uses index 0 and never falls back to the picture decoders, even
    // when it yields no icon.
    if (isMzFile(source) || isIcoFile(source)) return extractFrom(source, 0);
    return pictureIcon(source);
}

}  // namespace

bool Icon::valid() const {
    // The product is taken in std::size_t, and only after both sides are checked against
    // kMaxIconSide, so it cannot overflow int.
    return width > 0 && height > 0 && width <= kMaxIconSide && height <= kMaxIconSide &&
           pixels.size() == static_cast<std::size_t>(width) * height;
}

std::optional<Icon> extractIcon(std::span<const std::uint8_t> fileBytes, int index) {
    return extractFrom(SpanSource(fileBytes), index);
}

std::optional<Icon> extractIcon(const std::string& path, int index) {
    const auto source = FileSource::open(path);
    if (!source) return std::nullopt;
    return extractFrom(*source, index);
}

std::optional<Icon> extractFileIcon(std::span<const std::uint8_t> fileBytes) {
    return fileIconFrom(SpanSource(fileBytes));
}

std::optional<Icon> extractFileIcon(const std::string& path) {
    const auto source = FileSource::open(path);
    if (!source) return std::nullopt;
    return fileIconFrom(*source);
}

std::optional<Icon> readIconFile(const std::string& path) {
    const auto source = FileSource::open(path);
    // Only icon files are accepted here; an executable gives nullopt even if it holds icons.
    if (!source || !isIcoFile(*source)) return std::nullopt;
    return extractFromIcoFile(*source, 0);
}

}  // namespace host::icon
