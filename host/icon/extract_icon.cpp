#include "host/icon/icon.h"
#include "host/icon/icon_sources.h"

namespace host::icon {

namespace {

std::optional<Icon> extractFrom(const ByteSource& source, int index) {
    // The content decides, not the name: an icon file renamed .exe still works.
    if (isMzFile(source)) return extractFromPeFile(source, index);
    if (isIcoFile(source)) return extractFromIcoFile(source, index);
    return std::nullopt;
}

}  // namespace

bool Icon::valid() const {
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

std::optional<Icon> readIconFile(const std::string& path) {
    const auto source = FileSource::open(path);
    if (!source || !isIcoFile(*source)) return std::nullopt;
    return extractFromIcoFile(*source, 0);
}

}  // namespace host::icon
